#include "platform/shell/sound.h"

#include <QApplication>
#include <QSoundEffect>
#include <QUrl>

namespace platform::shell {

void beep() { QApplication::beep(); }

namespace {

class SoundEffectOutput : public WaveOutput {
public:
    SoundEffectOutput() {
        connect(&effect_, &QSoundEffect::statusChanged, this, [this] {
            if (!active_) return;
            if (effect_.status() == QSoundEffect::Ready && !effect_.isPlaying()) effect_.play();
            if (effect_.status() == QSoundEffect::Error) end(false);
        });
        connect(&effect_, &QSoundEffect::playingChanged, this, [this] {
            if (active_ && !effect_.isPlaying() && effect_.status() == QSoundEffect::Ready)
                end(true);
        });
    }
    bool start(const QString& file) override {
        if (active_) return false;
        active_ = true;
        effect_.setSource(QUrl::fromLocalFile(file));
        if (effect_.status() == QSoundEffect::Ready) effect_.play();
        if (effect_.status() == QSoundEffect::Error) {
            active_ = false;
            return false;
        }
        return true;
    }
    bool isPlaying() const override { return active_; }

private:
    void end(bool played) {
        active_ = false;
        emit finished(played);
    }
    QSoundEffect effect_;
    bool active_ = false;
};

WaveOutputFactory& waveFactory() {
    static WaveOutputFactory f;
    return f;
}

}  // namespace

std::unique_ptr<WaveOutput> makeWaveOutput() { return std::make_unique<SoundEffectOutput>(); }

void setWaveOutputFactory(WaveOutputFactory f) { waveFactory() = std::move(f); }

std::unique_ptr<WaveOutput> createWaveOutput() {
    return waveFactory() ? waveFactory()() : makeWaveOutput();
}

}  // namespace platform::shell
