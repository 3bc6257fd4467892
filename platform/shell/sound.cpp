/*
 * Loads the sound module with QLibrary when a player is first needed and wraps its player in a
 * WaveOutput. soundModule() searches the folders once and keeps the outcome for the life of the
 * process: either the entry point or the joined load errors. ModuleOutput asks it for a player
 * when made, and soundModuleError() asks it for the message. createWaveOutput() returns the set
 * factory's output, or a ModuleOutput when no factory is set.
 */
#include "platform/shell/sound.h"

#include <QApplication>
#include <QDir>
#include <QLibrary>
#include <QStringList>
#include <QtDebug>

#include "platform/shell/soundplayer.h"

namespace platform::shell {

void beep() { QApplication::beep(); }

namespace {

// A function-local static, so the name can be changed before the first search; once soundModule()
// has run, the cached result no longer reads it.
QString& moduleName() {
    static QString name = QStringLiteral("orlimar_sound");
    return name;
}

// The module is looked for beside the program, then in the program's library folder as
// installed, then where the build put it.
OrlimarMakeSoundPlayer soundModule(QString* error) {
    struct Loaded {
        OrlimarMakeSoundPlayer make = nullptr;
        QString error;
    };
    // Runs only on the first call, under C++'s thread-safe static initialisation; every later call
    // gets the same result.
    static const Loaded loaded = [] {
        Loaded l;
        const QString app = QCoreApplication::applicationDirPath();
        const QStringList folders = {app, app + QStringLiteral("/../lib/smsorlimar"),
                                     QStringLiteral(ORLIMAR_SOUND_BUILD_DIR)};
        QStringList failures;
        for (const QString& folder : folders) {
            QLibrary lib(QDir(folder).filePath(moduleName()));
            // Keeps the library mapped after this QLibrary object is destroyed at the end of the
            // loop pass, so the resolved function stays callable.
            lib.setLoadHints(QLibrary::PreventUnloadHint);
            if (!lib.load()) {
                failures << lib.errorString();
                continue;
            }
            l.make = reinterpret_cast<OrlimarMakeSoundPlayer>(lib.resolve(ORLIMAR_SOUND_ENTRY));
            if (l.make) return l;
            failures << lib.errorString();
            lib.unload();
        }
        // Reached only when no folder yielded the entry point; with all three missing, the message
        // holds three reasons joined by "; ".
        l.error = QStringLiteral("The sound module could not be loaded: %1")
                      .arg(failures.join(QStringLiteral("; ")));
        qWarning().noquote() << l.error;
        return l;
    }();
    if (error) *error = loaded.error;
    return loaded.make;
}

// Plays through the sound module, loaded when the first output is made.
class ModuleOutput : public WaveOutput {
public:
    // Without the module player_ stays empty, so finished is never emitted.
    ModuleOutput() {
        if (OrlimarMakeSoundPlayer make = soundModule(nullptr))
            player_.reset(make([this](bool played) { emit finished(played); }));
    }
    bool start(const QString& file) override {
        if (!player_) {
            QString error;
            soundModule(&error);
            qWarning().noquote() << error;
            return false;
        }
        return player_->start(file);
    }
    bool isPlaying() const override { return player_ && player_->isPlaying(); }

private:
    std::unique_ptr<SoundPlayer> player_;
};

WaveOutputFactory& waveFactory() {
    static WaveOutputFactory f;
    return f;
}

}  // namespace

std::unique_ptr<WaveOutput> makeWaveOutput() { return std::make_unique<ModuleOutput>(); }

QString soundModuleError() {
    QString error;
    soundModule(&error);
    return error;
}

void setSoundModuleName(const QString& name) { moduleName() = name; }

void setWaveOutputFactory(WaveOutputFactory f) { waveFactory() = std::move(f); }

std::unique_ptr<WaveOutput> createWaveOutput() {
    // An empty factory, the default, falls back to the module output.
    return waveFactory() ? waveFactory()() : makeWaveOutput();
}

}  // namespace platform::shell
