/*
 * Resolves an address to the absolute path of the loaded file holding it, through dladdr, or empty
 * when unknown.
 */
#include "platform/com/server.h"

#include <dlfcn.h>

#include <QFileInfo>

namespace platform::com {

QString modulePathOf(const void* address) {
    Dl_info info{};
    if (!dladdr(address, &info) || !info.dli_fname) return {};
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absoluteFilePath();
}

}  // namespace platform::com
