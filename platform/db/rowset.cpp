/*
 * Reads the rows of a query one at a time, forward only, with the shared state in Impl. Impl
 * fetches the next row and turns a failed fetch into an ODBC or SQLite error. field() is the one
 * way to a value: it throws at the end or on an unknown column, and gives an invalid QVariant for
 * NULL. The typed readers convert that value.
 */
#include <QSqlError>

#include "platform/db/odbcerror.h"
#include "platform/db/rowsetimpl.h"
#include "platform/db/sqlitefile.h"

namespace platform::db {

RowSet::Impl::Impl(std::shared_ptr<QSqlQuery> q, QString p, bool o)
    : query(std::move(q)), record(query->record()), path(std::move(p)), odbc(o) {
    // The first row is fetched at once, so a row set over an empty result already reads as at its
    // end.
    advance();
}

void RowSet::Impl::advance() {
    atEnd = !query->next();
    // Running out of rows is not an error; only an end with a valid lastError throws, in ODBC
    // words or with the file's path for SQLite.
    if (atEnd && query->lastError().isValid() && odbc)
        throw detail::odbcError(query->lastError(), query.get());
    if (atEnd && query->lastError().isValid())
        throw detail::sqliteError(query->lastError().nativeErrorCode().toInt(),
                                  query->lastError().databaseText(), path);
}

RowSet::RowSet() = default;
RowSet::RowSet(RowSet&&) noexcept = default;
RowSet& RowSet::operator=(RowSet&&) noexcept = default;
RowSet::~RowSet() = default;

// A row set whose connection was closed has no statement left and reads as at its end.
bool RowSet::eof() const { return !d_ || d_->atEnd || !d_->query->isActive(); }

void RowSet::moveNext() {
    if (eof())
        throw RuntimeError(err::Unspecified,
                           QStringLiteral("There is no current row: the row set is at its end."));
    d_->advance();
}

QVariant RowSet::field(const QString& column) const {
    if (eof())
        throw RuntimeError(err::Unspecified,
                           QStringLiteral("There is no current row to read '%1' from: the row set "
                                          "is at its end.")
                               .arg(column));
    const int i = d_->record.indexOf(column);
    if (i < 0)
        throw RuntimeError(err::ColumnMissing,
                           QStringLiteral("The row set has no column '%1'.").arg(column));
    // NULL becomes an invalid QVariant: isNull() tests this, text() gives an empty string, and
    // number() and real() give 0.
    if (d_->query->isNull(i)) return {};
    return d_->query->value(i);
}

bool RowSet::isNull(const QString& column) const { return !field(column).isValid(); }

QString RowSet::text(const QString& column) const {
    const QVariant v = field(column);
    return v.isValid() ? v.toString() : QString(QLatin1String(""));
}

qint64 RowSet::number(const QString& column) const { return field(column).toLongLong(); }

double RowSet::real(const QString& column) const { return field(column).toDouble(); }

bool RowSet::flag(const QString& column) const {
    const QVariant v = field(column);
    // Stored text "true"/"false" is matched in any case after trimming. Other text is read as a
    // number: "2" is true, and "abc" reads as 0, so false.
    if (v.metaType().id() == QMetaType::QString) {
        const QString s = v.toString().trimmed();
        if (s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) return true;
        if (s.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) return false;
        return s.toDouble() != 0;
    }
    return v.toDouble() != 0;
}

QDateTime RowSet::dateTime(const QString& column) const { return fromStoredDate(field(column)); }

QStringList RowSet::columns() const {
    QStringList names;
    // A closed row set has no record, so it lists no columns.
    if (!d_) return names;
    for (int i = 0; i < d_->record.count(); ++i) names << d_->record.fieldName(i);
    return names;
}

void RowSet::close() { d_.reset(); }

}  // namespace platform::db
