/*
 * Each accessor returns a reference to a function-local static, built on its first call and shared
 * by all callers for the run.
 */
#include "client/records/programflags.h"

namespace mainwindow {

bool& SettingsLoading() {
    static bool v = false;
    return v;
}
qint16& NagWait() {
    static qint16 v = 0;
    return v;
}
bool& SkinApplied() {
    static bool v = false;
    return v;
}
QString& SkinSheet() {
    static QString v;
    return v;
}
qint16& LinkMode() {
    static qint16 v = 0;
    return v;
}
qint16& AppliedLinkMode() {
    static qint16 v = 0;
    return v;
}

}  // namespace mainwindow
