/*
 * Opens paths with the desktop's opener and writes .desktop launcher entries into the user's
 * folders. openPath starts xdg-open in a process that deletes itself when done, and reports the
 * outcome through a callback that is skipped once the context object is gone. writeDesktopEntry
 * builds the entry from stringValue for the name and execValue for the command line; execValue
 * quotes each argument with quoteExecArgument and then escapes the joined line as a string value.
 * QSaveFile writes the entry so a failed write leaves any earlier file in place.
 */
#include "platform/shell/desktop.h"

#include <QDir>
#include <QPointer>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

namespace platform::shell {

void openPath(const QString& path, QObject* context, std::function<void(bool opened)> done) {
    const QPointer<QObject> guard(context);
    // Reports only while the context object lives and a callback was given.
    auto tell = [guard, done = std::move(done)](bool opened) {
        if (guard && done) done(opened);
    };
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) {
        // Queued on the context, so done runs later from the event loop, never from inside
        // openPath.
        QMetaObject::invokeMethod(
            context, [tell] { tell(false); }, Qt::QueuedConnection);
        return;
    }
    auto* process = new QProcess;
    process->setProgram(opener);
    // Relative paths resolve against the current folder before becoming a file URL.
    process->setArguments({QUrl::fromLocalFile(QDir(path).absolutePath()).toString()});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // The process outlives the window that asked: it ends with the opener, not with `context`.
    QObject::connect(process, &QProcess::finished, process,
                     [process, tell](int code, QProcess::ExitStatus status) {
                         // Opened only on a normal exit with code 0; a crash or a nonzero code
                         // reports false.
                         tell(status == QProcess::NormalExit && code == 0);
                         process->deleteLater();
                     });
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, tell](QProcess::ProcessError error) {
                         // After other errors, such as a crash, finished still follows and
                         // reports; answering here too would report twice.
                         if (error != QProcess::FailedToStart) return;
                         tell(false);
                         process->deleteLater();
                     });
    process->start();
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
    // Quoting is needed for an empty argument or one holding any reserved character.
    bool quote = argument.isEmpty();
    for (const QChar c : argument)
        if (reserved.contains(c)) quote = true;
    QString out;
    if (quote) out += u'"';
    for (const QChar c : argument) {
        // Inside quotes '"', '`', '$' and '\' take a backslash, so "a b" becomes "\"a b\"", while
        // "50%" stays unquoted as "50%%".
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
    // Example: C:\x y is quoted as "C:\\x y", then each backslash doubles again, giving "C:\\\\x
    // y"; a newline inside the quotes becomes \n here.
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
    // Backslashes are escaped first, so those added for \n, \r and \t below are not doubled.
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
    // Rejects names that could leave the folder or name the folder itself.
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
    // A failed write makes commit fail, which then leaves the target file untouched.
    file.write(text.toUtf8());
    if (!file.commit())
        return fail(QStringLiteral("cannot write %1: %2").arg(file.fileName(), file.errorString()));
    return true;
}

}  // namespace platform::shell
