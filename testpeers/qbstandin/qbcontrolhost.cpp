// A command-line host for the accounting-link controls: registers control libraries, creates a
// control by program id, puts properties, calls methods and prints what comes back. With
// --answer or --page the accounting program's stand-in answers in process.
//
//   qbcontrol-host [--register LIB]... [--answer FILE]... [--page FILE]... PROGID ACTION...
//   ACTION: Name=Value (put), ?Name (get), !Method or !Method:arg1|arg2 (call)
//   A --page file holds one found record a line: id, name and aggregate separated by tabs.
#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <cstdio>
#include <memory>

#include "platform/com/registry.h"
#include "testpeers/qbstandin/scriptedconnection.h"
#include "testpeers/qbstandin/scriptedsearch.h"

using namespace platform::com;

namespace {

// Prints the text to standard error and yields 1, so a caller can return it straight away as
// main's exit status.
int Fail(const QString& text) {
    std::fprintf(stderr, "%s\n", qPrintable(text));
    return 1;
}

// Leaves out untouched when the file cannot be opened; otherwise reads the whole file in one call.
bool ReadFile(const QString& path, QByteArray& out) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    out = f.readAll();
    return true;
}

// The code is shown as eight zero-padded hex digits (a code of 5 prints as "error 0x00000005"),
// followed by the description and help context that errorInfo() holds after the failed call.
QString Describe(HResult h) {
    return QStringLiteral("error 0x%1: %2 (help context %3)")
        .arg(static_cast<std::uint32_t>(h), 8, 16, QLatin1Char('0'))
        .arg(errorInfo().description)
        .arg(errorInfo().helpContext);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    qbstandin::Script script;
    qbstandin::SearchScript searches;
    bool standIn = false;
    // Options are taken only before the program id: the loop stops at the first argument not
    // starting with "--", and each option consumes the next argument as its value, so an option at
    // the end with no value fails.
    while (!args.isEmpty() && args.first().startsWith(QLatin1String("--"))) {
        const QString option = args.takeFirst();
        if (args.isEmpty()) return Fail(option + QStringLiteral(" needs a value"));
        const QString value = args.takeFirst();
        if (option == QLatin1String("--register")) {
            if (failed(registerServer(value)))
                return Fail(
                    QStringLiteral("Cannot register %1: %2").arg(value, errorInfo().description));
        } else if (option == QLatin1String("--answer") || option == QLatin1String("--page")) {
            QByteArray text;
            if (!ReadFile(value, text)) return Fail(QStringLiteral("Cannot read ") + value);
            standIn = true;
            // Each --answer file becomes one whole scripted answer, queued in command-line order;
            // the only other option reaching this branch is --page.
            if (option == QLatin1String("--answer")) {
                script.answers.push_back(text.toStdString());
                continue;
            }
            std::vector<qbstandin::Found> page;
            // Lines without exactly three tab-separated fields, such as the empty one after a
            // trailing newline, are skipped silently; a file with no valid line still adds an
            // empty page.
            for (const QByteArray& line : text.split('\n')) {
                const QList<QByteArray> parts = line.split('\t');
                if (parts.size() == 3)
                    page.push_back(
                        {parts[0].toStdString(), parts[1].toStdString(), parts[2].toStdString()});
            }
            searches.pages.push_back(page);
        } else {
            return Fail(QStringLiteral("Unknown option ") + option);
        }
    }
    if (args.isEmpty())
        return Fail(QStringLiteral("usage: qbcontrol-host [options] PROGID ACTION..."));
    // The factories are installed only when an --answer or --page was given, and before the
    // control is created; they capture script and searches by reference, and both live until main
    // returns.
    if (standIn) {
        acctlink::controls::SetConnectionFactory(
            [&script] { return std::make_unique<qbstandin::ScriptedConnection>(script); });
        acctlink::controls::SetSearchEngineFactory(
            [&searches] { return std::make_unique<qbstandin::ScriptedSearch>(searches); });
    }
    DispatchObject* raw = nullptr;
    HResult h = createObject(args.takeFirst(), nullptr, &raw);
    if (failed(h)) return Fail(errorInfo().description);
    // Owns the created object from here on, so it is deleted on every return path.
    std::unique_ptr<DispatchObject> control(raw);
    int status = 0;
    for (const QString& action : args) {
        Variant result;
        // Gets and calls share parsing: text after the first ":" is split on "|" into string
        // arguments, so "!Find:a|b" calls Find with "a" and "b", and a "?" action with ":" passes
        // arguments too.
        if (action.startsWith(u'?') || action.startsWith(u'!')) {
            QString name = action.mid(1);
            Args callArgs;
            const qsizetype colon = name.indexOf(u':');
            if (colon >= 0) {
                for (const QString& a : name.mid(colon + 1).split(u'|'))
                    callArgs.push_back(Variant(a));
                name = name.left(colon);
            }
            const DispId id = control->idOfName(name);
            h = control->invoke(id, action.startsWith(u'?') ? InvokeKind::Get : InvokeKind::Method,
                                callArgs, &result);
            // An empty result prints the name followed by nothing.
            if (succeeded(h)) {
                std::printf("%s: %s\n", qPrintable(name),
                            qPrintable(result.isEmpty() ? QString() : result.toString()));
                continue;
            }
        } else {
            const qsizetype eq = action.indexOf(u'=');
            // eq <= 0 rejects an action with no "=" and one starting with "=", which has no
            // property name; an empty value such as "Name=" is still put.
            if (eq <= 0) return Fail(QStringLiteral("Not an action: ") + action);
            Args value{Variant(action.mid(eq + 1))};
            h = control->invoke(control->idOfName(action.left(eq)), InvokeKind::Put, value,
                                nullptr);
            if (succeeded(h)) continue;
        }
        // A failed action is reported and the loop goes on with the next one; the exit status
        // becomes 2 if any action fails.
        std::printf("%s: %s\n", qPrintable(action), qPrintable(Describe(h)));
        status = 2;
    }
    // Every request the scripted connection received is listed after all actions, in the order
    // sent.
    for (const std::string& request : script.requests)
        std::printf("request: %s\n", request.c_str());
    return status;
}
