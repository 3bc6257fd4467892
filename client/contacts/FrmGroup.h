#pragma once
// The groups window: contact groups and their members, a merged message sent to the ticked
// members of a group as a campaign, and the history of campaigns. FrmClientAdd adds one member
// by hand.
#include <QDateTime>
#include <QDialog>
#include <QHash>
#include <QList>
#include <QWidget>

#include "platform/ui/textgrid.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPrinter;
class QPushButton;
class QTabWidget;

namespace messaging {
class BatchFollower;
}

namespace platform::ui {
class Grid;
}

class FrmGroup : public QWidget {
    Q_OBJECT
public:
    explicit FrmGroup(QWidget* parent = nullptr);

    // Member grid columns.
    enum Col {
        ColManual = 0,
        ColInclude,
        ColSurname,
        ColFirstName,
        ColTitle,
        ColSalutation,
        ColMobile,
        ColClientID,
        ColCount
    };

    void LoadGroupList();
    void SelectedCount();
    // The accounting pickers call this after each member they add.
    void aaaRefreshListDisplayed();

    // The chosen group's number, 0 when none is chosen.
    qint32 GroupNumber() const;
    // Chooses the group by its number (as a click in the combo box would); false when absent.
    bool ChooseGroup(qint32 group);
    void setInclude(int row, bool ticked);

    // Commands.
    void BtnStartGroup_Click();
    // Said when a command that works on a group is given before a group is chosen.
    static inline const QString NoGroupChosen = QStringLiteral(
        "Please choose a Client Group first (the list at the top of the window).\r\n\r\n"
        "To start a new group, use Group Titles Setup.");
    void MyButton2_Click();   // Select All
    void MyButton3_Click();   // Un Select All
    void MyButton4_Click();   // Reverse Selection
    void MyButton9_Click();   // Count 'Included' Rows
    void MyButton6_Click();   // Add New Contact
    void MyButton5_Click();   // Update Contact Record (after a confirmed edit)
    void MyButton8_Click();   // Permanently Delete Selected Contact
    void MyButton10_Click();  // Add from QB / MYOB
    void BtnTemplate_Click();
    void List1_DblClick();
    void MyButton1_Click();  // Send SMS
    void MyButton7_Click();  // Delayed Send
    void VSFlexGrid1_OLEDragDrop(const QString& text);
    void vsIndexTab1_Switch(int newTab);
    void List2_Click();
    void BtnPrintList_Click();
    // Prints the recipients grid on `printer` as the document "List".
    void PrintList(QPrinter& printer);

    QTabWidget* vsIndexTab1 = nullptr;
    QComboBox* Combo1 = nullptr;
    QListWidget* List1 = nullptr;
    QLineEdit* TxtCampaignTitle = nullptr;
    QPlainTextEdit* Text2 = nullptr;
    platform::ui::TextGrid* VSFlexGrid1 = nullptr;
    QLabel* LblCount = nullptr;
    QPushButton* BtnStartGroup = nullptr;
    QPushButton* MyButton1 = nullptr;
    QPushButton* MyButton2 = nullptr;
    QPushButton* MyButton3 = nullptr;
    QPushButton* MyButton4 = nullptr;
    QPushButton* MyButton5 = nullptr;
    QPushButton* MyButton6 = nullptr;
    QPushButton* MyButton7 = nullptr;
    QPushButton* MyButton8 = nullptr;
    QPushButton* MyButton9 = nullptr;
    QPushButton* MyButton10 = nullptr;
    QPushButton* BtnTemplate = nullptr;
    QListWidget* List2 = nullptr;
    QPlainTextEdit* Text1 = nullptr;
    QLabel* LblWhen = nullptr;
    platform::ui::Grid* VSFlexGrid2 = nullptr;
    QLabel* LblItemsSent = nullptr;
    QPushButton* BtnPrintList = nullptr;

    QDateTime PendingDelivery;

    static constexpr int MessageLimit = 460;
    static inline const QString ReloadQuestion = QStringLiteral(
        "NB This will cause the client list to reload clearing any changes to the "
        "'Include' status.\r\nContinue?");

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildCampaignTab(QWidget* tab1);
    void buildHistoryTab(QWidget* tab2);
    void connectCommands();
    bool GroupChosen();
    void Combo1_Click();
    // `row` counts from 1, as the grid's rows do.
    void VSFlexGrid1_AfterEdit(int row, int col);
    void setCell(int row, int col, const QString& text);
    void SendGroupMessages();
    // A send broke part-way: the members (client ids) the service took are unticked, so Send
    // again goes only to those it did not reach; so are those the batch's kept run sends on
    // its own.
    void BatchBrokeOff(const QList<QVariant>& reached);
    messaging::BatchFollower* sentMembers_ = nullptr;  // each message's member, of sends under way
    int editing_ = 0;  // grid changes made by the window itself, not edits of the user
    int editedRow_ = -1;
    qint32 loadedGroup_ = 0;  // the group the grid shows
    void GoToMember(qint32 clientId);
};

class FrmClientAdd : public QDialog {
    Q_OBJECT
public:
    explicit FrmClientAdd(QWidget* parent = nullptr);
    qint32 glGroup = 0;

    void MyButton1_Click();  // O&k
    void MyButton2_Click();  // Cancel

    QLineEdit* TxtTitle = nullptr;
    QLineEdit* TxtSurname = nullptr;
    QLineEdit* TxtFirstname = nullptr;
    QLineEdit* TxtSalutation = nullptr;
    QLineEdit* TxtMobile = nullptr;
    QPlainTextEdit* TxtNotes = nullptr;
    QPushButton* MyButton1 = nullptr;
    QPushButton* MyButton2 = nullptr;
    static constexpr int NotesLimit = 500;
};
