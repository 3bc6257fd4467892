// Every request kind against a second SMS service, written from the wire layout alone, over a
// relay that carries the connection as the internet does (round trips with jitter, stalls, a
// slow way back, a NAT that forgets silent connections), in every choice the layout leaves open:
// each choice varied alone, then seeded mixes of all of them. The judge is the same for every
// row: every message accepted once and in Sent Items once, every reply handed out stored once
// with its text, and every box naming what happened. The delays are short ones; the benchmark
// (bench/replies_link.cpp) runs the real ones.
#include <QElapsedTimer>
#include <QTimeZone>
#include <iostream>
#include <map>
#include <random>

#include "accountpeer.h"
#include "client/messaging/FrmCurrentBalance.h"
#include "client/messaging/FrmQueryServerIP.h"
#include "client/messaging/FrmRepliesGet.h"
#include "client/messaging/FrmSendCancelMessage.h"
#include "client/messaging/FrmSendMessageArray.h"
#include "client/messaging/FrmSendStatusRequest.h"
#include "client/messaging/FrmTestConnection.h"
#include "client/messaging/clientlogs.h"
#include "client/records/clsReply.h"
#include "platform/db/connection.h"
#include "platform/testsupport/tempfolder.h"
#include "testpeers/layoutservice/layoutservice.h"
#include "testpeers/layoutservice/relay.h"

using namespace accounttest;
using testpeers::layoutservice::Choices;
using testpeers::layoutservice::LayoutService;
using testpeers::layoutservice::Link;
using testpeers::layoutservice::Relay;
namespace ui = platform::ui;

