#pragma once
// A record class's columns in one list (name, field, how it is stored and read), from which
// its INSERT, its UPDATE and its read of a row are all built, so no column is spelt twice.
// Every value goes as a bound parameter; table and column names are the program's own.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <functional>
#include <type_traits>
#include <utility>
#include <vector>

#include "client/records/recordfields.h"
#include "platform/base/error.h"
#include "platform/db/connection.h"

namespace records::detail {

enum class ColumnRole {
    Field,    // written by INSERT and UPDATE
    Key,      // written by INSERT; UPDATE finds the row by it
    AutoKey,  // numbered by the database: UPDATE finds the row by it, nothing writes it
};

template <typename R>
struct Column {
    QString name;
    ColumnRole role = ColumnRole::Field;
    std::function<QVariant(const R&)> value;        // the field as stored
    std::function<QVariant(const R&)> insertValue;  // a new row's value, when not `value`
    // Reads the row's value into the field; false on a failure (a NULL leaves it as it was).
    std::function<bool(const platform::db::RowSet&, const QString&, R&, platform::RuntimeError*)>
        read;
};

// A field as the records store it (texts and numbers as they stand, dates to the minute, flags
// as -1 and 0), and read back by the reader of its type.
template <typename T>
QVariant Stored(const T& v) {
    if constexpr (std::is_same_v<T, QDateTime>)
        return StoredMinute(v);
    else if constexpr (std::is_same_v<T, bool>)
        return platform::db::toStoredFlag(v);
    else
        return v;
}
template <typename T>
bool ReadField(const platform::db::RowSet& rs, const QString& column, T& field,
               platform::RuntimeError* failure) {
    if constexpr (std::is_same_v<T, QString>)
        return ReadText(rs, column, field, failure);
    else if constexpr (std::is_same_v<T, qint32>)
        return ReadLong(rs, column, field, failure);
    else if constexpr (std::is_same_v<T, qint16>)
        return ReadInteger(rs, column, field, failure);
    else if constexpr (std::is_same_v<T, QDateTime>)
        return ReadDate(rs, column, field, failure);
    else
        return ReadFlag(rs, column, field, failure);
}

// The column `name` holding `field`, stored and read by the field's type.
template <typename R, typename T>
Column<R> Col(const char* name, T R::*field, ColumnRole role = ColumnRole::Field) {
    Column<R> c;
    c.name = QString::fromLatin1(name);
    c.role = role;
    c.value = [field](const R& r) { return Stored(r.*field); };
    c.read = [field](const platform::db::RowSet& rs, const QString& column, R& r,
                     platform::RuntimeError* e) { return ReadField(rs, column, r.*field, e); };
    return c;
}

template <typename R>
class ColumnTable {
public:
    // Told the outcome of each column read: its index in the list, whether it was read, and
    // the failure when not.
    using ReadTold = std::function<void(int index, bool ok, const platform::RuntimeError& failure)>;

    explicit ColumnTable(std::vector<Column<R>> columns) : columns_(std::move(columns)) {}

    const std::vector<Column<R>>& columns() const { return columns_; }

    // "INSERT INTO <table> ([a],[b]) VALUES (?,?)", with the keys the database does not number.
    QString insertSql(const QString& table) const {
        QStringList names, marks;
        for (const Column<R>& c : columns_) {
            if (c.role == ColumnRole::AutoKey) continue;
            names << u'[' + c.name + u']';
            marks << QStringLiteral("?");
        }
        return QStringLiteral("INSERT INTO ") + table + QStringLiteral(" (") + names.join(u',') +
               QStringLiteral(") VALUES (") + marks.join(u',') + u')';
    }
    QVariantList insertValues(const R& r) const {
        QVariantList values;
        for (const Column<R>& c : columns_) {
            if (c.role == ColumnRole::AutoKey) continue;
            values << (c.insertValue ? c.insertValue(r) : c.value(r));
        }
        return values;
    }

    // "UPDATE <table> SET [a] = ?, ... WHERE [key] = ? AND ...", over the fields `only` lets
    // through (all by default); the values in the same order, the keys last.
    QString updateSql(const QString& table, const std::function<bool(int)>& only = {}) const {
        QStringList sets, keys;
        for (int i = 0; i < static_cast<int>(columns_.size()); ++i) {
            const Column<R>& c = columns_[static_cast<std::size_t>(i)];
            if (c.role != ColumnRole::Field)
                keys << u'[' + c.name + QStringLiteral("] = ?");
            else if (!only || only(i))
                sets << u'[' + c.name + QStringLiteral("] = ?");
        }
        return QStringLiteral("UPDATE ") + table + QStringLiteral(" SET ") +
               sets.join(QStringLiteral(", ")) + QStringLiteral(" WHERE ") +
               keys.join(QStringLiteral(" AND "));
    }
    QVariantList updateValues(const R& r, const std::function<bool(int)>& only = {}) const {
        QVariantList values, keys;
        for (int i = 0; i < static_cast<int>(columns_.size()); ++i) {
            const Column<R>& c = columns_[static_cast<std::size_t>(i)];
            if (c.role != ColumnRole::Field)
                keys << c.value(r);
            else if (!only || only(i))
                values << c.value(r);
        }
        return values + keys;
    }

    // Reads every column of the row into the record; a column that cannot be read leaves its
    // field as it was.
    void read(const platform::db::RowSet& rs, R& r, const ReadTold& told = {}) const {
        for (int i = 0; i < static_cast<int>(columns_.size()); ++i) {
            const Column<R>& c = columns_[static_cast<std::size_t>(i)];
            platform::RuntimeError failure(0, QString());
            const bool ok = c.read(rs, c.name, r, &failure);
            if (told) told(i, ok, failure);
        }
    }

private:
    std::vector<Column<R>> columns_;
};

}  // namespace records::detail
