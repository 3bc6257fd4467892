/*
 * Sends text lines or a window rendered as it shows on screen to the default printer, or to a PDF
 * file when one was named, telling the user when neither can start. Printer() hands out the
 * printer in use: a function-local SystemPrinter unless setPrinter stored another, which stays
 * owned by its caller.
 */
#include "groupimport/printout.h"

#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QWidget>

#include "platform/ui/messagebox.h"

namespace sheaflow {

namespace {

// Not owned; null means Printer() returns its static SystemPrinter.
IPrinter* installed = nullptr;

// A printer ready to take a document, or false after telling the user there is none.
bool prepare(QPrinter& printer, const QString& pdfFile) {
    // A PDF file needs no printer, so the default-printer check applies only to real printing.
    if (!pdfFile.isEmpty()) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdfFile);
        return true;
    }
    if (QPrinterInfo::defaultPrinter().isNull()) {
        platform::ui::MsgBox(QStringLiteral("No printer is set up on this computer."),
                             platform::ui::Exclamation);
        return false;
    }
    return true;
}

// Returns false so a caller can tell the user and return in one statement.
bool cannotPrint() {
    platform::ui::MsgBox(QStringLiteral("The printer could not be started."),
                         platform::ui::Exclamation);
    return false;
}

}  // namespace

bool SystemPrinter::printLines(const QStringList& lines, int pointSize) {
    QPrinter printer;
    if (!prepare(printer, pdfFile_)) return false;
    QPainter painter;
    if (!painter.begin(&printer)) return cannotPrint();
    QFont font = painter.font();
    font.setPointSize(pointSize);
    painter.setFont(font);
    const int step = painter.fontMetrics().lineSpacing();
    const int bottom = printer.pageLayout().paintRectPixels(printer.resolution()).height();
    // Baselines start at the ascent so the first line's letters stay on the page; with ascent 40,
    // spacing 50 and bottom 1000, baselines run 40, 90 … 990, then 1040 starts a new page.
    int y = painter.fontMetrics().ascent();
    for (const QString& line : lines) {
        if (y > bottom) {
            printer.newPage();
            y = painter.fontMetrics().ascent();
        }
        painter.drawText(0, y, line);
        y += step;
    }
    return painter.end();
}

bool SystemPrinter::printWindow(QWidget* window) {
    QPrinter printer;
    if (!prepare(printer, pdfFile_)) return false;
    QPainter painter;
    if (!painter.begin(&printer)) return cannotPrint();
    // The window at its size on the screen, scaled from screen to printer resolution.
    const double scale = double(printer.resolution()) / window->logicalDpiX();
    painter.scale(scale, scale);
    window->render(&painter);
    return painter.end();
}

IPrinter& Printer() {
    static SystemPrinter system;
    return installed ? *installed : system;
}

void setPrinter(IPrinter* printer) { installed = printer; }

}  // namespace sheaflow
