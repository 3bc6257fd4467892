#pragma once
// The campaign log of group sends in Groups.MDB: one summary row per send and one row per
// recipient. Every routine opens its own connection and closes it again. The two tables are
// created when missing; a write that fails is shown as a warning and the send goes on.
#include <QDateTime>
#include <QString>

class QListWidget;

namespace platform::ui {
class Grid;
}

namespace MCampaign {

// The warning a failed campaign write shows; the group send carries on without its log.
inline const QString WriteFailedMessage =
    QStringLiteral("The campaign could not be recorded; the messages are sent all the same.");

// Adds the summary row; its new CampaignID, 0 when the log could not be written.
qint32 AddCampaignSummary(qint32 SentItems, const QString& Campaign_Title, const QDateTime& Date,
                          const QString& Message_Template, qint32 Group);
void AddCampaignRecipient(qint32 ClientID, const QString& Campaign_Title, const QDateTime& Date,
                          qint32 CampaignID);

// Refills the list with the campaign titles, newest first (item data: CampaignID).
void LoadCampaignList(QListWidget* list);
// The outputs keep their values when there is no such campaign.
void LoadCampaignSummary(qint32 CampaignID, QString& Message_Template, QDateTime& Date,
                         qint32& Group);
// Refills the grid below its heading row: surname in column 1, name in column 2; recipients no
// longer in the group are left out.
void LoadCampaignRecipients(qint32 CampaignID, qint32 Group, platform::ui::Grid* grid);
// name is the first name, a blank and the trimmed title.
bool LookupGroupMember(qint32 ClientID, qint32 Group, QString& surname, QString& name);

// A stored campaign date: ISO text as written now, or the day-first text or day number that
// older logs hold. An unreadable value gives the date 0.
QDateTime ReadCampaignDate(const QVariant& stored);

}  // namespace MCampaign
