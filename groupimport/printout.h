#pragma once
// Printing, behind a small interface so tests see what would have gone to the printer.
#include <QString>
#include <QStringList>

class QWidget;

namespace sheaflow {

class IPrinter {
public:
    virtual ~IPrinter() = default;
    // Prints the lines in the font size given, a new page where one is full, and ends the
    // document. False when nothing could be printed (the user has been told why).
    virtual bool printLines(const QStringList& lines, int pointSize) = 0;
    // Prints the window as it shows on the screen.
    virtual bool printWindow(QWidget* window) = 0;
};

// The printer the program prints to: the system's default printer, or a PDF file when
// `pdfFile` is given.
class SystemPrinter : public IPrinter {
public:
    explicit SystemPrinter(QString pdfFile = QString()) : pdfFile_(std::move(pdfFile)) {}
    bool printLines(const QStringList& lines, int pointSize) override;
    bool printWindow(QWidget* window) override;

private:
    QString pdfFile_;
};

// The printer in use (a SystemPrinter unless a test installed its own); installing nullptr
// goes back to the system printer.
IPrinter& Printer();
void setPrinter(IPrinter* printer);

}  // namespace sheaflow
