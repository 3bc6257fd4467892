// The program's day under the desktop language and time zone this program was started in
// (CTest starts it under several, from C to Thai, and in zones far from the service's): what
// it stores and sends is the same under each, and only windows follow the desktop.
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimeZone>
#include <map>

#include "client/appointments/MExternaPrgmLinks.h"
#include "client/appointments/loadercommon.h"
#include "client/messaging/clientlogs.h"
#include "client/messaging/sentitems.h"
#include "client/records/basGeneral.h"
#include "client/records/datetext.h"
#include "client/records/clsReply.h"
#include "client/records/keptoutbox.h"
#include "client/reminders/FrmAppointmentList.h"
#include "client/reminders/FrmSMSPickup.h"
#include "client/reminders/FrmSMSReminder.h"
#include "client/reminders/clock.h"
#include "client/reminders/pickuprun.h"
#include "client/reminders/reminderrun.h"
#include "client/reminders/tests/reminderpeer.h"
#include "mycontrols/moneyctrlm.h"
#include "mycontrols/tests/host.h"
#include "platform/base/localmoment.h"
#include "platform/db/tests/dbtestfiles.h"
#include "platform/testsupport/odbcsources.h"
#include "testpeers/smsservice/protocol.h"

namespace {

using namespace remindertest;
using reminders::AptSource;

class ProgramDay : public PeerTest {
protected:
    ProgramDay() {
        saved_ = MSMS::CurrentAccount();
        MSMS::CurrentAccount() = signedIn;
    }
    ~ProgramDay() override { MSMS::CurrentAccount() = saved_; }

