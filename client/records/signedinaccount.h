#pragma once
// What the records need of the signed-in account and of the program's start: the messaging
// client owns `CurrentAccount` and start-up owns `StartFolder`; both install themselves here so
// the records do not depend on the layers above them.
#include <QString>
#include <QtGlobal>

namespace records {

// The values of the signed-in account the records read when a row is saved with account 0.
class CurrentAccountSource {
public:
    virtual ~CurrentAccountSource() = default;
    // The account number as shown in the setup pane (text; read as a number by the records).
    virtual QString AcNoText() const = 0;
    virtual int SubAcNo() const = 0;
};

// Installs the source (not owned); nullptr leaves no account signed in (empty text, 0).
void setCurrentAccountSource(const CurrentAccountSource* source);

// The account number as the service and the records take it: read from the account text once,
// with one rule (its leading number, a half rounded away from zero), and written from here into
// every request line, header and row.
class AccountNumber {
public:
    AccountNumber() = default;
    explicit AccountNumber(qint64 value) : value_(value) {}
    static AccountNumber FromText(const QString& text);
    // -1 for a number too large to be held: every width check refuses it.
    qint64 value() const { return value_; }
    // The number as a 32-bit value; throws platform::RuntimeError (Overflow) beyond it.
    qint32 toInt32() const;

private:
    qint64 value_ = 0;
    bool huge_ = false;
};

QString CurrentAcNoText();
int CurrentSubAcNo();
// AccountNumber of the account text as a 32-bit number.
// Throws platform::RuntimeError (Overflow) when it does not fit.
qint32 CurrentAcNo();

// The leading number of a text: blanks ignored, an optional sign, digits and one decimal point;
// reading stops at the first other character; 0 when there is none.
double LeadingNumber(const QString& text);
// The nearest whole number (a half goes to the even neighbour); throws platform::RuntimeError
// (Overflow) outside the 32-bit range.
qint32 ToLong(double value);

// The folder that was current when the program started; start-up sets it once. Until then it
// is the current folder.
void setStartFolder(const QString& folder);
QString StartFolder();

}  // namespace records
