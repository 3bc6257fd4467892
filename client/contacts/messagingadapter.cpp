/*
 * Connects the contacts windows to the messaging client. Account values are read and checked here;
 * each failure is shown to the user in a box and returned as an empty optional, so callers only
 * need to stop. NewRecord stamps the account values and a fresh message id on a record.
 * SendRecords hands a batch to the outbox and refuses all of it if any line cannot go. The
 * remaining functions pass settings, transfer lines, grid work and window notices through to the
 * messaging client.
 */
#include "client/contacts/messagingadapter.h"

#include "client/contacts/sendlists.h"
#include "client/messaging/clientlogs.h"
#include "client/messaging/contactlists.h"
#include "client/messaging/hosts.h"
#include "client/messaging/outbox.h"
#include "client/messaging/phonenumbers.h"
#include "client/messaging/servicesettings.h"
#include "client/messaging/windownotices.h"
#include "platform/base/error.h"
#include "platform/ui/forms.h"
#include "platform/ui/messagebox.h"

namespace contacts::sending {

qint32 NewMessageId() { return MSMS::NewMsgId(); }

namespace {

// A whole number of at most 32 bits written as plain digits; nothing otherwise.
std::optional<qint32> wholeNumber(const QString& text) {
    // Only digits are allowed after trimming: " 42 " gives 42, while "-1", "+5", "4 2" and "" give
    // nothing, since a sign or an inner blank is not a digit.
    const QString t = text.trimmed();
    bool ok = !t.isEmpty();
    for (QChar c : t) ok = ok && c >= u'0' && c <= u'9';
    // A run of digits too long for qint64 fails toLongLong and gives nothing; "2147483648" reads
    // but is over the bound, so it gives nothing too.
    const qint64 n = ok ? t.toLongLong(&ok) : 0;
    if (!ok || n > 0x7fffffff) return std::nullopt;
    return qint32(n);
}

std::optional<Account> checked(const QString& acNo, qint16 subAcNo, const QString& password,
                               const QString& subPassword) {
    const auto n = wholeNumber(acNo);
    if (!n) {
        // The box quotes the account text as it was written, before trimming.
        platform::ui::MsgBox(BadAccountMessage.arg(acNo), platform::ui::Exclamation);
        return std::nullopt;
    }
    // Passwords lose their surrounding blanks; the sub-account number is taken as given.
    return Account{*n, subAcNo, password.trimmed(), subPassword.trimmed()};
}

QString setting(const char* key, const QString& defaultValue) {
    // Values come from the section "SMS"; a missing or empty value gives the default.
    const QString v = MSMS::GetAppSetting(QStringLiteral("SMS"), QLatin1String(key));
    return v.isEmpty() ? defaultValue : v;
}

}  // namespace

std::optional<Account> SignedInAccount() {
    const auto& a = MSMS::CurrentAccount();
    return checked(a.AcNoText, a.SubAcNo, a.Password, a.SubAcPassword);
}

std::optional<Account> StoredAccount() {
    // The service settings' own reader stops at the first value that does not read; the three
    // values a send needs are read and checked here so the user is told which one is wrong.
    const auto sub = wholeNumber(setting("AC3", QStringLiteral("1")));
    // The sub-account must fit a qint16, so "32768" is refused even though it reads as a number.
    if (!sub || *sub > 32767) {
        platform::ui::MsgBox(QStringLiteral("The sub-account number \"%1\" is not valid.\r\n"
                                            "Please correct it in the account settings. Nothing "
                                            "was sent.")
                                 .arg(setting("AC3", QStringLiteral("1"))),
                             platform::ui::Exclamation);
        return std::nullopt;
    }
    // An unset AC1 gives "0", which reads as account 0 rather than failing; the stored account
    // always has an empty sub-account password.
    return checked(setting("AC1", QStringLiteral("0")), qint16(*sub), setting("AC2", QString()),
                   QString());
}

Record NewRecord(qint16 msgType, const Account& account) {
    Record r;
    r.MsgType = msgType;
    r.AcNo = account.AcNo;
    r.SubAcNo = account.SubAcNo;
    r.Password = account.Password;
    r.SubAcPassword = account.SubAcPassword;
    // Each record draws its own id, so two records made from one account differ in MsgID.
    r.MsgID = NewMessageId();
    r.ProgramCode = MSMS::ProgramCode;
    return r;
}

QString RefusedMessagesBox(const std::vector<MSMS::LineRefusal>& refused) {
    // A single refusal gives a sentence naming that recipient; two or more become a list through
    // ListedInBox.
    if (refused.size() == 1)
        return QStringLiteral("The message to %1 cannot be sent: %2\r\nNothing was sent.")
            .arg(MSMS::RefusedRecipient(refused.front()), refused.front().why);
    QStringList named;
    for (const MSMS::LineRefusal& r : refused)
        named << QStringLiteral("%1: %2").arg(MSMS::RefusedRecipient(r), r.why);
    return contacts::ListedInBox(
        QStringLiteral("Nothing was sent: the messages to these %1 recipients cannot go.")
            .arg(refused.size()),
        named);
}

bool SendRecords(std::vector<Record> records, const std::vector<QString>& memberKeys) {
    const bool notMainForm = true;
    const MSMS::BatchOptions options{3, true, true, notMainForm};
    MSMS::RunStart started = MSMS::RunStart::Failed;
    const auto refused =
        MSMS::SendMemberMessages(std::move(records), memberKeys, options,
                                 MSMS::ConversationContext::Program(),
                                 MSMS::OnRefusedLine::SendNothing, &started);
    // With no refusal, the result depends only on started, which stays Failed unless
    // SendMemberMessages sets it otherwise.
    if (refused.empty()) return started != MSMS::RunStart::Failed;
    // Every recipient the service cannot take, by name, in one box before anything goes: a
    // merge field may have put a character of one member's name into that member's message.
    for (const MSMS::LineRefusal& r : refused)
        MSMS::LogSendItem(MSMS::SendErrorLogFile, 5,
                          QStringLiteral("Not sent (nothing of the batch was sent) to %1: %2")
                              .arg(MSMS::RefusedRecipient(r), r.why));
    // Every refusal is logged before the single box, so the log keeps each recipient even when the
    // box lists only the first ones.
    platform::ui::MsgBox(RefusedMessagesBox(refused), platform::ui::Exclamation);
    return false;
}

QString Setting(const QString& section, const QString& key) {
    return MSMS::GetAppSetting(section, key);
}

void SaveSetting(const QString& section, const QString& key, const QString& value) {
    MSMS::SaveAppSetting(section, key, value);
}

qint16 TimeZoneSetting(const QString& defaultValue) {
    QString v = MSMS::GetAppSetting(QStringLiteral("SMS"), QStringLiteral("TimeZone")).trimmed();
    if (v.isEmpty()) v = defaultValue;
    bool ok = false;
    const double d = v.toDouble(&ok);
    // "9.5" gives 10 through qRound; a value that does not read, or lies outside qint16, gives the
    // default, which is 0 if it does not read either.
    if (!ok || d < -32768 || d > 32767) return defaultValue.toShort();
    return qint16(qRound(d));
}

QString JoinTabFields(const QString& surname, const QString& firstName, const QString& displayName,
                      const QString& phone) {
    return MSMS::JoinTabFields(surname, firstName, displayName, phone);
}

bool SplitTabFields(const QString& line, QString& surname, QString& firstName, QString& displayName,
                    QString& phone) {
    // A platform::RuntimeError from the messaging client's split becomes false instead of leaving
    // this function.
    try {
        MSMS::SplitTabFields(line, surname, firstName, displayName, phone);
        return true;
    } catch (const platform::RuntimeError&) {
        return false;
    }
}

void FillContactList(QTableWidget* grid) { MSMS::FillContactList(grid); }
void ClearGridSelection(QTableWidget* grid) { MGlobal::ClearGridSelection(grid); }
void TellRecipientChosen(const QString& entry, qint32 contactId) {
    // Every installed host receives the notice through its WindowNotices member.
    messaging::InstalledHosts().tell(&messaging::WindowNotices::recipientChosen, entry, contactId);
}
void TellAddressListChanged() {
    messaging::InstalledHosts().tell(&messaging::WindowNotices::addressListChanged);
}
qint16 CurrentSubAccount() { return MSMS::CurrentAccount().SubAcNo; }

}  // namespace contacts::sending
