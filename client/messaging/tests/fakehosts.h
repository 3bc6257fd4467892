#pragma once
// A recording stand-in for the tray, installed for the life of a test.
#include <QString>
#include <vector>

#include "client/messaging/hosts.h"

namespace fakes {

class Tray : public messaging::TrayHost {
public:
    struct Balloon {
        int icon;
        QString prompt;
        QString title;
        int timeout;
    };
    Tray() { messaging::SetTrayHost(this); }
    ~Tray() override { messaging::SetTrayHost(nullptr); }
    void BalloonTipShow(int icon, const QString& prompt, const QString& title, int timeout) override {
        balloons.push_back({icon, prompt, title, timeout});
    }
    void StartFlashing() override { ++flashes; }
    std::vector<Balloon> balloons;
    int flashes = 0;
};

}  // namespace fakes
