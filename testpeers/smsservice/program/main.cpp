// sms-service-peer: plays the SMS service beside a client run by hand, until it is killed.
//   sms-service-peer --port P [--port2 P] [--port3 P] --account N:pass[:sub:subpass] ...
//                    [--balance N:amount] [--reply N[/sub]:phone:name:text] [--address A]
//                    [--answer-delay MS] [--show-messages] [--refuse-number PHONE:TEXT]
//                    [--message-limit N:TEXT]
// Each slot listens on its port P and on P + 1 (P 0 picks a free pair).
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QTextStream>

#include "testpeers/smsservice/smsservicepeer.h"

using namespace testpeers::smsservice;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Plays the SMS service for the client."));
    parser.addHelpOption();
    const QCommandLineOption port1(QStringLiteral("port"), "First server slot's port P.", "P");
    const QCommandLineOption port2(QStringLiteral("port2"), "Second server slot's port.", "P");
    const QCommandLineOption port3(QStringLiteral("port3"), "Third server slot's port.", "P");
    const QCommandLineOption address(QStringLiteral("address"), "Address to listen on (127.0.0.1).",
                                     "A", "127.0.0.1");
    const QCommandLineOption account(QStringLiteral("account"), "An account: N:pass[:sub:subpass].",
                                     "spec");
    const QCommandLineOption balance(QStringLiteral("balance"), "Balance of an account: N:amount.",
                                     "spec");
    const QCommandLineOption reply(QStringLiteral("reply"),
                                   "A waiting reply: N[/sub]:phone:name:text.", "spec");
    const QCommandLineOption answerDelay(QStringLiteral("answer-delay"),
                                         "Wait MS milliseconds before each answer (0).", "MS", "0");
    const QCommandLineOption showMessages(
        QStringLiteral("show-messages"),
        "Print \"taken <msgid> <phone>\" for every message accepted, so a test in another "
        "process can count them, \"delivery <msgid> <ddMMyyyyHHmmZ>\" after a delayed one, "
        "and \"handed <phone>\" once a reply's answer has gone.");
    const QCommandLineOption refuseNumber(QStringLiteral("refuse-number"),
                                          "Refuse every message to PHONE with \"01 Error TEXT\".",
                                          "PHONE:TEXT");
    const QCommandLineOption messageLimit(
        QStringLiteral("message-limit"),
        "Take N messages, then refuse every further one with \"01 Error TEXT\".", "N:TEXT");
    parser.addOptions({port1, port2, port3, address, account, balance, reply, answerDelay,
                       showMessages, refuseNumber, messageLimit});
    parser.process(app);

    QTextStream out(stdout);
    QTextStream err(stderr);
    // Usage errors exit with 2; failing to listen on a port exits with 1.
    if (!parser.isSet(port1) || !parser.isSet(account)) {
        err << "sms-service-peer: --port and at least one --account are needed\n";
        return 2;
    }
    bool delayOk = false;
    // toInt fails on empty or non-numeric text, which is rejected together with negative delays.
    const int delayMs = parser.value(answerDelay).toInt(&delayOk);
    if (!delayOk || delayMs < 0) {
        err << "sms-service-peer: bad --answer-delay " << parser.value(answerDelay) << "\n";
        return 2;
    }
    SmsServicePeer peer;
    peer.setAnswerDelay(delayMs);
    const QHostAddress listenOn(parser.value(address));
    // Slots are added in the order port, port2, port3, skipping unset ones; a non-numeric port
    // converts to 0, which picks a free pair, and addSlot returning 0 means it could not listen.
    for (const auto* option : {&port1, &port2, &port3}) {
        if (!parser.isSet(*option)) continue;
        const int slot =
            peer.addSlot(static_cast<quint16>(parser.value(*option).toUInt()), listenOn);
        if (slot == 0) {
            err << "sms-service-peer: cannot listen on port " << parser.value(*option) << "\n";
            return 1;
        }
        // Prints the ports actually bound, so with P 0 the chosen pair is visible to whoever
        // started the process.
        out << "slot " << slot << " listening on " << peer.host(slot) << " ports "
            << peer.port(slot) << " and " << peer.port(slot) + 1 << Qt::endl;
    }
    // "7:pw" gives sub-account 0 and an empty sub-password; "7:pw:2:spw" sets both; three or five
    // fields are refused.
    for (const QString& spec : parser.values(account)) {
        const QStringList f = spec.split(':');
        if (f.size() != 2 && f.size() != 4) {
            err << "sms-service-peer: bad --account " << spec << "\n";
            return 2;
        }
        peer.addAccount({f[0].toInt(), f[1], f.size() == 4 ? f[2].toInt() : 0,
                         f.size() == 4 ? f[3] : QString()});
    }
    for (const QString& spec : parser.values(balance)) {
        const int colon = spec.indexOf(':');
        // Split at the first colon with the amount kept as text, so "5:12.50" gives account 5 the
        // balance "12.50".
        peer.setBalance(spec.left(colon).toInt(), spec.mid(colon + 1));
    }
    for (const QString& spec : parser.values(refuseNumber)) {
        const qsizetype colon = spec.indexOf(':');
        // colon <= 0 rejects a spec without ":" and one with an empty phone; the text after the
        // first colon may be empty or hold further colons.
        if (colon <= 0) {
            err << "sms-service-peer: bad --refuse-number " << spec << "\n";
            return 2;
        }
        peer.refuseNumber(spec.left(colon), spec.mid(colon + 1));
    }
    if (parser.isSet(messageLimit)) {
        const QString spec = parser.value(messageLimit);
        const qsizetype colon = spec.indexOf(':');
        bool ok = false;
        // "3:Limit reached" takes three messages and refuses the rest with that text; an empty or
        // non-numeric count is refused.
        const int n = spec.left(colon).toInt(&ok);
        if (colon <= 0 || !ok) {
            err << "sms-service-peer: bad --message-limit " << spec << "\n";
            return 2;
        }
        peer.setMessageLimit(n, spec.mid(colon + 1));
    }
    for (const QString& spec : parser.values(reply)) {
        // Text may contain colons because fields from the fourth on are joined back:
        // "4/2:0400:Jo:a:b" queues for account 4, sub-account 2, a reply from 0400 named Jo with
        // text "a:b"; without "/" the sub-account is 0.
        const QStringList f = spec.split(':');
        if (f.size() < 4) {
            err << "sms-service-peer: bad --reply " << spec << "\n";
            return 2;
        }
        const QStringList who = f[0].split('/');
        peer.queueReply(who[0].toInt(), who.size() > 1 ? who[1].toInt() : 0,
                        Reply{f[1], f[2], 0, QDateTime::currentDateTime(), f.mid(3).join(':'), {}});
    }
    // Logs every request as it arrives, whether or not --show-messages is set.
    QObject::connect(&peer, &SmsServicePeer::requestReceived, [&out](const Request& r) {
        // Passwords and card details stay off the screen: only the code and length show.
        out << "slot " << r.slot << (r.secondPort ? " P+1" : " P") << " connection " << r.connection
            << ": request " << r.text.left(2) << " (" << r.text.size() << " characters)"
            << Qt::endl;
    });
    // Every message is recorded before its answer goes: each answer prints those not yet told.
    qsizetype told = 0;
    // Counts handed-out replies already printed, kept the same way as told.
    qsizetype repliesTold = 0;
    if (parser.isSet(showMessages))
        QObject::connect(&peer, &SmsServicePeer::answered,
                         [&out, &peer, &told, &repliesTold](int, const QString&) {
                             // Both counters are captured by reference and advance only here, so
                             // each answered signal prints just the entries added since the
                             // previous one, replies before messages.
                             for (; repliesTold < peer.handedOut().size(); ++repliesTold)
                                 out << "handed " << peer.handedOut()[repliesTold].fromPhone
                                     << Qt::endl;
                             for (; told < peer.messages().size(); ++told) {
                                 const Message m = peer.messages()[told];
                                 out << "taken " << m.line.msgId << ' ' << m.line.phone << Qt::endl;
                                 // A delayed message's day and time, as the service reads them.
                                 if (!m.line.schedule.trimmed().isEmpty())
                                     out << "delivery " << m.line.msgId << ' '
                                         << m.line.schedule.trimmed() << Qt::endl;
                             }
                         });
    // Runs until the process is killed; the peer does its work from the event loop.
    return app.exec();
}
