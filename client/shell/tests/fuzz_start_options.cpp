// libFuzzer target: any command line gives start options the start-up can act on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "client/shell/startoptions.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString line =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const shell::StartOptions o = shell::ParseStartOptions(line);
    // The command handed over is a blank-free piece of the line.
    if (o.secondCopyCommand.contains(u' ')) std::abort();
    if (!line.contains(QLatin1String("OPTION=")) && o.secondCopyCommand != QLatin1String("Show"))
        std::abort();
    if (line.contains(QLatin1String("OPTION=")) && !line.contains(o.secondCopyCommand))
        std::abort();
    if (o.skipSecondCopyTest != line.contains(QLatin1String("ResetTrayIcon"))) std::abort();
    return 0;
}
