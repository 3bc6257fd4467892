#pragma once
// What the records need of the signed-in account and of the program's start: the messaging
// client owns `CurrentAccount` and start-up owns `StartFolder`; both install themselves here so
// the records do not depend on the layers above them.
#include <QString>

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

QString CurrentAcNoText();
int CurrentSubAcNo();
// The account-number text read as a number and taken to the nearest 32-bit whole number.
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
