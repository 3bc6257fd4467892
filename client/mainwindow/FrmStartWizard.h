#pragma once
// "Getting Started Wizard": puts the service account the user was given, or a new one the
// service opens on request, into the Setup pane, and leaves the user there to test it.
#include <QSize>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

namespace tesmoor {
class IntegerCtrlM;
}

class FrmStartWizard : public QWidget {
    Q_OBJECT
public:
    FrmStartWizard();

    // Shows the quick account setup, topmost, without waiting. Every opener calls this.
    void AAAQuickSetup();

    void BtnOk_Click();
    void BtnCancel_Click();
    void Btn_Click();  // "Get Account from Server"

    QComboBox* CboCountry;  // the site's country, whose numbers need no country code
    QGroupBox* Frame2;
    QScrollArea* Frame2Scroll;  // holds Frame2: scrolls where the screen is too small for it
    QLabel* Label3;
    tesmoor::IntegerCtrlM* IntegerCtrlM1;  // "Client AC No"
    tesmoor::IntegerCtrlM* IntegerCtrlM2;  // "Password"
    QLabel* Label7;
    QPushButton* BtnOk;
    QPushButton* BtnCancel;
    QLabel* Label6;
    QLineEdit* Text2;  // the applicant's name
    QLineEdit* Text3;  // the applicant's phone or e-mail
    QPushButton* Btn;
    QCheckBox* Check1;  // "Keep Me On Top"

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void Form_Load();
    void Form_Unload();
    void keepOnTop(bool on);
    void offerCountry();
    // Sized to the screen, `decoration` being what the window system adds around it.
    void fitScreen(QSize decoration = QSize());

    bool unloading_ = false;
    // The saved account as it was put in the boxes: a box still showing it leaves that value
    // as saved (a password the whole-number box cannot show keeps its text).
    struct Saved {
        QString text;   // as saved
        QString shown;  // as the box shows it
    };
    Saved savedAccount_, savedPassword_;
};

namespace mainwindow {
// The new-account request writes the account it was given into the wizard, loading it when
// needed; for the whole run.
void InstallStartWizardHost();
}  // namespace mainwindow
