#include "client/contacts/MCampaign.h"

#include <QListWidget>
#include <algorithm>
#include <vector>

#include "client/records/MPracticeOrlimar.h"
#include "client/records/recordfields.h"
#include "platform/base/localmoment.h"
#include "platform/base/paths.h"
#include "platform/com/variant.h"
#include "platform/db/connection.h"
#include "platform/ui/grid.h"
#include "platform/ui/messagebox.h"

using platform::db::Connection;
using platform::db::RowSet;
using records::detail::GroupsPath;

namespace MCampaign {
namespace {

// "Date" and "Group" are reserved words in SQL, so every column name is bracketed.
const QString CreateSummary = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS [CampaignSummary] ([CampaignID] INTEGER PRIMARY KEY AUTOINCREMENT, "
    "[SentItems] INTEGER, [Campaign_Title] TEXT, [Date] TEXT, [Message_Template] TEXT, [Group] "
    "INTEGER)");
const QString CreateRecipients = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS [Campaign] ([ClientID] INTEGER, [Campaign_Title] TEXT, "
    "[CampaignID] INTEGER, [Date] TEXT)");

// A first group send on a fresh installation finds no group database: it is made empty.
bool openGroups(Connection& cn) {
    if (!platform::paths::fileExists(GroupsPath)) {
        Connection create;
        if (create.tryOpen(MPracticeOrlimar::JetConnectionText(GroupsPath), true)) create.close();
    }
    return MPracticeOrlimar::OpenJetDatabase(GroupsPath, cn);
}

// Runs one write of the log; a failure warns and is otherwise passed over.
template <typename Write>
qint64 writeLog(const QString& createTable, Write write) {
    Connection cn;
    if (!openGroups(cn)) return 0;
    qint64 key = 0;
    try {
        cn.execute(createTable);
        key = write(cn);
    } catch (const std::exception&) {
        key = 0;
        platform::ui::MsgBox(WriteFailedMessage, platform::ui::Exclamation);
    }
    cn.close();
    return key;
}

}  // namespace

QDateTime ReadCampaignDate(const QVariant& stored) {
    if (!stored.isValid() || stored.isNull()) return platform::db::dateZero();
    const int type = stored.metaType().id();
    bool numeric =
        type == QMetaType::Double || type == QMetaType::Int || type == QMetaType::LongLong;
    double days = numeric ? stored.toDouble() : 0;
    const QString s = stored.toString().trimmed();
    if (!numeric) days = s.toDouble(&numeric);
    if (numeric) {
        // A day number since 30 December 1899, the time of day as the fraction: a wall clock,
        // which elapsed time from 1899 would move by every offset the zone has had since.
        const QDateTime when = platform::com::Variant::fromOleDate(days);
        return when.isValid() ? when : platform::db::dateZero();
    }
    const QDateTime iso = platform::db::fromStoredDate(s);
    if (iso != platform::db::dateZero() || s.startsWith(QStringLiteral("1899-12-30"))) return iso;
    for (const char* format : {"d/M/yyyy h:mm:ss AP", "d/M/yyyy h:mm AP", "d/M/yyyy H:mm:ss",
                               "d/M/yyyy H:mm", "d/M/yyyy"}) {
        const QDateTime dt = platform::ReadLocalMoment(s, QLatin1String(format));
        if (dt.isValid()) return dt;
    }
    return platform::db::dateZero();
}

qint32 AddCampaignSummary(qint32 SentItems, const QString& Campaign_Title, const QDateTime& Date,
                          const QString& Message_Template, qint32 Group) {
    return qint32(writeLog(CreateSummary, [&](Connection& cn) {
        cn.execute(
            QStringLiteral("INSERT INTO [CampaignSummary] ([SentItems], [Campaign_Title], [Date], "
                           "[Message_Template], [Group]) VALUES (?, ?, ?, ?, ?)"),
            {SentItems, Campaign_Title, Date, Message_Template, Group});
        return cn.lastInsertId();
    }));
}

void AddCampaignRecipient(qint32 ClientID, const QString& Campaign_Title, const QDateTime& Date,
                          qint32 CampaignID) {
    writeLog(CreateRecipients, [&](Connection& cn) {
        cn.execute(
            QStringLiteral(
                "INSERT INTO [Campaign] ([ClientID], [Campaign_Title], [CampaignID], [Date]) "
                "VALUES (?, ?, ?, ?)"),
            {ClientID, Campaign_Title, CampaignID, Date});
        return qint64(0);
    });
}

void LoadCampaignList(QListWidget* list) {
    list->clear();
    Connection cn;
    if (!openGroups(cn)) return;
    struct Entry {
        QDateTime date;
        QString title;
        qint64 id;
    };
    std::vector<Entry> entries;
    try {
        // Older logs hold dates as day-first text, which does not sort as text: the rows are
        // ordered here by the date each one reads as.
        for (RowSet rs = cn.query(QStringLiteral("SELECT * FROM [CampaignSummary]")); !rs.eof();
             rs.moveNext())
            entries.push_back({ReadCampaignDate(rs.field(QStringLiteral("Date"))),
                               rs.text(QStringLiteral("Campaign_Title")),
                               rs.number(QStringLiteral("CampaignID"))});
    } catch (const std::exception&) {
        // A log that cannot be read lists what was read before the failure.
    }
    cn.close();
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.date > b.date; });
    for (const Entry& e : entries) {
        auto* item = new QListWidgetItem(e.title, list);
        item->setData(Qt::UserRole, e.id);
    }
}

