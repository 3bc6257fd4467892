// The wave player over the sound module, loaded by the first output made. Each test runs in a
// process of its own (cmake/alone_tests.txt), so each sees the module load for the first time.
#include "platform/shell/sound.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "platform/testsupport/mapped.h"

using namespace platform::shell;

namespace {

const QString Multimedia = QStringLiteral("libQt6Multimedia");

// A wave file of a tenth of a second of silence, 16-bit mono.
QString writeWave(const QTemporaryDir& dir) {
    const quint32 rate = 8000, samples = rate / 10, dataBytes = samples * 2;
    QByteArray w;
    auto u32 = [&](quint32 v) { w.append(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](quint16 v) { w.append(reinterpret_cast<const char*>(&v), 2); };
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN);
    w.append("RIFF");
    u32(36 + dataBytes);
    w.append("WAVEfmt ");
    u32(16);
    u16(1);  // PCM
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    w.append("data");
    u32(dataBytes);
    w.append(QByteArray(static_cast<qsizetype>(dataBytes), '\0'));
    const QString path = dir.filePath(QStringLiteral("reply.wav"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(w) != w.size()) return QString();
    return path;
}

TEST(SoundModule, IsLoadedOnlyWhenTheFirstOutputIsMade) {
    EXPECT_FALSE(testsupport::libraryMapped(Multimedia));
    QTemporaryDir dir;
    const QString wave = writeWave(dir);
    ASSERT_FALSE(wave.isEmpty());

    std::unique_ptr<WaveOutput> output = makeWaveOutput();
    EXPECT_TRUE(testsupport::libraryMapped(Multimedia));
    EXPECT_EQ(soundModuleError(), QString());
    EXPECT_FALSE(output->isPlaying());

    // Without a sound device (as here) the sound stays under way until the caller gives up on
    // it; so only its start is checked.
    ASSERT_TRUE(output->start(wave));
    EXPECT_TRUE(output->isPlaying());
    EXPECT_FALSE(output->start(wave));  // one sound at a time
}

TEST(SoundModule, AFileThatIsNoSoundIsNotPlayed) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("noise.wav"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a wave file at all");
    f.close();
    std::unique_ptr<WaveOutput> output = makeWaveOutput();
    QSignalSpy ended(output.get(), &WaveOutput::finished);
    if (output->start(path)) {
        ASSERT_TRUE(ended.count() > 0 || ended.wait(20000));
        EXPECT_FALSE(ended.first().first().toBool());
    }
    EXPECT_FALSE(output->isPlaying());
}

TEST(SoundModule, AMissingModuleIsReportedAndPlaysNothing) {
    setSoundModuleName(QStringLiteral("orlimar_sound_none_such"));
    QTemporaryDir dir;
    const QString wave = writeWave(dir);
    std::unique_ptr<WaveOutput> output = makeWaveOutput();
    QSignalSpy ended(output.get(), &WaveOutput::finished);
    EXPECT_FALSE(output->start(wave));
    EXPECT_FALSE(output->isPlaying());
    EXPECT_TRUE(ended.isEmpty());
    EXPECT_TRUE(
        soundModuleError().startsWith(QStringLiteral("The sound module could not be loaded: ")));
    EXPECT_TRUE(soundModuleError().contains(QStringLiteral("orlimar_sound_none_such")));
    EXPECT_FALSE(testsupport::libraryMapped(Multimedia));
}

}  // namespace
