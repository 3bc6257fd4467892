// orlimar-regsvr: enters component libraries in the user's class registry, or removes them
// with -u, as an installer does before their classes can be made by program id.
//
//   orlimar-regsvr [-u] LIBRARY...
#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

#include "platform/com/registry.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const bool remove = !args.isEmpty() && args.first() == QLatin1String("-u");
    if (remove) args.removeFirst();
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: orlimar-regsvr [-u] LIBRARY...\n");
        return 2;
    }
    int code = 0;
    for (const QString& library : args) {
        const platform::com::HResult h = remove ? platform::com::unregisterServer(library)
                                                : platform::com::registerServer(library);
        if (platform::com::failed(h)) {
            std::fprintf(stderr, "%s: error 0x%08x: %s\n", qPrintable(library),
                         static_cast<unsigned>(h),
                         qPrintable(platform::com::errorInfo().description));
            code = 1;
        } else {
            std::printf("%s %s\n", remove ? "Unregistered" : "Registered", qPrintable(library));
        }
    }
    return code;
}
