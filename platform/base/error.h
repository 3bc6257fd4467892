#pragma once
// A run-time error as the client's handlers see it: a number and a description.
// Thrown inside the client where a step can fail; never crosses a Qt slot or a component boundary.
#include <QList>
#include <QString>
#include <exception>

namespace platform {

// Error numbers the program tells apart (the values the Access provider reported, kept so
// stored logs and handlers read the same).
namespace err {
constexpr long Unspecified = static_cast<long>(static_cast<int>(0x80004005));
constexpr long TableMissing = static_cast<long>(static_cast<int>(0x80040E37));
constexpr long ColumnMissing = static_cast<long>(static_cast<int>(0x80040E10));
constexpr long TableExists = static_cast<long>(static_cast<int>(0x80040E3F));
constexpr long ColumnExists = static_cast<long>(static_cast<int>(0x80040E3E));
constexpr long IndexExists = static_cast<long>(static_cast<int>(0x80040E34));
constexpr long AuthenticationFailed = static_cast<long>(static_cast<int>(0x80040E4D));
constexpr long Cancelled = static_cast<long>(static_cast<int>(0x80040E4E));
constexpr long InvalidUseOfNull = 94;
constexpr long FileNotFound = 53;
constexpr long PathNotFound = 76;
constexpr long PermissionDenied = 70;
constexpr long Overflow = 6;
}  // namespace err

// One entry of a database driver's error collection: its words, its own number and the
// five-character SQL state.
struct DriverDiagnostic {
    QString description;
    long nativeError = 0;
    QString sqlState = {};
};

class RuntimeError : public std::exception {
public:
    RuntimeError(long number, QString description)
        : number_(number), description_(std::move(description)), what_(description_.toUtf8()) {}
    long number() const { return number_; }
    const QString& description() const { return description_; }
    const char* what() const noexcept override { return what_.constData(); }

    // The driver's errors behind a database failure, first first; empty for other failures.
    const QList<DriverDiagnostic>& diagnostics() const { return diagnostics_; }
    void setDiagnostics(QList<DriverDiagnostic> diagnostics) {
        diagnostics_ = std::move(diagnostics);
    }
    // The first diagnostic's SQL state, "" when there is none.
    QString sqlState() const {
        return diagnostics_.isEmpty() ? QString() : diagnostics_.constFirst().sqlState;
    }

private:
    long number_;
    QString description_;
    QByteArray what_;
    QList<DriverDiagnostic> diagnostics_;
};

}  // namespace platform
