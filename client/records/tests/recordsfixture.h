#pragma once
// Shared pieces of the record tests: a signed-in account and a forwarding uploader that record
// what the records ask of them, and a fixture with its own current folder and box script.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QFile>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "client/records/basGeneral.h"
#include "client/records/clsSentItem.h"
#include "client/records/forwardsettingsuploader.h"
#include "client/records/signedinaccount.h"
#include "platform/db/connection.h"
#include "platform/testsupport/datahome.h"
#include "platform/testsupport/heldlock.h"
#include "platform/testsupport/tempfolder.h"
#include "platform/ui/messagebox.h"

namespace recordstest {

class FixedAccount : public records::CurrentAccountSource {
public:
    QString acNoText = QStringLiteral("1234567");
    int subAcNo = 3;
    QString AcNoText() const override { return acNoText; }
    int SubAcNo() const override { return subAcNo; }
};

class RecordingUploader : public records::IForwardSettingsUploader {
public:
    struct Call {
        QString message;
        long type;
        bool showForm;
        int portPromote;
        int serverToUse;
    };
    std::vector<Call> calls;
    void AAASend(const QString& m, long t, bool s, int p, int v) override {
        calls.push_back({m, t, s, p, v});
    }
};

using testsupport::DataHomeIn;

// A temporary current folder holding the databases, the program log in it, the signed-in
// account installed, and every box answered from a script.
class RecordsTest : public ::testing::Test {
protected:
    RecordsTest() {
        basGeneral::SetProgramFolder(folder.path());
        records::setCurrentAccountSource(&account);
    }
    ~RecordsTest() override {
        records::setCurrentAccountSource(nullptr);
        basGeneral::SetProgramFolder(QString());
    }

    // The lines of the program log (empty when none was written).
    QStringList programLog() const {
        QFile f(basGeneral::ProgramLogPath());
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }

    // A connection of the test's own to a database of the folder.
    std::unique_ptr<platform::db::Connection> open(const QString& file, bool create = false) {
        auto cn = std::make_unique<platform::db::Connection>();
        cn->open(folder.file(file), create);
        return cn;
    }

    testsupport::TempCurrentFolder folder;
    FixedAccount account;
    platform::ui::MsgBoxScript boxes;
};

// A sent row with every field filled, as a batch journals it.
inline clsSentItem journalRow(int msgId,
                              const QString& message = QStringLiteral("See you at 9:15.")) {
    clsSentItem s;
    s.MsgID(msgId);
    s.DateSent(QDateTime(QDate(2024, 7, 1), QTime(8, 30)));
    s.ToPhone(QStringLiteral("0413%1").arg(msgId, 6, 10, QLatin1Char('0')));
    s.ToName(QStringLiteral("Sam Patient"));
    s.AccountNo(1234567);
    s.SubAccountNo(3);
    s.MessageSent(message);
    s.ContactID(msgId + 7);
    s.ExternalID(QStringLiteral("ext-%1").arg(msgId));
    return s;
}

// A raw handle of another program, holding SMSLog.MDB's write lock while it lives.
using testsupport::HeldLock;

// Text with every character the SQL layer must carry unchanged.
inline QString awkwardText() {
    return QStringLiteral("O'Brien's \"quote\"\r\nline two\ttab\nlf\rcr") + QChar(0) +
           QStringLiteral("nul ''");
}

}  // namespace recordstest
