// A copy of a program as far as its settings go, for the tests that kill one while it saves.
//   settings_copy save   saves rounds of kBatchKeys keys for ever, one round per turn of the
//                        event loop, and says "saving" once the first round is in the file
//   settings_copy start  reads the keys, saves one more and ends: 0 when every key holds the
//                        same round, 2 when the file mixes rounds or lost keys
#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <cstring>

#include "platform/settings/settings.h"
#include "platform/settings/tests/settingscopy.h"

namespace ps = platform::settings;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString product = QString::fromLatin1(settingscopy::kApp);
    const QString section = QString::fromLatin1(settingscopy::kSection);
    if (argc > 1 && std::strcmp(argv[1], "save") == 0) {
        int round = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            if (round == 1) {
                ps::settingsFilePath(product);  // which writes the first round out
                std::printf("saving\n");
                std::fflush(stdout);
            }
            ++round;
            for (int k = 0; k < settingscopy::kBatchKeys; ++k)
                ps::SaveSetting(product, section, settingscopy::key(k), QString::number(round));
        });
        tick.start(0);
        return QCoreApplication::exec();
    }
    QString first;
    bool whole = true;
    for (int k = 0; k < settingscopy::kBatchKeys; ++k) {
        const QString value = ps::GetSetting(product, section, settingscopy::key(k));
        if (k == 0) first = value;
        whole = whole && !value.isEmpty() && value == first;
    }
    ps::SaveSetting(product, section, QStringLiteral("Started"), QStringLiteral("yes"));
    return whole ? 0 : 2;
}
