// The reply sound over a wave output that plays for as long as the test says.
#include "client/shell/MSound.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTimer>

#include "platform/settings/settings.h"
#include "platform/shell/sound.h"
#include "platform/testsupport/tempfolder.h"

namespace {

// A sound device: a sound "plays" until finish() is called.
struct Device {
    QStringList started;
    platform::shell::WaveOutput* current = nullptr;
    bool refuse = false;
    void finish(bool played = true) {
        if (current) emit current->finished(played);
    }
};

class FakeOutput : public platform::shell::WaveOutput {
public:
    explicit FakeOutput(Device& d) : d_(d) {}
    ~FakeOutput() override {
        if (d_.current == this) d_.current = nullptr;
    }
    bool start(const QString& file) override {
        if (d_.refuse) return false;
        d_.started << file;
        d_.current = this;
        return true;
    }
    bool isPlaying() const override { return d_.current == this; }

private:
    Device& d_;
};

class SoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::shell::setWaveOutputFactory(
            [this] { return std::make_unique<FakeOutput>(device); });
        MSound::InstallSoundPlayer();
        MSound::SetBeeper([this] { ++beeps; });
        QFile wav(folder.file("MessageIn.wav"));  // found for ".\MessageIn.Wav" in any case
        wav.open(QIODevice::WriteOnly);
        wav.write("RIFF");
    }
    void TearDown() override {
        platform::shell::setWaveOutputFactory({});
        MSound::SetWavePlayer({});
        MSound::SetBeeper({});
    }
    void setSound(const QString& value) {
        platform::settings::SaveSetting("SMSOrlimar", "SMS", "MInSound", value);
    }
    testsupport::TempCurrentFolder folder;
    Device device;
    int beeps = 0;
    // The context of the test's timers: one a case left unfired (nothing played, so no wait ran)
    // goes with the test instead of firing on a later test's freed fixture.
    QObject timers;
};

TEST_F(SoundTest, ReplySoundTable) {
    struct Case {
        QString setting;
        int beeps;
        int played;
    };
    const std::vector<Case> cases = {
        {"BEEP", 1, 0},
        {"Beep", 1, 0},
        {"beep", 1, 0},
        {"", 0, 0},
        {".\\MessageIn.Wav", 0, 1},
        {".\\Missing.wav", 0, 0},
    };
    for (const Case& c : cases) {
        beeps = 0;
        device.started.clear();
        setSound(c.setting);
        QTimer::singleShot(0, &timers, [this] { device.finish(); });
        MSound::PlayReplySound();
        EXPECT_EQ(beeps, c.beeps) << c.setting.toStdString();
        EXPECT_EQ(device.started.size(), c.played) << c.setting.toStdString();
    }
}

TEST_F(SoundTest, PlayWaveReturnsWhenTheSoundHasEndedAndSaysWhetherItPlayed) {
    bool endedBeforeReturn = false;
    QTimer::singleShot(20, &timers, [&] {
        device.finish(true);
        endedBeforeReturn = true;
    });
    EXPECT_TRUE(MSound::PlayWave(".\\MessageIn.Wav"));
    EXPECT_TRUE(endedBeforeReturn);
    QTimer::singleShot(0, &timers, [&] { device.finish(false); });
    EXPECT_FALSE(MSound::PlayWave(".\\MessageIn.Wav"));
    device.refuse = true;
    EXPECT_FALSE(MSound::PlayWave(".\\MessageIn.Wav"));
    EXPECT_FALSE(MSound::PlayWave(".\\Missing.wav"));
    EXPECT_FALSE(MSound::PlayWave(""));
}

TEST_F(SoundTest, ASecondSoundWhileOneIsPlayingIsSkipped) {
    setSound(".\\MessageIn.Wav");
    bool secondResult = true;
    QTimer::singleShot(0, &timers, [&] {
        // A collection that ends while the first sound still plays.
        secondResult = MSound::PlayWave(".\\MessageIn.Wav");
        MSound::PlayReplySound();
        device.finish();
    });
    MSound::PlayReplySound();
    EXPECT_FALSE(secondResult);
    EXPECT_EQ(device.started.size(), 1);
    // Once it has ended, the next one plays.
    QTimer::singleShot(0, &timers, [&] { device.finish(); });
    EXPECT_TRUE(MSound::PlayWave(".\\MessageIn.Wav"));
    EXPECT_EQ(device.started.size(), 2);
}

}  // namespace
