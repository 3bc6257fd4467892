#pragma once
// The account-request tests: the service peer of requestpeer.h, a main window that also keeps
// the balances and settings reloads it is asked for, and ServiceContacted cleared.
#include <QStringList>

#include "client/messaging/FrmSendMyDetails.h"
#include "client/records/clsSentItem.h"
#include "requestpeer.h"

namespace accounttest {

struct AccountMainWindow : requesttest::RecordingMainWindow {
    QStringList balances;
    int reloads = 0;
    void AADoUpdateBalance(const QString& s) override { balances << s; }
    void AAAReloadSettingsTrigger() override { ++reloads; }
};

class AccountRequestTest : public requesttest::PeerTest {
protected:
    AccountRequestTest() {
        mainWindow = &window;
        hosts.mainWindowLoaded = true;
        messaging::ServiceContacted() = false;
    }
    ~AccountRequestTest() override {
        // The base unloads the windows; they must find a main window that still exists.
        mainWindow = &main;
        messaging::ServiceContacted() = false;
    }

    // The requests of one code that reached the service, with the slot and port they came on.
    QList<testpeers::smsservice::Request> requestsOf(int code) const {
        QList<testpeers::smsservice::Request> out;
        for (const auto& r : peer.requests())
            if (testpeers::smsservice::requestCode(r.text) == code) out << r;
        return out;
    }

    // A sent row of the message id; returns its key.
    qint32 sentRow(qint32 msgId) {
        clsSentItem item;
        item.MsgID(msgId);
        item.ToPhone(QStringLiteral("0412000%1").arg(msgId));
        item.ToName(QStringLiteral("Name"));
        item.MessageSent(QStringLiteral("Hello"));
        item.DateSent(QDateTime::currentDateTime());
        item.Save();
        return rows(QStringLiteral("SentSMSMessage"), {QStringLiteral("SentItemRecordNo")},
                    QStringLiteral("SentItemRecordNo"))
            .last()
            .toInt();
    }

    AccountMainWindow window;
};

}  // namespace accounttest
