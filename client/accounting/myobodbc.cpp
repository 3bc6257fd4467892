/*
 * Backs the ODBC seam with the database layer. DbSource refuses connection texts whose values
 * could carry driver settings, then opens a DbLink, which turns every database-layer RuntimeError
 * into an OdbcFailure carrying the driver's diagnostics. Odbc() hands out the source SetOdbcSource
 * installed, or else the static DbSource. QueryOnce opens, selects and closes through whichever
 * source is in use, while InstalledOdbcDrivers asks the ODBC driver manager directly.
 */
#include "client/accounting/myobodbc.h"

#include <sql.h>
#include <sqlext.h>

#include "platform/db/connection.h"

namespace accounting {

namespace {

// The driver's error collection as the database layer hands it on, first error first.
OdbcFailure failureOf(const platform::RuntimeError& e) {
    QList<OdbcDiagnostic> errors;
    for (const platform::DriverDiagnostic& d : e.diagnostics())
        errors.append({d.description, d.nativeError, d.sqlState});
    // A failure with no driver diagnostics still yields one entry: its own description, native
    // error 0 and no state. So a caller can always read a first error.
    if (errors.isEmpty()) errors.append({e.description(), 0, QString()});
    return OdbcFailure(e.number(), e.description(), std::move(errors));
}

class DbLink : public OdbcLink {
public:
    bool isOpen() const override { return cn_.isOpen(); }
    void close() override {
        try {
            cn_.close();
        } catch (const platform::RuntimeError& e) {
            throw failureOf(e);
        }
    }
    OdbcRows select(const QString& sql, const QVariantList& params) override {
        try {
            OdbcRows rows;
            platform::db::RowSet rs = cn_.query(sql, params);
            // Column names are read once, and every row then copies every column, so each OdbcRow
            // holds the same keys, lowercased by OdbcRow::set.
            const QStringList columns = rs.columns();
            for (; !rs.eof(); rs.moveNext()) {
                OdbcRow row;
                for (const QString& c : columns) row.set(c, rs.field(c));
                rows.push_back(std::move(row));
            }
            rs.close();
            return rows;
        } catch (const platform::RuntimeError& e) {
            throw failureOf(e);
        }
    }
    void open(const QString& text, int timeout) {
        try {
            // The timeout is set before open so that it governs this login; 0 leaves the driver's
            // own limit.
            cn_.setConnectionTimeout(timeout);
            cn_.open(text);
        } catch (const platform::RuntimeError& e) {
            throw failureOf(e);
        }
    }

private:
    platform::db::Connection cn_;
};

// A value the driver could read as attributes of its own is refused before the driver sees
// it: whoever names the files in a folder she browses would choose the driver's settings (a
// trace file, an extension to load). The password is hers alone and goes braced as it is.
void refuseAttributesInValues(const QString& text) {
    const QList<platform::db::ConnectionAttribute> attributes =
        platform::db::parseConnectionString(text);
    const platform::db::ConnectionAttribute* a =
        platform::db::attributeReadAsMore(attributes, {QStringLiteral("PWD")});
    if (!a) return;
    // The company file gets its own wording, while any other offending attribute is named by its
    // key and value.
    const QString what =
        a->key.compare(QLatin1String("Database"), Qt::CaseInsensitive) == 0
            ? QStringLiteral("The company file \"%1\"").arg(a->value)
            : QStringLiteral("The connection's %1 \"%2\"").arg(a->key, a->value);
    const QString description =
        what + QStringLiteral(" holds a \";\", which the ODBC driver could read as the start of "
                              "settings of its own, so it is not opened. Rename it without "
                              "\";\" and choose it again.");
    // It is thrown as the same OdbcFailure the driver path throws, so callers show it like any
    // driver error.
    throw OdbcFailure(platform::err::Unspecified, description,
                      {{description, 0, QStringLiteral("HY000")}});
}

class DbSource : public OdbcSource {
public:
    std::unique_ptr<OdbcLink> connect(const QString& text, int timeout) override {
        // The check runs before a DbLink exists, so a refused text never reaches the driver.
        refuseAttributesInValues(text);
        auto link = std::make_unique<DbLink>();
        link->open(text, timeout);
        return link;
    }
};

// A function-local static pointer, null (meaning the database-layer backend) until SetOdbcSource
// sets one; the pointee is not owned here.
OdbcSource*& installedSource() {
    static OdbcSource* s = nullptr;
    return s;
}

}  // namespace

QString OdbcRow::text(const QString& column) const {
    const QVariant v = value(column);
    return v.isValid() && !v.isNull() ? v.toString() : QString();
}

OdbcSource& Odbc() {
    static DbSource db;
    return installedSource() ? *installedSource() : db;
}

void SetOdbcSource(OdbcSource* source) { installedSource() = source; }

OdbcRows QueryOnce(const QString& connectionText, const QString& sql, const QVariantList& params) {
    std::unique_ptr<OdbcLink> link = Odbc().connect(connectionText, 0);
    // A null or unopened link yields no rows rather than a throw.
    if (!link || !link->isOpen()) return {};
    OdbcRows rows = link->select(sql, params);
    link->close();
    return rows;
}

std::optional<QStringList> InstalledOdbcDrivers() {
    SQLHENV env = SQL_NULL_HENV;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) return std::nullopt;
    // ODBC 3 behaviour is asked for before the environment is used; the call's result is not
    // checked.
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    QStringList drivers;
    bool any = false;
    SQLCHAR description[1024];
    SQLCHAR attributes[1024];
    // The first call starts at the manager's first driver, and later calls go on with
    // SQL_FETCH_NEXT until a call does not succeed, which includes reaching the end of the list.
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    for (;;) {
        SQLSMALLINT descriptionLength = 0;
        SQLSMALLINT attributesLength = 0;
        const SQLRETURN r =
            SQLDrivers(env, direction, description, sizeof description, &descriptionLength,
                       attributes, sizeof attributes, &attributesLength);
        // A description longer than the buffer comes back cut, which the prefix test tolerates.
        if (!SQL_SUCCEEDED(r)) break;
        any = true;
        drivers.append(QString::fromLocal8Bit(reinterpret_cast<const char*>(description)));
        direction = SQL_FETCH_NEXT;
    }
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    // `any` tells an empty list apart from a filled one, so a manager with no drivers answers
    // nullopt rather than an empty list.
    if (!any) return std::nullopt;
    return drivers;
}

}  // namespace accounting