void LoadCampaignSummary(qint32 CampaignID, QString& Message_Template, QDateTime& Date,
                         qint32& Group) {
    Connection cn;
    if (!openGroups(cn)) return;
    try {
        RowSet rs = cn.query(
            QStringLiteral("SELECT * FROM [CampaignSummary] WHERE [CampaignID] = ?"), {CampaignID});
        if (!rs.eof()) {
            Message_Template = rs.text(QStringLiteral("Message_Template"));
            Group = qint32(rs.number(QStringLiteral("Group")));
            Date = ReadCampaignDate(rs.field(QStringLiteral("Date")));
        }
    } catch (const std::exception&) {
        // An unreadable summary leaves the outputs as they were.
    }
    cn.close();
}

void LoadCampaignRecipients(qint32 CampaignID, qint32 Group, platform::ui::Grid* grid) {
    grid->setRows(1);
    std::vector<qint32> clients;
    {
        Connection cn;
        if (!openGroups(cn)) return;
        try {
            for (RowSet rs = cn.query(
                     QStringLiteral("SELECT [ClientID] FROM [Campaign] WHERE [CampaignID] = ?"),
                     {CampaignID});
                 !rs.eof(); rs.moveNext())
                clients.push_back(qint32(rs.number(QStringLiteral("ClientID"))));
        } catch (const std::exception&) {
            // Recipients that cannot be read are left out.
        }
        cn.close();
    }
    for (qint32 client : clients) {
        QString surname, name;
        if (!LookupGroupMember(client, Group, surname, name)) continue;
        const int row = grid->Rows();
        grid->setRows(row + 1);
        grid->setTextMatrix(row, 1, surname);
        grid->setTextMatrix(row, 2, name);
    }
}

bool LookupGroupMember(qint32 ClientID, qint32 Group, QString& surname, QString& name) {
    Connection cn;
    if (!openGroups(cn)) return false;
    bool found = false;
    try {
        // The table name is made from the group's number alone; the key is bound.
        RowSet rs = cn.query(QStringLiteral("SELECT * FROM [G%1] WHERE [ClientID] = ?").arg(Group),
                             {ClientID});
        if (!rs.eof()) {
            name = rs.text(QStringLiteral("Firstname")) + u' ' +
                   rs.text(QStringLiteral("Title")).trimmed();
            surname = rs.text(QStringLiteral("Surname"));
            found = true;
        }
    } catch (const std::exception&) {
        found = false;
    }
    cn.close();
    return found;
}

}  // namespace MCampaign
