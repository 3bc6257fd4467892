#pragma once
// The QuickBooks contact chooser: customers, vendors or employees whose names begin with a
// text, their contacts and phones, and one name and phone handed to the window that asked.
#include <QDialog>
#include <array>

#include "client/accounting/accountinglinks.h"
#include "client/accounting/contactsearch.h"
#include "client/accounting/sitedcontrol.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace platform::ui {
class TextGrid;
}

class FrmChooseQBContact : public QDialog {
    Q_OBJECT
public:
    FrmChooseQBContact();

    // Picks go to group `lGroupNo`; the window is modal and gone when this returns.
    static void AAAChooseGroupEntries(qint32 lGroupNo);
    // Picks go to the message builder; modeless.
    static void AAAChoose4SendList();
    // The main window's linked-program command: modeless, in the mode the window holds.
    static void ShowModeless();

    // The box when the search host fails, `why` being what it did.
    static QString StoppedText(const QString& why);
    static QString CrashedText();

    accounting::PickMode pickMode() const { return pickMode_; }
    qint32 targetGroup() const { return targetGroup_; }
    bool searching() const { return searching_; }

    QLineEdit* TxtQBName() const { return txtQBName_; }
    QListWidget* QBCardType() const { return qbCardType_; }
    QComboBox* CboActive() const { return cboActive_; }
    platform::ui::TextGrid* VSFGQB() const { return grid_; }
    QLabel* LblLoadingMessage() const { return loading_; }
    QLineEdit* Text(int n) const;  // 1 to 4
    QPushButton* Command2() const { return use_; }
    QPushButton* Command3() const { return useAlt_; }
    QPushButton* Command9() const { return close_; }

    void Command2_Click();
    void Command3_Click();
    void Command9_Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void nameParts();
    void setUpListsAndGrid();
    void layOut();
    void connectCommands();
    void Form_Load();
    void Search();
    // The search in the host program; false when it was aborted, stopped or failed.
    bool searchInHost(const accounting::ContactSearchRequest& request,
                      accounting::ContactSearchSink& sink);
    void VSFGQB_RowColChange();
    void clearDetails();
    void TxtQBName_Change();
    void use(const QLineEdit* name, const QLineEdit* phone);
    void unloadWindow();

    QLineEdit* txtQBName_;
    QListWidget* qbCardType_;
    QComboBox* cboActive_;
    platform::ui::TextGrid* grid_;
    QLabel* loading_;
    QLineEdit* text1_;
    QLineEdit* text2_;
    QLineEdit* text3_;
    QLineEdit* text4_;
    QPushButton* use_;
    QPushButton* useAlt_;
    QPushButton* close_;
    accounting::SitedControl ObjSearch1_{accounting::SearchProgId};
    // The record components of the card types, in the order of the list.
    std::array<accounting::SitedControl, 3> records_{
        accounting::SitedControl{accounting::ContactKindRecord(0)},
        accounting::SitedControl{accounting::ContactKindRecord(1)},
        accounting::SitedControl{accounting::ContactKindRecord(2)}};

    accounting::PickMode pickMode_ = accounting::PickMode::RecipientList;
    qint32 targetGroup_ = 0;
    bool loaded_ = false;
    bool searching_ = false;
    bool closeAfterSearch_ = false;
    // The card type whose choice started a search; the click that chose it searches no more.
    int searchedChoice_ = -1;
    bool unloaded_ = false;
};
