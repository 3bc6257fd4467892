// The sound module: Qt Multimedia's player for short sounds.
#include <QCoreApplication>
#include <QEventLoop>
#include <QSoundEffect>
#include <QTimer>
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
    // A sample still loading is loaded on Qt's loader thread, which reads the application's
    // library paths: a program that ended under it would free them while it reads. So the
    // player goes only once the load is over (or after a bound a local file never needs).
    ~SoundEffectPlayer() override {
        active_ = false;
        finished_ = nullptr;
        if (effect_.status() != QSoundEffect::Loading || !QCoreApplication::instance()) return;
        QEventLoop loaded;
        QObject::connect(&effect_, &QSoundEffect::statusChanged, &loaded, &QEventLoop::quit);
        QTimer::singleShot(LoadWaitMs, &loaded, &QEventLoop::quit);
        loaded.exec(QEventLoop::ExcludeUserInputEvents);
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
    static constexpr int LoadWaitMs = 5000;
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
