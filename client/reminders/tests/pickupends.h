#pragma once
// What the tests of the ends of a message file's life share: an exchange folder of its own beside
// the working folder, a writer's pause of a second, a clock the test moves, and what waits told
// in boxes the script keeps.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <memory>

#include "client/reminders/pickupscan.h"
#include "client/reminders/tests/reminderpeer.h"

namespace pickupends {

using namespace remindertest;

class PickupEnds : public PeerTest {
protected:
    PickupEnds() : previousQuiet_(qgetenv("ORLIMAR_PICKUP_QUIET_MS")) {
        // A writer's pause of a second: a file left unended waits a minute.
        qputenv("ORLIMAR_PICKUP_QUIET_MS", "1000");
        exchange_ = folder.file(QStringLiteral("exchange"));
        QDir().mkpath(exchange_ + QStringLiteral("/Send"));
        setSetting("ExternalApp", "Folder", exchange_);
        platform::settings::DeleteSetting(App, QStringLiteral("ExternalApp"),
                                          QStringLiteral("SentFiles"));
        reminders::SetClock([this] { return now; });
        // Told in boxes that do not wait, which the script keeps.
        messaging::MainWindowLoaded() = true;
    }
    ~PickupEnds() override {
        messaging::MainWindowLoaded() = false;
        qputenv("ORLIMAR_PICKUP_QUIET_MS", previousQuiet_);
    }
    QString dropped(const QString& name) const {
        return exchange_ + QStringLiteral("/Send/") + name;
    }
    static void put(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    static void add(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Append));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    // The file as its writer left it `seconds` ago.
    static void leftFor(const QString& path, int seconds) {
        const timespec t{::time(nullptr) - seconds, 0};
        const timespec times[2] = {t, t};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    }
    static void ticks(int n) {
        for (int i = 0; i < n; ++i) reminders::ScanCsvPickupFolder();
    }
    // The pickup took the file out of its folder.
    static bool taken(const QString& path) { return !QFileInfo::exists(path); }
    // What the service took for the numbers of `phones`, in order, as "phone|text".
    QStringList receivedFor(const QStringList& phones) const {
        QStringList out;
        for (const auto& m : peer.messages())
            if (phones.contains(m.line.phone)) out << m.line.phone + u'|' + m.line.message;
        return out;
    }
    QStringList boxesWith(const QString& words) const {
        QStringList out;
        for (const QString& p : boxes.prompts())
            if (p.contains(words)) out << p;
        return out;
    }

    QByteArray previousQuiet_;
    QString exchange_;
    QDateTime now{QDate(2026, 12, 11), QTime(9, 0)};
};

}  // namespace pickupends
