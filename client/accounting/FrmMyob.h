#pragma once
// The MYOB contact chooser: cards by type and the start of the name, the mobile numbers of the
// chosen card's addresses, and one name and phone handed to the window that asked.
#include <QDialog>

#include "client/accounting/accountinglinks.h"
#include "platform/base/error.h"

class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;

namespace platform::ui {
class Grid;
}

class FrmMyob : public QDialog {
    Q_OBJECT
public:
    FrmMyob();

    // Each loads the window first; without a MYOB connection (even after the setup) the user
    // is told so and no window opens.
    // Picks go to group `lGrpNumb`; modal, gone when this returns.
    static void AAAChooseGroup(qint32 lGrpNumb);
    // Picks go to the message builder; modeless.
    static void AAAChoose4MsgBuilder();
    // The main window's linked-program command and pane: modeless, in the window's mode.
    static void ShowModeless();

    accounting::PickMode pickMode() const { return pickMode_; }
    qint32 targetGroup() const { return lGrpNumb_; }

    QLineEdit* TxtMYOBName() const { return txtName_; }
    QListWidget* List1() const { return list1_; }
    platform::ui::Grid* VSFlexGrid1() const { return cards_; }
    platform::ui::Grid* VSFlexGrid2() const { return phones_; }
    QLineEdit* TxtToName() const { return txtToName_; }
    QLineEdit* TxtToPhone() const { return txtToPhone_; }
    QPushButton* Command1() const { return add_; }
    QPushButton* Command2() const { return setup_; }
    QTabWidget* tabs() const { return tabs_; }
    QComboBox* CboLocation() const { return cboLocation_; }
    QLineEdit* Text1(int index) const { return phoneBoxes_[index]; }
    QLineEdit* TxtContact() const { return txtContact_; }
    QLineEdit* TxtSalutation() const { return txtSalutation_; }
    // Data rows of the phone grid (it has no heading row).
    int phoneRows() const;
    QString phoneCell(int row, int col) const;

    void List1_Click();
    void Command1_Click();
    void Command2_Click();
    // A click and a double-click on Phone 1-3 of the Location tab.
    void Text1_Click(int index);
    void Text1_DblClick(int index);
    void VSFlexGrid2_DblClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    bool Form_Load();
    void cardRowChange();
    void phoneRowChange();
    void locationStep();
    void clearLocationBoxes();
    void unloadWindow();
    QString currentCardId() const;
    QString currentCardName() const;
    void showStepError(const platform::RuntimeError& e);
    static FrmMyob* loadWindow(accounting::PickMode mode, qint32 group);

    QLineEdit* txtName_;
    QListWidget* list1_;
    platform::ui::Grid* cards_;
    platform::ui::Grid* phones_;
    QLineEdit* txtToName_;
    QLineEdit* txtToPhone_;
    QPushButton* add_;
    QTabWidget* tabs_;
    QComboBox* cboLocation_;
    QLineEdit* phoneBoxes_[3];
    QLineEdit* txtContact_;
    QLineEdit* txtSalutation_;
    QPushButton* setup_;

    accounting::PickMode pickMode_ = accounting::PickMode::RecipientList;
    qint32 lGrpNumb_ = 0;
    QString connection_;
    bool loaded_ = false;
    bool unloaded_ = false;
};
