#pragma once
// The MYOB company file is read through its ODBC driver. Windows reach it through one seam, so
// tests can play the driver with rows of their own; the program's own backend goes through the
// database layer's ODBC connections. The driver list comes from the driver manager itself.
#include <QHash>
#include <QList>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <optional>
#include <vector>

#include "client/accounting/drivererror.h"
#include "platform/base/error.h"

namespace accounting {

// One row: values by column name, any case. A NULL (or a missing column) reads as "".
class OdbcRow {
public:
    void set(const QString& column, const QVariant& value) { values_[column.toLower()] = value; }
    QVariant value(const QString& column) const { return values_.value(column.toLower()); }
    QString text(const QString& column) const;

private:
    QHash<QString, QVariant> values_;
};
using OdbcRows = std::vector<OdbcRow>;

// A driver failure with the connection's whole error collection.
class OdbcFailure : public platform::RuntimeError {
public:
    OdbcFailure(long number, const QString& description, QList<OdbcDiagnostic> errors)
        : RuntimeError(number, description), errors_(std::move(errors)) {}
    const QList<OdbcDiagnostic>& errors() const { return errors_; }

private:
    QList<OdbcDiagnostic> errors_;
};

// One open connection. Failures throw OdbcFailure.
class OdbcLink {
public:
    virtual ~OdbcLink() = default;
    virtual bool isOpen() const = 0;
    virtual void close() = 0;
    // Runs one SELECT, values bound to "?" in order, and reads every row.
    virtual OdbcRows select(const QString& sql, const QVariantList& params = {}) = 0;
};

class OdbcSource {
public:
    virtual ~OdbcSource() = default;
    // Opens a connection on the text; a login slower than `loginTimeoutSeconds` (0: the
    // driver's own limit) fails. Throws OdbcFailure.
    virtual std::unique_ptr<OdbcLink> connect(const QString& connectionText,
                                              int loginTimeoutSeconds) = 0;
};

// The source in use; SetOdbcSource(nullptr) goes back to the database layer's ODBC backend.
OdbcSource& Odbc();
void SetOdbcSource(OdbcSource* source);

// Opens its own connection, runs one SELECT and closes again.
OdbcRows QueryOnce(const QString& connectionText, const QString& sql,
                   const QVariantList& params = {});

// Descriptions of the installed ODBC drivers in the driver manager's order; nothing when the
// manager reports no driver at all (or cannot be asked).
std::optional<QStringList> InstalledOdbcDrivers();

}  // namespace accounting
