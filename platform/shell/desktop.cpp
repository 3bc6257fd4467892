#include "platform/shell/desktop.h"

#include <QDesktopServices>
#include <QDir>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

namespace platform::shell {

bool openPath(const QString& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QDir(path).absolutePath()));
}

QString autostartFolder() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("autostart"));
}

QString applicationsFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
}

QString desktopFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
}

QString quoteExecArgument(const QString& argument) {
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool quote = argument.isEmpty();
    for (const QChar c : argument)
        if (reserved.contains(c)) quote = true;
    QString out;
    if (quote) out += u'"';
    for (const QChar c : argument) {
        if (quote && (c == u'"' || c == u'`' || c == u'$' || c == u'\\')) out += u'\\';
        out += c;
        if (c == u'%') out += u'%';  // a lone % would start a field code
    }
    if (quote) out += u'"';
    return out;
}

QString execValue(const QString& program, const QStringList& arguments) {
    QStringList parts{quoteExecArgument(program)};
    for (const QString& a : arguments) parts << quoteExecArgument(a);
    // The value is a string of the format as well: its own escapes come on top of the quoting.
    QString value;
    for (const QChar c : parts.join(u' ')) {
        if (c == u'\\')
            value += QStringLiteral("\\\\");
        else if (c == u'\n')
            value += QStringLiteral("\\n");
        else if (c == u'\t')
            value += QStringLiteral("\\t");
        else if (c == u'\r')
            value += QStringLiteral("\\r");
        else
            value += c;
    }
    return value;
}

namespace {
// A single-line string value of the format.
QString stringValue(const QString& text) {
    QString v = text;
    v.replace(u'\\', QStringLiteral("\\\\"));
    v.replace(u'\n', QStringLiteral("\\n"));
    v.replace(u'\r', QStringLiteral("\\r"));
    v.replace(u'\t', QStringLiteral("\\t"));
    return v;
}
}  // namespace

bool writeDesktopEntry(const QString& folder, const QString& fileName, const QString& name,
                       const QString& program, const QStringList& arguments, QString* error) {
    auto fail = [error](const QString& why) {
        if (error) *error = why;
        return false;
    };
    if (fileName.isEmpty() || fileName.contains(u'/') || fileName == QLatin1String(".") ||
        fileName == QLatin1String(".."))
        return fail(QStringLiteral("\"%1\" is not a plain file name").arg(fileName));
    if (!QDir().mkpath(folder)) return fail(QStringLiteral("cannot create %1").arg(folder));
    QSaveFile file(QDir(folder).filePath(fileName + QStringLiteral(".desktop")));
    if (!file.open(QIODevice::WriteOnly))
        return fail(QStringLiteral("cannot write %1: %2").arg(file.fileName(), file.errorString()));
    const QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=") +
                         stringValue(name) + QStringLiteral("\nExec=") +
                         execValue(program, arguments) + QStringLiteral("\nTerminal=false\n");
    file.write(text.toUtf8());
    if (!file.commit())
        return fail(QStringLiteral("cannot write %1: %2").arg(file.fileName(), file.errorString()));
    return true;
}

}  // namespace platform::shell
