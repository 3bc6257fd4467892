// What the reminders store and send is written the same under every desktop language: the
// booking's time the loaders write and the expiry test reads back, the template's <<Day>> and
// <<Time>>, a cancelled send's status row and the logs' time stamps.
#include <gtest/gtest.h>

#include <QLocale>

#include "client/appointments/loadercommon.h"
#include "client/messaging/FrmSendCancelMessage.h"
#include "client/messaging/clientlogs.h"
#include "client/reminders/FrmSMSReminder.h"
#include "client/reminders/reminderrun.h"
#include "platform/base/localmoment.h"

namespace {

// The desktop languages whose words and digits differ from English ones.
const char* const Desktops[] = {"C",     "en_US", "en_AU", "de_DE", "fr_FR", "tr_TR", "ja_JP",
                                "zh_CN", "he_IL", "ar_EG", "th_TH", "ko_KR", "fa_IR"};

class StoredForms : public ::testing::TestWithParam<const char*> {
protected:
    StoredForms() { QLocale::setDefault(QLocale(QString::fromLatin1(GetParam()))); }
    ~StoredForms() override { QLocale::setDefault(saved_); }

private:
    QLocale saved_;
};

TEST_P(StoredForms, BookingTimesAreWrittenInEnglishAndReadBackAsThatMoment) {
    const QDate friday(2026, 12, 18);
    for (const auto& [time, text] :
         {std::pair{QTime(9, 10), "9:10 AM"}, std::pair{QTime(0, 5), "12:05 AM"},
          std::pair{QTime(12, 0), "12:00 PM"}, std::pair{QTime(15, 45), "3:45 PM"}}) {
        const QString written = MExternaPrgmLinks::detail::TimeText(time);
        EXPECT_EQ(written, QLatin1String(text));
        // The run made late drops a booking only once it began, not at midnight.
        EXPECT_EQ(reminders::AppointmentStart(friday, written), platform::LocalMoment(friday, time))
            << written.toStdString();
        EXPECT_EQ(MExternaPrgmLinks::detail::ReadTimeOfDay(written), time);
    }
}

TEST_P(StoredForms, TheTemplatesDayAndTimeAreTheTemplatesWords) {
    const QDate friday(2026, 12, 18);
    reminders::ReminderRow row;
    row.time = MExternaPrgmLinks::detail::TimeText(QTime(14, 30));
    row.staff = QStringLiteral("Dr B");
    row.firstName = QStringLiteral("Ana");
    row.surname = QStringLiteral("Lee");
    const QString merged = reminders::MergeReminder(
        QStringLiteral("Hi <<Client Name>>, see <<Clinician>> on <<Day>> <<Date>> at <<Time>>"),
        ReminderMergeFields(), reminders::ReminderDateText(friday), row);
    EXPECT_EQ(merged, QStringLiteral("Hi Ana, see Dr B on Fri 18/12/26 at 2:30 PM"));
}

TEST_P(StoredForms, StatusRowsAndLogStampsAreWrittenInEnglish) {
    EXPECT_EQ(FrmSendCancelMessage::CancelledStatus(QDateTime(QDate(2024, 3, 5), QTime(14, 7))),
              QStringLiteral("Send Cancelled 5/Mar/2024 02:07 PM"));
    EXPECT_EQ(MSMS::LogTimeText(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9))),
              QStringLiteral("5-Mar-2024 14:07:09"));
}

INSTANTIATE_TEST_SUITE_P(Desktops, StoredForms, ::testing::ValuesIn(Desktops),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
