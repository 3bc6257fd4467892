#pragma once
// The reply-forwarding settings of one account and sub-account: a row of ReplyFowardSetting
// in SMSLog.MDB, and the payload that carries them to the service (request 41).
#include <QString>

namespace records::detail {
template <typename R>
class ColumnTable;
}

class clsReplyForwardSettings {
public:
    // Adds or updates the row of ClientAcNo and ClientAcSubAcNo. On an existing row only the
    // fields this object loaded or was given are written, so a partial save never blanks the
    // others. A database failure throws platform::RuntimeError to the caller.
    void SaveRecord();
    // Sets both numbers and loads their row. True only when the row was read; without one (or
    // without a readable database) the fields keep their values and the result is false.
    bool LoadRecord(qint32 ClientAcNo, qint32 ClientAcSubAcNo);

    const QString& FaxPhone() const { return faxPhone_; }
    void FaxPhone(const QString& v) { faxPhone_ = v; touched_ |= FaxPhoneBit; }
    qint16 FAXWait() const { return faxWait_; }
    void FAXWait(qint16 v) { faxWait_ = v; touched_ |= FaxWaitBit; }
    const QString& SMSPhone() const { return smsPhone_; }
    void SMSPhone(const QString& v) { smsPhone_ = v; touched_ |= SmsPhoneBit; }
    qint16 SMSWait() const { return smsWait_; }
    void SMSWait(qint16 v) { smsWait_ = v; touched_ |= SmsWaitBit; }
    const QString& EmailAddress() const { return emailAddress_; }
    void EmailAddress(const QString& v) { emailAddress_ = v; touched_ |= EmailAddressBit; }
    qint16 EmailWait() const { return emailWait_; }
    void EmailWait(qint16 v) { emailWait_ = v; touched_ |= EmailWaitBit; }

    // Setting a number loads the stored row once both are above 0 and nothing is loaded yet.
    void ClientAcNo(qint32 v);
    void ClientAcSubAcNo(qint32 v);

    qint16 NagWait() const { return nagWait_; }
    void NagWait(qint16 v) { nagWait_ = v; touched_ |= NagWaitBit; }

    // Hands the payload to the installed one-shot request (request 41, the second port, any
    // server) and returns at once. Throws platform::RuntimeError when no request window is
    // installed.
    void ServerUpdate();

    bool NoReplySenderID() const { return noReplySenderId_; }
    void NoReplySenderID(bool v) { noReplySenderId_ = v; touched_ |= NoReplyBit; }

    // The ForwardSettingsMessage of the current fields.
    QString ForwardSettingsMessage() const;

    qint32 ClientAcNo() const { return clientAcNo_; }
    qint32 ClientAcSubAcNo() const { return clientAcSubAcNo_; }

private:
    // The row's columns, from which its statements and its read are built.
    static const records::detail::ColumnTable<clsReplyForwardSettings>& Columns();
    enum : unsigned {
        EmailWaitBit = 1, EmailAddressBit = 2, SmsWaitBit = 4, SmsPhoneBit = 8, FaxWaitBit = 16,
        FaxPhoneBit = 32, NagWaitBit = 64, NoReplyBit = 128, AllBits = 255
    };

    qint16 emailWait_ = 0;
    QString emailAddress_;
    qint16 smsWait_ = 0;
    QString smsPhone_;
    qint16 faxWait_ = 0;
    QString faxPhone_;
    qint16 nagWait_ = 0;
    qint32 clientAcNo_ = 0;
    qint32 clientAcSubAcNo_ = 0;
    qint16 serverChoice_ = 0;
    bool noReplySenderId_ = false;
    bool loaded_ = false;
    unsigned touched_ = 0;  // fields that hold a stored or a given value
};
