/*
 * Reads the start switches out of one joined command-line text using plain substring tests, so
 * each switch counts wherever it appears in the text.
 */
#include "client/shell/startoptions.h"

namespace shell {

StartOptions ParseStartOptions(const QString& commandLine) {
    StartOptions o;
    o.skipSecondCopyTest = commandLine.contains(QLatin1String("ResetTrayIcon"));

    static const QLatin1String option("OPTION=");
    // For example, "/M OPTION=MONET /x" gives "MONET", and a line ending in "OPTION=" gives "".
    const qsizetype at = commandLine.indexOf(option);
    if (at < 0) {
        o.secondCopyCommand = QStringLiteral("Show");
    } else {
        const QString rest = commandLine.mid(at + option.size());
        const qsizetype blank = rest.indexOf(u' ');
        o.secondCopyCommand = blank < 0 ? rest : rest.left(blank);
    }

    // Only the switch tests below ignore case. The second copy's command above keeps the case it
    // was typed in.
    const QString upper = commandLine.toUpper();
    o.startInTray = upper.contains(QLatin1String("/M"));
    if (upper.contains(QLatin1String("OPTION=MONET")))
        o.view = StartView::Monet;
    else if (upper.contains(QLatin1String("OPTION=HEARAID")))
        o.view = StartView::HearAid;
    else if (upper.contains(QLatin1String("OPTION=SIMPLELIST")))
        o.view = StartView::SimpleList;
    return o;
}

QString CommandLineOf(const QStringList& arguments) { return arguments.join(u' '); }

}  // namespace shell
