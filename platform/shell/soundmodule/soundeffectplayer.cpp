// The sound module: Qt Multimedia's player for short sounds.
#include <QSoundEffect>
#include <QUrl>

#include "platform/shell/soundplayer.h"

namespace {

class SoundEffectPlayer : public platform::shell::SoundPlayer {
public:
    explicit SoundEffectPlayer(platform::shell::SoundFinished finished)
        : finished_(std::move(finished)) {
        QObject::connect(&effect_, &QSoundEffect::statusChanged, [this] {
            if (!active_) return;
            if (effect_.status() == QSoundEffect::Ready && !effect_.isPlaying()) effect_.play();
            if (effect_.status() == QSoundEffect::Error) end(false);
        });
        QObject::connect(&effect_, &QSoundEffect::playingChanged, [this] {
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
        if (finished_) finished_(played);
    }
    platform::shell::SoundFinished finished_;
    QSoundEffect effect_;
    bool active_ = false;
};

}  // namespace

extern "C" Q_DECL_EXPORT platform::shell::SoundPlayer* orlimar_make_sound_player(
    platform::shell::SoundFinished finished) {
    return new SoundEffectPlayer(std::move(finished));
}
