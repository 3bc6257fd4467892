#pragma once
// The About box: the product's name, version and supplier, and a way to the system's own
// information tool.
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

namespace shell {

class frmAbout : public QDialog {
    Q_OBJECT
public:
    explicit frmAbout(QWidget* parent = nullptr);

    // Starts the first system-information program found on the PATH; when there is none, or
    // it cannot start, says "System Information Is Unavailable At This Time".
    void StartSysInfo();
    // The programs looked for, in order.
    static QStringList SysInfoPrograms();

    QLabel *lblTitle, *lblDescription, *picIcon, *lblVersion, *lblDisclaimer;
    QPlainTextEdit* Text1;
    QPushButton *cmdOK, *cmdSysInfo;
    QLabel* vsElastic1;  // the opening picture over the whole box, hidden by Timer1
    QTimer Timer1;

protected:
    void resizeEvent(QResizeEvent* event) override;
};

}  // namespace shell