namespace {

enum class Ask { Test, Batch, Refused, Replies, Balance, Status, UnknownStatus, Cancel, Servers };
constexpr Ask kAsks[] = {Ask::Test,   Ask::Batch,         Ask::Refused, Ask::Replies, Ask::Balance,
                         Ask::Status, Ask::UnknownStatus, Ask::Cancel,  Ask::Servers};
const char* askName(Ask a) {
    static const char* names[] = {"test",   "batch",          "refused line", "replies", "balance",
                                  "status", "unknown status", "cancel",       "server list"};
    return names[static_cast<int>(a)];
}

struct Row {
    Ask ask;
    Choices choices;
    bool nat = false;  // the NAT forgets connections silent through a stall
};

// Each choice the layout leaves open, varied alone from the plain service.
std::vector<Choices> eachChoiceAlone() {
    std::vector<Choices> out{Choices{}};
    const auto with = [&out](auto change) {
        Choices c;
        change(c);
        out.push_back(c);
    };
    for (const char* end : {"\r\n", "\n"}) with([end](Choices& c) { c.lineEnd = QLatin1String(end); });
    for (const QChar col : {QChar(u'\t'), QChar(u':')}) with([col](Choices& c) { c.column3 = col; });
    with([](Choices& c) { c.words = true; });
    for (const char* before : {"", " Reply %1 ", "\r\n", " \t "})
        with([before](Choices& c) { c.beforeFrom = QLatin1String(before); });
    for (const char* word : {"Refused", "No"}) with([word](Choices& c) { c.refusal = QLatin1String(word); });
    with([](Choices& c) { c.newestFirst = true; });
    with([](Choices& c) { c.okCase = Choices::OkCase::Upper; });
    with([](Choices& c) { c.okCase = Choices::OkCase::Lower; });
    for (unsigned seed : {1u, 2u, 3u})
        with([seed](Choices& c) {
            c.splitAnywhere = true;
            c.seed = seed;
        });
    with([](Choices& c) { c.nagle = true; });
    with([](Choices& c) { c.closeAfterLast = true; });
    with([](Choices& c) { c.unknownStatus = Choices::UnknownStatus::Words; });
    with([](Choices& c) { c.unknownStatus = Choices::UnknownStatus::Bare; });
    return out;
}

// All of the choices at once, drawn by a seed.
Choices mixOf(unsigned seed) {
    std::mt19937 rng(seed);
    const auto pick = [&rng](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    Choices c;
    c.lineEnd = QStringList{QString(), QStringLiteral("\r\n"), QStringLiteral("\n")}[pick(3)];
    c.column3 = QString(QStringLiteral(" \t:"))[pick(3)];
    c.words = pick(2) == 1;
    c.beforeFrom = QStringList{QString(), QStringLiteral(" "), QStringLiteral(" Reply %1 "),
                               QStringLiteral("\r\n")}[pick(4)];
    c.refusal = QStringList{QStringLiteral("Error"), QStringLiteral("Refused")}[pick(2)];
    c.newestFirst = pick(2) == 1;
    c.okCase = static_cast<Choices::OkCase>(pick(3));
    c.splitAnywhere = pick(2) == 1;
    c.nagle = pick(2) == 1;
    c.closeAfterLast = pick(2) == 1;
    c.unknownStatus = static_cast<Choices::UnknownStatus>(pick(3));
    c.seed = seed;
    return c;
}

constexpr int kMixes = 12;
constexpr int kChunks = 8;

std::vector<Row> allRows() {
    std::vector<Row> rows;
    for (const Choices& c : eachChoiceAlone())
        for (const Ask a : kAsks) rows.push_back({a, c});
    for (unsigned seed = 1; seed <= kMixes; ++seed)
        for (const Ask a : kAsks) rows.push_back({a, mixOf(seed)});
    // A NAT that forgets a connection silent through a stall, under the kinds whose work spans
    // many turns.
    for (unsigned seed = 1; seed <= 3; ++seed)
        for (const Ask a : {Ask::Batch, Ask::Replies, Ask::Balance})
            rows.push_back({a, mixOf(100 + seed), true});
    return rows;
}

// Short delays, a hundredth of a second for a round trip: the same shapes as the real link.
Link shortLink(unsigned seed, bool nat) {
    Link l;
    l.roundTripMs = 16;
    l.jitterMs = 6;
    l.stallPercent = 2;
    l.stallFromMs = 60;
    l.stallToMs = 180;
    l.bytesPerMs = 8;
    l.pieceBytes = 24;
    // The NAT forgets a connection through a long stall, with what was on the way.
    if (nat) {
        l.natIdleMs = 300;
        l.stallPercent = 10;
        l.stallFromMs = 400;
        l.stallToMs = 600;
    }
    l.seed = seed;
    return l;
}

class LayoutTable : public AccountRequestTest, public ::testing::WithParamInterface<int> {
protected:
    // Runs one row; gives what went wrong, empty when nothing did.
    QStringList run(const Row& row, int n);

    QStringList storedReplies() {
        return rows(QStringLiteral("SMSReply"), {QStringLiteral("MessageReply")},
                    QStringLiteral("ReplyID"));
    }
    QList<int> sentIds() {
        QList<int> out;
        for (const QString& id :
             rows(QStringLiteral("SentSMSMessage"), {QStringLiteral("MsgID")},
                  QStringLiteral("SentItemRecordNo")))
            out << id.toInt();
        return out;
    }
    static QString statusOf(qint32 key) {
        clsSentItem item;
        return item.LoadEntry(key, 0) ? item.Status() : QStringLiteral("(no row)");
    }
    template <typename T>
    bool done() {
        return waitUnloaded<T>(30000);
    }
};

QStringList LayoutTable::run(const Row& row, int n) {
    QStringList wrong;
    // Each row its own folder and databases: what one row's batch kept is no other row's.
    testsupport::TempCurrentFolder rowFolder;
    LayoutService service(row.choices);
    service.addAccount(requesttest::Account, QStringLiteral("secret"));
    Relay relay(service.port(), shortLink(row.choices.seed + static_cast<unsigned>(n), row.nat));
    servers[1] = {QStringLiteral("127.0.0.1"), relay.port()};
    boxes.clear();
    const int firstId = 1000 + n * 10;
    const auto expectBoxes = [&](const QStringList& want) {
        if (boxes.prompts() != want)
            wrong << QStringLiteral("boxes [%1], wanted [%2]")
                         .arg(boxes.prompts().join(u'|'), want.join(u'|'));
    };
    const auto eachOnce = [&](const QList<int>& ids, const QList<int>& want, const char* what) {
        for (const int id : want)
            if (ids.count(id) != 1)
                wrong << QStringLiteral("message %1 %2 %3 times").arg(id).arg(QLatin1String(what)).arg(ids.count(id));
    };
    switch (row.ask) {
        case Ask::Test: {
            requestWindow<FrmTestConnection>()->AAATestConnection(-1, true);
            if (!done<FrmTestConnection>()) return {QStringLiteral("test never ended")};
            expectBoxes({QStringLiteral("Connection established and User Credentials accepted.")});
            break;
        }
        case Ask::Batch:
        case Ask::Refused: {
            const auto records = requesttest::BatchRecords(3, firstId);
            if (row.ask == Ask::Refused)
                service.refuseNumber(records[1].RequestLine.mid(59, 25).trimmed(),
                                     QStringLiteral("Number barred"));
            sendBatch(records, true, true);
            if (!done<FrmSendMessageArray>()) return {QStringLiteral("batch never ended")};
            QList<int> accepted;
            for (const auto& a : service.accepted()) accepted << a.msgId;
            const QList<int> sent = sentIds();
            // A refused line is never taken, and the batch names the refusal; what was kept
            // behind it may go later, once each at most.
            const QList<int> want = row.ask == Ask::Batch
                                        ? QList<int>{firstId, firstId + 1, firstId + 2}
                                        : QList<int>{firstId};
            // Behind a connection the NAT forgot, a line in doubt is kept and the box names it:
            // no message goes twice and none is logged that the service did not take.
            if (!row.nat) {
                eachOnce(accepted, want, "accepted");
                eachOnce(sent, want, "in Sent Items");
            } else if (accepted.size() < 3 &&
                       (boxes.prompts().isEmpty() ||
                        boxes.prompts().contains(QStringLiteral("SMS Send completed. All messages sent.")))) {
                wrong << QStringLiteral("%1 of 3 taken, boxes [%2]")
                             .arg(accepted.size())
                             .arg(boxes.prompts().join(u'|'));
            }
            // Behind the NAT a line whose acknowledgement was lost is in doubt: kept, named, and
            // asked about before it goes again, never logged unasked.
            const QString told = boxes.prompts().join(u'|');
            for (const int id : {firstId, firstId + 1, firstId + 2})
                if (row.nat && accepted.count(id) == 1 && sent.count(id) == 0 &&
                    told.contains(records[id - firstId].RequestLine.mid(59, 25).trimmed().right(6)))
                    continue;
                else if (accepted.count(id) > 1 || sent.count(id) != accepted.count(id))
                    wrong << QStringLiteral("message %1 accepted %2 times, in Sent Items %3")
                                 .arg(id)
                                 .arg(accepted.count(id))
                                 .arg(sent.count(id));
            if (row.ask == Ask::Batch && !row.nat) {
                expectBoxes({QStringLiteral("SMS Send completed. All messages sent.")});
            } else if (row.ask == Ask::Refused) {
                if (accepted.contains(firstId + 1))
                    wrong << QStringLiteral("the refused line was taken");
                const QString said = QStringLiteral("1 Sent IMPORTANT : %1 Number barred")
                                         .arg(row.choices.refusal);
                if (boxes.prompts().isEmpty() || !boxes.prompts().first().startsWith(said))
                    wrong << QStringLiteral("boxes [%1] do not begin \"%2\"")
                                 .arg(boxes.prompts().join(u'|'), said);
            }
            break;
        }
        case Ask::Replies: {
            const QStringList before = storedReplies();
            QStringList want;
            // Each reply's own moment, on both sides of a change of daylight saving at the
            // service; and a character of the service's code page that Latin-1 lacks.
            const QDateTime moments[] = {QDateTime(QDate(2024, 3, 5), QTime(9, 0), Qt::UTC),
                                         QDateTime(QDate(2024, 4, 6), QTime(23, 59), Qt::UTC),
                                         QDateTime(QDate(2024, 10, 6), QTime(3, 1), Qt::UTC)};
            std::map<QString, QDateTime> when;
            for (int k = 0; k < 3; ++k) {
                const QString text = QStringLiteral("Row %1 reply %2 costs \u20ac5").arg(n).arg(k);
                service.queueReply({QStringLiteral("04120000%1").arg(k), QStringLiteral("Jo"),
                                    firstId + k, moments[k], text});
                want << text + row.choices.lineEnd;
                when[want.last()] = moments[k];
            }
            requestWindow<FrmRepliesGet>()->AAAGetMyReplies(true, 0, 1);
            if (!done<FrmRepliesGet>()) return {QStringLiteral("collection never ended")};
            const QStringList stored = storedReplies().mid(before.size());
            // The layout has no acknowledgement of a reply: one the NAT cut on its way is lost
            // at the service. None is stored twice or made up.
            if (row.nat) {
                QStringList handed;
                for (const auto& r : service.handedOut()) handed << r.text + row.choices.lineEnd;
                for (const QString& text : stored)
                    if (stored.count(text) != 1 || !handed.contains(text))
                        wrong << QStringLiteral("reply \"%1\" stored %2 times, handed out %3")
                                     .arg(text)
                                     .arg(stored.count(text))
                                     .arg(handed.count(text));
                break;
            }
            if (service.handedOut().size() != 3 || service.waitingReplies() != 0)
                wrong << QStringLiteral("handed out %1, still waiting %2")
                             .arg(service.handedOut().size())
                             .arg(service.waitingReplies());
            for (const QString& text : want)
                if (stored.count(text) != 1)
                    wrong << QStringLiteral("reply \"%1\" stored %2 times").arg(text).arg(stored.count(text));
            if (stored.size() != want.size())
                wrong << QStringLiteral("stored [%1]").arg(stored.join(u'|'));
            // Received when the service says, not when the program happened to read it.
            const QStringList ids = rows(QStringLiteral("SMSReply"), {QStringLiteral("ReplyID")},
                                         QStringLiteral("ReplyID"))
                                        .mid(before.size());
            for (const QString& id : ids) {
                clsReply reply;
                if (!reply.LoadRecord(id.toInt())) continue;
                const auto it = when.find(reply.MessageReply());
                if (it != when.end() && reply.DateRecieved().toUTC() != it->second)
                    wrong << QStringLiteral("reply \"%1\" received %2, wanted %3")
                                 .arg(reply.MessageReply(),
                                      reply.DateRecieved().toUTC().toString(Qt::ISODate),
                                      it->second.toString(Qt::ISODate));
            }
            expectBoxes({});
            break;
        }
        case Ask::Balance: {
            window.balances.clear();
            requestWindow<FrmCurrentBalance>()->AAACurrentBalance(true);
            if (!done<FrmCurrentBalance>()) return {QStringLiteral("balance never ended")};
            if (row.nat) {
                if (boxes.prompts().isEmpty()) wrong << QStringLiteral("no box");
                break;
            }
            expectBoxes({QStringLiteral("Available Credit $12.50")});
            if (window.balances != QStringList{QStringLiteral("$12.50")})
                wrong << QStringLiteral("status bar [%1]").arg(window.balances.join(u'|'));
            break;
        }
        case Ask::Status:
        case Ask::UnknownStatus: {
            const qint32 key = sentRow(firstId);
            if (row.ask == Ask::Status) service.setStatus(firstId, QStringLiteral("Delivered"));
            const QString before = statusOf(key);
            auto* w = new FrmSendStatusRequest();
            w->UseContext(context);
            QPointer<FrmSendStatusRequest> watch(w);
            w->AAASendStatusRequest(false, requesttest::MessageRequestLine(31, firstId), key, 0,
                                    QStringLiteral("0412 Name"));
            if (!platform::waitUntil([&] { return !watch || watch->isUnloaded(); }, 30000))
                return {QStringLiteral("status never ended")};
            // What the layout reads: column 6 on, the label taken out; a refusal stores nothing.
            QString want = QStringLiteral(" Delivered");
            if (row.ask == Ask::UnknownStatus) {
                switch (row.choices.unknownStatus) {
                    case Choices::UnknownStatus::Refused: want = before; break;
                    case Choices::UnknownStatus::Words: want = QStringLiteral(" Unknown message"); break;
                    case Choices::UnknownStatus::Bare: want = QString(); break;
                }
            }
            if (statusOf(key) != want)
                wrong << QStringLiteral("status \"%1\", wanted \"%2\"").arg(statusOf(key), want);
            expectBoxes({});
            break;
        }
        case Ask::Cancel: {
            service.knowMessage(firstId);
            const qint32 key = sentRow(firstId);
            MSMS::MessageRecord r;
            r.MsgType = 3;
            r.AcNo = requesttest::Account;
            r.SubAcNo = requesttest::SubAccount;
            r.Password = QStringLiteral("secret");
            r.MsgID = firstId;
            r.ProgramCode = MSMS::ProgramCode;
            QString line;
            MSMS::BuildRequestRecord(21, r, line);
            requestWindow<FrmSendCancelMessage>()->AAASendCancelMessage(false, line, firstId, key);
            if (!done<FrmSendCancelMessage>()) return {QStringLiteral("cancel never ended")};
            if (!statusOf(key).startsWith(QStringLiteral("Send Cancelled ")))
                wrong << QStringLiteral("status \"%1\"").arg(statusOf(key));
            expectBoxes({row.choices.words ? QStringLiteral("Ok Message %1 cancelled").arg(firstId)
                                           : QStringLiteral("Ok")});
            break;
        }
        case Ask::Servers: {
            requestWindow<FrmQueryServerIP>()->AAAGetServerIPs(false);
            if (!done<FrmQueryServerIP>()) return {QStringLiteral("server list never ended")};
            expectBoxes({QStringLiteral("Server connection details check was successful.")});
            if (MSMS::ServerTable()[1].Host != QLatin1String("127.0.0.1") ||
                MSMS::ServerTable()[1].Port != service.port())
                wrong << QStringLiteral("slot 1 %1:%2")
                             .arg(MSMS::ServerTable()[1].Host)
                             .arg(MSMS::ServerTable()[1].Port);
            break;
        }
    }
    // The service's own words are never junk.
    QFile log(rowFolder.file(MSMS::SendErrorLogFile));
    const QString errors = log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    if (errors.contains(QLatin1String("junk")))
        wrong << QStringLiteral("junk logged: %1").arg(errors.right(400));
    platform::db::releaseIdleHandles();
    return wrong;
}

TEST_P(LayoutTable, EveryRequestKindInEveryFormTheLayoutAllowsOverTheRelay) {
    const std::vector<Row> rows = allRows();
    int failed = 0, ran = 0;
    for (std::size_t i = static_cast<std::size_t>(GetParam()); i < rows.size(); i += kChunks) {
        const Row& row = rows[i];
        ++ran;
        const QStringList wrong = run(row, static_cast<int>(i));
        if (wrong.isEmpty()) continue;
        ++failed;
        ADD_FAILURE() << askName(row.ask) << (row.nat ? " (NAT)" : "") << " with "
                      << row.choices.describe().toStdString() << ": "
                      << wrong.join(QStringLiteral("; ")).toStdString();
    }
    std::cout << "layout table, part " << GetParam() + 1 << " of " << kChunks << ": " << ran
              << " rows, " << failed << " wrong" << std::endl;
}

INSTANTIATE_TEST_SUITE_P(Parts, LayoutTable, ::testing::Range(0, kChunks));

}  // namespace
