#pragma once
// The address book: the contacts of the current sub-account, handed to the main window's
// recipient list or dragged to the group and builder windows; and the Contact Details dialog
// in which one contact is added or edited.
#include <QDialog>
#include <QWidget>
#include <set>

class QCheckBox;
class QLineEdit;
class QMimeData;
class QPushButton;
class QTabWidget;

namespace platform::ui {
class Grid;
}

class FrmAddressBook : public QWidget {
    Q_OBJECT
public:
    explicit FrmAddressBook(QWidget* parent = nullptr);

    void AddressListLoad();
    void AddressListSave();
    void AA_AddContact(const QString& strName, const QString& strPhoneNo, const QString& strEmail);

    // "phone <23> name" of a grid row, "" past the last row.
    QString RecipientEntry(int row) const;
    qint32 ContactIdOf(int row) const;
    // The contact transfer text of the selected rows, in the order they were chosen.
    QString DragText() const;
    // What a drag out of the grid carries: the transfer text as plain text.
    QMimeData* DragData() const;

    void MyButton7_Click();  // Add to SMS Recipient List
    void MyButton1_Click();  // Clear Selection
    void MyButton5_Click();  // Add New
    void MyButton8_Click();  // Edit
    void MyButton2_Click();  // Remove
    void VSFlexGrid2_DblClick();

    QTabWidget* SSTab1 = nullptr;
    platform::ui::Grid* VSFlexGrid2 = nullptr;
    QPushButton* MyButton7 = nullptr;
    QPushButton* MyButton1 = nullptr;
    QPushButton* MyButton5 = nullptr;
    QPushButton* MyButton8 = nullptr;
    QPushButton* MyButton2 = nullptr;
    QPushButton* CmdClose = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void reloadBoth();
    void takeBackKeyboard();
    qint32 NewestContactId() const;
    void GoToContact(qint32 id);
    void unloading();
    bool unloaded_ = false;
};

class FrmContactListEntry : public QDialog {
    Q_OBJECT
public:
    explicit FrmContactListEntry(QWidget* parent = nullptr);

    // Shows the dialog modally in add (bAddFlag) or edit mode, over `owner` when given, and
    // stores the result.
    static void AAAContact(qint32 ContactID, bool bAddFlag, QWidget* owner = nullptr);
    // Prepares the dialog for a call of exec() (AAAContact does it all); tests use it to reach
    // the dialog while it is shown.
    void Prepare(qint32 ContactID, bool bAddFlag);
    // After the dialog is hidden: stores the fields unless cancelled.
    void Finish();

    void CmdAdd_Click();
    void CmdOk_Click();
    void CmdExit_Click();

    QLineEdit* TxtName = nullptr;
    QLineEdit* TxtPhone = nullptr;
    QLineEdit* TxtEMail = nullptr;
    QLineEdit* TxtMsgStart = nullptr;
    QLineEdit* TxtMsgEnd = nullptr;
    QCheckBox* ChkAutoSign = nullptr;
    QPushButton* CmdAdd = nullptr;
    QPushButton* CmdOk = nullptr;
    QPushButton* CmdExit = nullptr;

    qint32 ShownID = 0;
    bool Cancelled = false;

public slots:
    // Escape cancels: it never stores what is on screen.
    void reject() override;

private:
    // False when the contact was not kept (the user was told and gave up).
    bool save();
};
