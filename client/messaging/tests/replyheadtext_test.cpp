// A reply's text is the sender's and may hold a whole reply, forwarded. Written in pieces, the
// piece that begins with the forwarded head can reach the program after the next request went:
// then only the bytes that follow can tell whether it is that text going on or the answer. The
// service here writes each piece at a moment of the program's own reading (when the next
// request arrives, when the program shows the reply before), never after a pause, so every
// interleaving runs the same on any machine. The judge: each reply handed out is stored with
// its exact text, or, where its end could not be told, a stored reply holding it is marked
// "Cut:"; no reply is lost and no wrong text is stored without the mark.
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <linux/sockios.h>
#include <sys/ioctl.h>

#include "accountpeer.h"
#include "client/messaging/FrmRepliesGet.h"
#include "testpeers/smsservice/protocol.h"

using namespace accounttest;
using testpeers::smsservice::Reply;

namespace replyheadtext {

// When the piece of the first reply's text that begins at the cut is written.
enum class PieceMoment {
    Whole,          // with the rest of the answer: no cut
    NextRequest,    // once the next request arrived (the program took the text before it)
};
// When the answer to the second request is written, once it arrived.
enum class SecondAnswer {
    BehindPiece,  // in the same write as that piece
    WhenShown,    // once the program shows the first reply: it took the piece as an answer
};

struct HeadCase {
    QString text;  // the first reply's text
    int cut = 0;   // where in it the late piece begins
    PieceMoment moment = PieceMoment::Whole;
    SecondAnswer answer = SecondAnswer::BehindPiece;
    QString lineEnd;  // written behind every answer
};

QString visible(const QString& s) {
    QString out;
    for (const QChar c : s)
        out += c.unicode() < 0x20 ? QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'))
                                  : QString(c);
    return out;
}

void PrintTo(const HeadCase& c, std::ostream* os) {
    *os << "text \"" << visible(c.text).toStdString() << "\" cut " << c.cut
        << (c.moment == PieceMoment::Whole ? " whole" : " late")
        << (c.answer == SecondAnswer::WhenShown ? ", next answer once shown" : "") << " line end \""
        << visible(c.lineEnd).toStdString() << "\"";
}

Reply ann(const QString& text, int minute) {
    return Reply{QStringLiteral("0412000001"),
                 QStringLiteral("Ann"),
                 0,
                 QDateTime(QDate(2024, 3, 5), QTime(14, minute)),
                 text,
                 {}};
}

QString forwarded(const QString& text) {
    return testpeers::smsservice::replyAnswer(Reply{QStringLiteral("0412000009"),
                                                    QStringLiteral("Bo"),
                                                    905,
                                                    QDateTime(QDate(2024, 3, 4), QTime(9, 30)),
                                                    text,
                                                    {}});
}

// Texts holding a reply's head, with and without line ends around it; the cut at every byte
// of the forwarded head's start and at each of its markers, late behind the next request, and
// the next answer in the same write or once the program shows the reply before.
std::vector<HeadCase> headCases() {
    std::vector<HeadCase> out;
    const QString inside = forwarded(QStringLiteral("Lunch?"));
    const QList<QString> texts{QStringLiteral("Fwd: ") + inside, QStringLiteral("Fwd:\r\n") + inside,
                               inside, QStringLiteral("Fwd: ") + forwarded(QString()),
                               QStringLiteral("Fwd: ") + inside + QStringLiteral("\r\n")};
    for (const QString& text : texts)
        for (const QString& lineEnd : {QString(), QStringLiteral("\r\n"), QStringLiteral("\n")}) {
            out.push_back({text, 0, PieceMoment::Whole, SecondAnswer::BehindPiece, lineEnd});
            const int head = static_cast<int>(text.indexOf(QLatin1String("06 Ok")));
            QList<int> cuts;
            for (int at = std::max(0, head - 2); at <= head + 12; ++at) cuts << at;
            for (const char* marker : {"MessageID:", "Message:"})
                cuts << static_cast<int>(text.indexOf(QLatin1String(marker), head));
            cuts << static_cast<int>(text.size()) - 3;
            for (const int cut : cuts) {
                if (cut < 0 || cut >= text.size()) continue;
                out.push_back({text, cut, PieceMoment::NextRequest, SecondAnswer::BehindPiece, lineEnd});
                // Taken as an answer only where the piece begins with a reply's head.
                if (QStringView(text).mid(cut).startsWith(QLatin1String("06 Ok")))
                    out.push_back({text, cut, PieceMoment::NextRequest, SecondAnswer::WhenShown, lineEnd});
            }
        }
    return out;
}

class ReplyHeadText : public AccountRequestTest, public ::testing::WithParamInterface<HeadCase> {
protected:
    ReplyHeadText() {
        limits.quietMs = MSMS::ConversationLimits{}.quietMs;
        limits.lastRestMs = MSMS::ConversationLimits{}.lastRestMs;
        // A row that waits for the answer limit fails on its result, not on a timer.
        limits.answerMs = 60000;
    }