    // A message file dropped in the pickup folder, sent unattended (SilentSend1.csv) or shown
    // for review and sent (Send1.csv): each message's schedule field as the service took it,
    // and what the user was told. False when the review window did not open.
    struct FileSent {
        std::map<QString, QString> schedules;  // message text -> schedule field
        QString told;
    };
    bool sendFile(const QByteArray& bytes, bool reviewed, FileSent& sent) {
        const QString name =
            reviewed ? QStringLiteral("Send1.csv") : QStringLiteral("SilentSend1.csv");
        QFile f(folder.file(QStringLiteral("Send/") + name));
        if (!f.open(QIODevice::WriteOnly)) return false;
        f.write(bytes);
        f.close();
        const qsizetype before = peer.messages().size();
        boxes.clear();
        reminders::ScanCsvPickupFolder();
        if (reviewed) {
            FrmSMSPickup* review = nullptr;
            for (QWidget* top : platform::ui::Forms::loaded())
                if (auto* p = qobject_cast<FrmSMSPickup*>(top)) review = p;
            if (!review) {
                sent.told = boxes.prompts().join(u'\n');
                return false;
            }
            review->Command7->click();
        }
        if (!SendsAtRest()) return false;
        for (qsizetype m = before; m < peer.messages().size(); ++m)
            sent.schedules[peer.messages()[m].line.message] = peer.messages()[m].line.schedule;
        sent.told = boxes.prompts().join(u'\n');
        platform::ui::Forms::unloadAll();
        return true;
    }

private:
    MSMS::CurrentAccountValues saved_;
};

// The desktop this program runs under, for the failure messages.
std::string desktop() {
    return (QLocale().name() + u' ' + QString::fromUtf8(QTimeZone::systemTimeZoneId()))
        .toStdString();
}

// A run made late at 11:00 for the day's bookings from 9:10 reminds those still to come, with
// the template's own words.
TEST_F(ProgramDay, RemindersMadeLateGoInTheTemplatesWordsToBookingsStillToCome) {
    SCOPED_TRACE(desktop());
    const QDate friday(2026, 12, 18);
    reminders::SetClock([friday] { return platform::LocalMoment(friday, QTime(11, 0)); });
    const std::vector<QTime> times{QTime(9, 10), QTime(10, 55), QTime(11, 5),
                                   QTime(12, 0), QTime(14, 45), QTime(16, 30)};
    reminders::SetAptLoader(AptSource::Thrane, [&](const QDate& d, AptDayArray& apts, bool, int) {
        AptDayArray filled(apts.layout());
        if (d == friday)
            for (std::size_t i = 0; i < times.size(); ++i)
                filled.appendRow({MExternaPrgmLinks::detail::TimeText(times[i]),
                                  QStringLiteral("Pat%1 Lee").arg(i), QStringLiteral("Dr B"),
                                  QStringLiteral("04122000%1").arg(i, 2, 10, QLatin1Char('0'))});
        return apts.takeRowsFrom(filled);
    });
    addTemplate(QStringLiteral("Front_Desk"), QStringLiteral("Standard"),
                QStringLiteral("Your visit: <<Day>> <<Date>> at <<Time>> with <<Clinician>>"));
    FrmThrane7::AAAAutoReminders(friday, false, QDateTime(), friday);
    ASSERT_TRUE(waitForMessages(4)) << boxes.prompts().join(u'\n').toStdString();
    // The run is finished once every message of it went and was logged: none can follow.
    ASSERT_TRUE(platform::waitUntil(
        [] { return records::KeptOutbox::Unfinished(reminders::ReminderRunKind).isEmpty(); },
        30000));
    const QStringList expected{
        QStringLiteral("Your visit: Fri 18/12/26 at 11:05 AM with Dr B"),
        QStringLiteral("Your visit: Fri 18/12/26 at 12:00 PM with Dr B"),
        QStringLiteral("Your visit: Fri 18/12/26 at 2:45 PM with Dr B"),
        QStringLiteral("Your visit: Fri 18/12/26 at 4:30 PM with Dr B"),
    };
    QStringList sent;
    for (const auto& m : peer.messages()) sent << m.line.message;
    EXPECT_EQ(sent, expected);
    EXPECT_EQ(SentItemRows({QStringLiteral("MessageSent")}), expected);
}

// Moments as a program on this desktop writes them into a message file's When To Send: in the
// desktop's short form, with a four-digit year, in ISO, and on a Thai desktop with the Buddhist
// year as well; and as programs on other desktops write them. Each message goes at that moment;
// one in another desktop's form may instead be named by its text, but never goes at another.
struct WrittenMoment {
    QString form;
    QString text;
    QDateTime moment;
    bool own = true;  // this desktop's form
};

std::vector<WrittenMoment> WrittenMoments() {
    const QLocale here;
    QString fourDigits = here.dateTimeFormat(QLocale::ShortFormat);
    if (!fourDigits.contains(QLatin1String("yyyy")))
        fourDigits.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    std::vector<WrittenMoment> out;
    for (const QDateTime& at : {platform::LocalMoment(QDate(2026, 12, 18), QTime(14, 30)),
                                platform::LocalMoment(QDate(2027, 1, 4), QTime(9, 5))}) {
        const auto add = [&](const char* form, const QString& text, bool own = true) {
            out.push_back({QLatin1String(form), text, at, own});
        };
        add("the desktop's short form", here.toString(at, QLocale::ShortFormat));
        add("the desktop's form with a four-digit year", here.toString(at, fourDigits));
        add("ISO", at.toString(QStringLiteral("yyyy-MM-dd HH:mm")));
        // A Thai desktop's programs write the Buddhist year, 543 years ahead of the Gregorian.
        if (here.language() == QLocale::Thai) {
            const int buddhist = at.date().year() + 543;
            QString full = fourDigits, twoDigits = here.dateTimeFormat(QLocale::ShortFormat);
            full.replace(QLatin1String("yyyy"), QStringLiteral("'%1'").arg(buddhist));
            twoDigits.replace(QLatin1String("yy"),
                              QStringLiteral("'%1'").arg(buddhist % 100, 2, 10, QLatin1Char('0')));
            add("the Buddhist year", here.toString(at, full));
            add("the Buddhist year in two digits", here.toString(at, twoDigits));
        }
        // Other desktops' digits: Arabic-Indic with its direction marks and its word for the
        // afternoon, and the full-width digits of East Asian input.
        const QLocale arabic(QLocale::Arabic, QLocale::Egypt);
        if (here.language() != QLocale::Arabic)
            add("an Arabic desktop's short form", arabic.toString(at, QLocale::ShortFormat), false);
        QString fullWidth = at.toString(QStringLiteral("yyyy/MM/dd HH:mm"));
        for (QChar& c : fullWidth)
            if (c.isDigit()) c = QChar(0xFF10 + c.digitValue());
        add("full-width digits", fullWidth, false);
    }
    return out;
}

// A message file, sent unattended or reviewed and sent: each record goes at the moment its
// writer gave, as the service's schedule field says.
TEST_F(ProgramDay, AMessageFilesTimesWrittenAsTheDesktopWritesThemGoAtThatMoment) {
    SCOPED_TRACE(desktop());
    platform::settings::SaveSetting(App, QStringLiteral("ExternalApp"), QStringLiteral("Folder"),
                                    folder.path());
    reminders::SetClock([] { return platform::LocalMoment(QDate(2026, 12, 11), QTime(9, 0)); });
    QDir().mkpath(folder.file(QStringLiteral("Send")));
    const std::vector<WrittenMoment> table = WrittenMoments();
    for (const bool reviewed : {false, true}) {
        SCOPED_TRACE(reviewed ? "reviewed" : "unattended");
        QByteArray bytes;
        for (std::size_t i = 0; i < table.size(); ++i)
            bytes += QStringLiteral("M%1,0412345678,Pat,\"%2\",R%1\r\n")
                         .arg(i)
                         .arg(table[i].text)
                         .toUtf8();
        FileSent sent;
        ASSERT_TRUE(sendFile(bytes, reviewed, sent)) << sent.told.toStdString();
        const std::map<QString, QString>& schedules = sent.schedules;
        const QString& told = sent.told;
        for (std::size_t i = 0; i < table.size(); ++i) {
            const WrittenMoment& row = table[i];
            SCOPED_TRACE((row.form + QStringLiteral(": \"") + row.text + u'"').toStdString());
            const auto got = schedules.find(QStringLiteral("R%1").arg(i));
            if (got == schedules.end()) {
                if (row.own || !told.contains(row.text))
                    ADD_FAILURE() << "not sent; told: " << told.toStdString();
                continue;
            }
            EXPECT_EQ(got->second.left(12), row.moment.toString(QStringLiteral("ddMMyyyyHHmm")));
        }
    }
}

// A message file written by a program on another desktop, read on this one: its dates' digits
// are read in the order their writer put day and month in, as the file itself shows it (a day
// above 12 in one of its dates, the script of its digits). A file whose dates are written both
// ways names the date that could be either day rather than sending it on one of them.
TEST_F(ProgramDay, AFileWrittenOnAnotherDesktopIsReadInItsWritersOrderOfDayAndMonth) {
    SCOPED_TRACE(desktop());
    platform::settings::SaveSetting(App, QStringLiteral("ExternalApp"), QStringLiteral("Folder"),
                                    folder.path());
    reminders::SetClock([] { return platform::LocalMoment(QDate(2026, 12, 11), QTime(9, 0)); });
    QDir().mkpath(folder.file(QStringLiteral("Send")));
    // 4 January reads as 1 April month first; 18 December only one way.
    const QDateTime inDoubt = platform::LocalMoment(QDate(2027, 1, 4), QTime(9, 5));
    const QDateTime plain = platform::LocalMoment(QDate(2026, 12, 18), QTime(14, 30));
    const auto written = [](const QLocale& writer, const QDateTime& at) {
        return writer.toString(at.date(), QLocale::ShortFormat) + u' ' +
               writer.toString(at.time(), QStringLiteral("HH:mm"));
    };
    struct Record {
        QString text;
        QDateTime moment;  // invalid: to be named, not sent
    };
    struct File {
        QString writer;
        std::vector<Record> records;
    };
    std::vector<File> files;
    const bool hereMonthFirst = records::LocaleWritesMonthFirst();
    for (const QLocale& writer :
         {QLocale(QLocale::Arabic, QLocale::Egypt), QLocale(QLocale::Bengali, QLocale::Bangladesh),
          QLocale(QLocale::English, QLocale::UnitedStates),
          QLocale(QLocale::English, QLocale::UnitedKingdom),
          QLocale(QLocale::German, QLocale::Germany)}) {
        // With a date that shows the order.
        files.push_back({writer.name() + QStringLiteral(" with a day above 12"),
                         {{written(writer, inDoubt), inDoubt}, {written(writer, plain), plain}}});
        // Alone, the date in doubt is read in its digits' script's order, or where they tell
        // nothing, as the regional settings write dates: that is this desktop's reading of it.
        const QString f = writer.dateFormat(QLocale::ShortFormat);
        const bool writerMonthFirst = f.indexOf(u'M') < f.indexOf(u'd');
        if (writer.zeroDigit() != u"0" || writerMonthFirst == hereMonthFirst)
            files.push_back({writer.name() + QStringLiteral(" alone"),
                             {{written(writer, inDoubt), inDoubt}}});
    }
    const QLocale us(QLocale::English, QLocale::UnitedStates),
        uk(QLocale::English, QLocale::UnitedKingdom);
    files.push_back({QStringLiteral("both ways"),
                     {{written(us, plain), plain},
                      {written(uk, plain), plain},
                      {written(uk, inDoubt), QDateTime()}}});

    int n = 0;
    for (const File& file : files) {
        for (const bool reviewed : {false, true}) {
            SCOPED_TRACE((file.writer + (reviewed ? QStringLiteral(", reviewed")
                                                  : QStringLiteral(", unattended")))
                             .toStdString());
            QByteArray bytes;
            std::vector<QString> marks;
            for (const Record& r : file.records) {
                marks.push_back(QStringLiteral("D%1").arg(++n));
                bytes += QStringLiteral("M%1,0412345678,Pat,\"%2\",%1\r\n")
                             .arg(marks.back(), r.text)
                             .toUtf8();
            }
            FileSent sent;
            ASSERT_TRUE(sendFile(bytes, reviewed, sent)) << sent.told.toStdString();
            const std::map<QString, QString>& schedules = sent.schedules;
            const QString& told = sent.told;
            for (std::size_t i = 0; i < file.records.size(); ++i) {
                const Record& r = file.records[i];
                SCOPED_TRACE((u'"' + r.text + u'"').toStdString());
                const auto got = schedules.find(marks[i]);
                if (!r.moment.isValid()) {
                    EXPECT_EQ(got, schedules.end()) << "sent for " << got->second.toStdString();
                    EXPECT_TRUE(told.contains(r.text)) << told.toStdString();
                    continue;
                }
                ASSERT_NE(got, schedules.end()) << "not sent; told: " << told.toStdString();
                EXPECT_EQ(got->second.left(12), r.moment.toString(QStringLiteral("ddMMyyyyHHmm")));
            }
        }
    }
}

// The practice's database hands the day's booking times as text: as its server writes them, and
// as a program on this desktop or another writes them. Each patient is reminded of the booking's
// time in the template's words, or the booking is listed without a time; never at another time.
TEST_F(ProgramDay, BookingTimesAsTheDatabaseWritesThemAreRemindedAsThatTime) {
    SCOPED_TRACE(desktop());
    const QDate day(2026, 12, 18);
    reminders::SetClock([day] { return platform::LocalMoment(day.addDays(-1), QTime(9, 0)); });
    struct Written {
        QString form, text;
        QTime time;
        bool own;
    };
    std::vector<Written> table;
    const QLocale here, arabic(QLocale::Arabic, QLocale::Egypt);
    for (const QTime t : {QTime(9, 5), QTime(14, 30)}) {
        const auto add = [&](const char* form, const QString& text, bool own = true) {
            table.push_back({QLatin1String(form), text, t, own});
        };
        add("the server's", t.toString(QStringLiteral("HH:mm:ss")));
        add("the server's on the 12-hour clock", t.toString(QStringLiteral("h:mmAP")));
        add("the desktop's short form", here.toString(t, QLocale::ShortFormat));
        add("the desktop's form with seconds", here.toString(t, QStringLiteral("HH:mm:ss")));
        add("an Arabic desktop's", arabic.toString(t, QLocale::ShortFormat),
            here.language() == QLocale::Arabic);
        QString fullWidth = t.toString(QStringLiteral("HH:mm"));
        for (QChar& c : fullWidth)
            if (c.isDigit()) c = QChar(0xFF10 + c.digitValue());
        add("full-width digits", fullWidth, false);
    }
    testsupport::TestOdbcSources odbc;
    const QString file = folder.file(QStringLiteral("monet.db"));
    dbtest::runSql(file,
                   "CREATE TABLE SMS_appointment (appointmentdate DATETIME, PatientName TEXT,"
                   " MobileNumber TEXT, Appt_Time TEXT, Cliniciian TEXT);");
    {
        platform::db::Connection cn;
        cn.open(file);
        for (std::size_t i = 0; i < table.size(); ++i)
            cn.execute(
                QStringLiteral("INSERT INTO SMS_appointment VALUES (?, ?, ?, ?, 'Dr B')"),
                {day.toString(QStringLiteral("yyyy-MM-dd 00:00:00")), QStringLiteral("R%1").arg(i),
                 QStringLiteral("04122000%1").arg(i, 2, 10, QLatin1Char('0')), table[i].text});
    }
    platform::settings::SaveSetting(App, QStringLiteral("Mt"), QStringLiteral("Kiv"),
                                    QStringLiteral("DRIVER={%1};Database=%2;")
                                        .arg(testsupport::TestOdbcSources::driverName(), file));
    MExternaPrgmLinks::SetMonetProcedure([](platform::db::Connection& conn, const QDate& d) {
        return conn.query(QStringLiteral("SELECT * FROM SMS_appointment WHERE appointmentdate = ?"),
                          {d});
    });
    reminders::SetDayPrompt([day] { return day; });
    FrmMonet::Open();
    auto* list = platform::ui::Forms::loadedOrNull<FrmMonet>();
    ASSERT_NE(list, nullptr) << boxes.prompts().join(u'\n').toStdString();
    list->Command1->click();
    auto* w = platform::ui::Forms::loadedOrNull<FrmSMSReminder>();
    ASSERT_NE(w, nullptr) << boxes.prompts().join(u'\n').toStdString();
    w->TxtTemplate->setPlainText(QStringLiteral("<<Client Name>> at <<Time>>"));
    w->Command8->click();
    w->Command7->click();
    ASSERT_TRUE(SendsAtRest());
    MExternaPrgmLinks::SetMonetProcedure({});
    std::map<QString, QString> reminded;
    for (const auto& m : peer.messages())
        reminded[m.line.message.section(u' ', 0, 0)] = m.line.message.section(u' ', 2);
    for (std::size_t i = 0; i < table.size(); ++i) {
        const Written& row = table[i];
        SCOPED_TRACE((row.form + QStringLiteral(": \"") + row.text + u'"').toStdString());
        const auto got = reminded.find(QStringLiteral("R%1").arg(i));
        ASSERT_NE(got, reminded.end()) << boxes.prompts().join(u'\n').toStdString() << " / "
                                       << received().join(u' ').toStdString();
        if (row.own || !got->second.isEmpty())
            EXPECT_EQ(got->second, row.time.toString(QStringLiteral("h:mm AP")));
    }
}

// An amount the host writes and one she types with her decimal key read as the same amount.
TEST_F(ProgramDay, AmountsReadAsTheyShow) {
    SCOPED_TRACE(desktop());
    const QString point = QLocale().decimalPoint();
    const bool keyed = point.size() == 1 && point[0].unicode() < 128;
    tesmoor::MoneyCtrlM written;
    written.setText(QStringLiteral("12.50"));
    EXPECT_EQ(written.CVal().units, 125000);
    EXPECT_EQ(written.Text(), QStringLiteral("12") + point + QStringLiteral("50"));
    tesmoor::MoneyCtrlM typed;
    testhost::focusIn(typed.Text1());
    QTest::keyClicks(typed.Text1(), QStringLiteral("12") + (keyed ? point : QStringLiteral(".")) +
                                        QStringLiteral("50"));
    testhost::focusOut(typed.Text1());
    EXPECT_EQ(typed.CVal().units, 125000);
    EXPECT_EQ(typed.Text1()->text(), written.Text1()->text());
}

// A reply the service dates by its clock is kept as the moment it came: one a minute old is not
// due for the unread-reply reminder yet, one eleven minutes old is.
TEST_F(ProgramDay, ARepliesTimeIsTheMomentItCame) {
    SCOPED_TRACE(desktop());
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const int minutesOld : {1, 11}) {
        testpeers::smsservice::Reply at;
        at.fromPhone = QStringLiteral("0412200001");
        at.fromName = QStringLiteral("Pat");
        at.repliedToMsgId = 905;
        at.received = now.addSecs(-60LL * minutesOld);
        at.text = QStringLiteral("yes");
        clsReply reply;
        reply.ServerReplyStr(testpeers::smsservice::replyAnswer(at));
        reply.SMSAcNo(Account);
        reply.SMSSubAcNo(SubAccount);
        reply.Save();
        clsReply kept;
        ASSERT_TRUE(kept.LoadRecord(reply.ReplyID()));
        const QDateTime minute = at.received.addSecs(-at.received.time().second());
        EXPECT_EQ(kept.DateRecieved().toUTC(), minute.addMSecs(-minute.time().msec()));
    }
    EXPECT_EQ(MSMS::CountUnreadRepliesBefore(10), 1);
}

// The logs' stamps are written in one form, whatever the desktop writes dates in.
TEST_F(ProgramDay, LogStampsAreWrittenInOneForm) {
    SCOPED_TRACE(desktop());
    basGeneral::SetProgramFolder(folder.path());
    basGeneral::WriteProgramLog(QStringLiteral("a day's note"), true);
    QFile log(basGeneral::ProgramLogPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString stamp = QString::fromUtf8(log.readLine()).section(u'\t', 0, 0);
    basGeneral::SetProgramFolder(QString());
    static const QRegularExpression form(
        QStringLiteral(R"(^\d{1,2}-(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)-\d{4} )"
                       R"(\d\d:\d\d:\d\d$)"));
    EXPECT_TRUE(form.match(stamp).hasMatch()) << stamp.toStdString();
    EXPECT_EQ(MSMS::LogTimeText(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9))),
              QStringLiteral("5-Mar-2024 14:07:09"));
}

}  // namespace
