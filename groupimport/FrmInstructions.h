#pragma once
// How to use the import, with a button that prints the window as it shows.
#include <QDialog>

class QPlainTextEdit;
class QPushButton;

class FrmInstructions : public QDialog {
    Q_OBJECT
public:
    explicit FrmInstructions(QWidget* parent = nullptr);

    QPlainTextEdit* Text1 = nullptr;
    QPushButton* Command1 = nullptr;  // Print
    QPushButton* Command2 = nullptr;  // Exit

    static QStringList Lines();
};
