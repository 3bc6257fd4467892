#pragma once
// Everything the address book, group and send-list windows take from the messaging client, in
// one place: the message records and their hand-over to the outbox, message ids,
// the account values a send carries, the contact transfer text and the address-book grid.
#include <QList>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "client/messaging/messagerecord.h"
#include "client/messaging/outbox.h"

class QObject;
class QTableWidget;

namespace contacts::sending {

using Record = MSMS::MessageRecord;

// A new message id, unique within a send.
qint32 NewMessageId();

// The account values every record carries.
struct Account {
    qint32 AcNo = 0;
    qint16 SubAcNo = 0;
    QString Password;
    QString SubAcPassword;
};
// The signed-in account. An account number that is not a whole number shows a warning and
// gives nothing, so the send is refused and the program goes on.
std::optional<Account> SignedInAccount();
// The account as the service settings store it (sub-account password not used there). A
// stored value that does not read shows a warning and gives nothing.
std::optional<Account> StoredAccount();
inline const QString BadAccountMessage = QStringLiteral(
    "The account number \"%1\" is not a whole number.\r\nPlease correct it in the account "
    "settings. Nothing was sent.");

// A record of the signed-in or stored account: program code, account values and a new id.
Record NewRecord(qint16 msgType, const Account& account);

// Hands the records to the outbox, shown in the batch-send window (job 3, logged, not from the
// main window). A record whose line cannot be laid out refuses the whole send with a warning;
// false then, and nothing is sent. False too when the outbox could not keep them (the user is
// told why): nothing was sent, and they may be sent again.
// `memberKeys`, when given, names the group member each record goes to (MSMS::MemberKey): what
// waits is sent to the members as the group holds them then.
bool SendRecords(std::vector<Record> records, const std::vector<QString>& memberKeys = {});
// The box of a batch of which nothing went because the service cannot take some of its
// messages: the one recipient and why, or every one of them ("name (phone): why") in a list.
QString RefusedMessagesBox(const std::vector<MSMS::LineRefusal>& refused);
// A value of the program's settings, "" when missing; and storing one.
QString Setting(const QString& section, const QString& key);
void SaveSetting(const QString& section, const QString& key, const QString& value);

// SMS\TimeZone as a whole number, with the sender's own default.
qint16 TimeZoneSetting(const QString& defaultValue);

QString JoinTabFields(const QString& surname, const QString& firstName, const QString& displayName,
                      const QString& phone);
// The four fields of one transfer line; false (fields as far as they go) when it has fewer.
bool SplitTabFields(const QString& line, QString& surname, QString& firstName, QString& displayName,
                    QString& phone);

// The address-book contacts of the current sub-account, and clearing a grid's selection.
void FillContactList(QTableWidget* grid);
void ClearGridSelection(QTableWidget* grid);
// Tells the main window, while it is loaded, of a chosen recipient / a changed address book.
void TellRecipientChosen(const QString& entry, qint32 contactId);
void TellAddressListChanged();
// The current sub-account number.
qint16 CurrentSubAccount();

}  // namespace contacts::sending