    // The service: answers the login, then each request 06 with the next reply or the end,
    // the first reply's text cut as the row says.
    void serve(const HeadCase& c) {
        const QString first = testpeers::smsservice::replyAnswer(ann(c.text, 7));
        const QString second = testpeers::smsservice::replyAnswer(ann(QStringLiteral("Second"), 9));
        const qsizetype textAt = first.indexOf(QLatin1String("Message:")) + 8;
        const QString early = c.moment == PieceMoment::Whole ? first + c.lineEnd : first.left(textAt + c.cut);
        const QString late = c.moment == PieceMoment::Whole ? QString() : first.mid(textAt + c.cut) + c.lineEnd;
        QObject::connect(&server, &QTcpServer::newConnection, &server, [=, this] {
            QTcpSocket* s = server.nextPendingConnection();
            if (!s) return;
            // Each write goes at once: a piece held back for an acknowledgement would reach
            // the program at a moment of the kernel's choosing.
            s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            connection = s;
            QObject::connect(s, &QTcpSocket::readyRead, s, [=, this] {
                received += QString::fromLatin1(s->readAll());
                while (true) {
                    if (!loggedIn) {
                        if (!received.startsWith(QLatin1String("02"))) return;
                        loggedIn = true;
                        received.clear();
                        write(QStringLiteral("02 Ok") + c.lineEnd);
                        continue;
                    }
                    const qsizetype at = received.indexOf(QLatin1String("0600005"));
                    if (at < 0) return;
                    received.remove(0, at + 7);
                    ++requests;
                    if (requests == 1) {
                        write(early);
                    } else if (requests == 2 && c.moment == PieceMoment::NextRequest) {
                        if (c.answer == SecondAnswer::BehindPiece)
                            write(late + second + c.lineEnd);
                        else {
                            write(late);
                            secondDue = second + c.lineEnd;
                        }
                    } else if (requests == 2) {
                        write(second + c.lineEnd);
                    } else if (!secondDue.isEmpty()) {
                        // The program asked again before it showed the reply: the answer is
                        // written now, as a service that answers in turn does.
                        write(std::exchange(secondDue, {}));
                    } else {
                        write(QStringLiteral("99") + c.lineEnd);
                    }
                }
            });
        });
        // The program shows the first reply while it handles the answer after it: the answer to
        // the second request reaches it then, before it asks again.
        QObject::connect(&notices, &messaging::WindowNotices::replyReceived, &server,
                         [this](const QString&, const QString&, qint32, const QDateTime&, bool,
                                bool) {
                             if (!secondDue.isEmpty()) write(std::exchange(secondDue, {}));
                         });
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        servers[1] = {QStringLiteral("127.0.0.1"), static_cast<int>(server.serverPort()) - 1};
    }

    // Writes and waits until the program's end has taken the bytes (none left unacknowledged),
    // so they are in its socket before it reads ahead of its next request.
    void write(const QString& text) {
        if (!connection) return;
        connection->write(text.toLatin1());
        connection->flush();
        connection->waitForBytesWritten(1000);
        // Polled without running the program's events: the write may come from inside its
        // handler, which must go on as it would.
        const int fd = static_cast<int>(connection->socketDescriptor());
        for (int polls = 0; polls < 50000; ++polls) {
            int unacknowledged = 0;
            if (::ioctl(fd, SIOCOUTQ, &unacknowledged) != 0 || unacknowledged == 0) break;
            QThread::usleep(100);
        }
    }

    QTcpServer server;
    QPointer<QTcpSocket> connection;
    QString received;
    bool loggedIn = false;
    int requests = 0;
    QString secondDue;
};

TEST_P(ReplyHeadText, EachReplyIsStoredExactlyOrMarkedWhereItsEndCouldNotBeTold) {
    const HeadCase& c = GetParam();
    serve(c);
    requestWindow<FrmRepliesGet>()->AAAGetMyReplies(false, 1, 1);
    // Bounded by the collection's own limits; a loaded machine may take long to get there.
    ASSERT_TRUE(waitUnloaded<FrmRepliesGet>(120000));
    // The service's line end behind a reply cannot be told from the sender's: it stays text.
    const QStringList texts{c.text + c.lineEnd, QStringLiteral("Second") + c.lineEnd};
    const QStringList stored =
        rows(QStringLiteral("SMSReply"), {QStringLiteral("MessageReply")}, QStringLiteral("ReplyID"));
    const QStringList marks =
        rows(QStringLiteral("SMSReply"), {QStringLiteral("Info")}, QStringLiteral("ReplyID"));
    // No reply is lost: the first text begins the first row, each reply handed out has a row
    // of its own, and the last text is stored.
    ASSERT_GE(stored.size(), 2) << visible(stored.join(QStringLiteral("\" | \""))).toStdString();
    EXPECT_TRUE(texts[0].startsWith(stored[0])) << visible(stored[0]).toStdString();
    EXPECT_TRUE(stored.last().endsWith(texts[1]))
        << visible(stored.join(QStringLiteral("\" | \""))).toStdString();
    // A stored text that is none handed out is marked.
    bool marked = false;
    for (qsizetype i = 0; i < stored.size(); ++i) {
        const bool cut = marks.value(i).startsWith(QLatin1String("Cut: "));
        marked = marked || cut;
        EXPECT_TRUE(cut || texts.contains(stored[i]))
            << "stored unmarked: \"" << visible(stored[i]).toStdString() << "\" of \""
            << visible(stored.join(QStringLiteral("\" | \""))).toStdString() << "\"";
    }
    // A text that came whole before the next request went is no choice of the time's.
    if (c.moment == PieceMoment::Whole) {
        EXPECT_EQ(stored, texts);
        EXPECT_FALSE(marked) << marks.join(u'|').toStdString();
    }
    // The collection ran to the end of the replies.
    EXPECT_EQ(window.replyGridLoads.size(), 1u);
    EXPECT_TRUE(boxes.prompts().isEmpty()) << boxes.prompts().join(u'|').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Forwarded, ReplyHeadText, ::testing::ValuesIn(headCases()));

}  // namespace replyheadtext
