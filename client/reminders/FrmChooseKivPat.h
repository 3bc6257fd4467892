#pragma once
// The practice product's client chooser: clients with a mobile number found by the first
// letters of the surname (or first name) or by client number, with type-ahead in the list.
#include <QDialog>
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
namespace platform::ui {
class Grid;
}

class FrmChooseKivPat : public QDialog {
    Q_OBJECT
public:
    explicit FrmChooseKivPat(QWidget* parent = nullptr);

    // Shows the chooser modally. The phone part of the chosen entry (after its first TAB), and
    // in `strName` that text, the character 23 and the name part; the empty text with `strName`
    // unchanged when nothing was chosen.
    static QString AAAChooseKivPat(QString& strName);

    // Fills the list with the clients whose surname (first name) begins with `Ltrs`; the
    // letters match literally, % and _ included.
    void NamesLoadLetterListPatRecADO(const QString& Ltrs, QListWidget* list, bool FirstNameflag);
    void Search();
    void TypeAheadSelect();
    void ClearList();

    QLabel* L1 = nullptr;
    QLineEdit* TxtSoughtName = nullptr;
    QCheckBox* Check1 = nullptr;
    QPushButton* Command3 = nullptr;
    QLabel* L4 = nullptr;
    QLabel* LblNamesCount = nullptr;
    QLabel* L2 = nullptr;
    QListWidget* LstNames = nullptr;
    QPushButton* CmndOK[2] = {nullptr, nullptr};
    QPushButton* CmndClear = nullptr;

    // The entry text of a client, as the list shows it.
    static QString EntryText(const QString& surname, const QString& firstName,
                             const QString& mobile);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setCount(int n);
    void findClientNumber(qint64 number);
    bool typeAhead_ = false;
    int typeIndex_ = 0;
    int typeLength_ = 0;
    bool clearing_ = false;
};

// The Open Practice client list: every individual client with a usable mobile number; a double
// click puts the client on the main window's recipient list.
class FrmExternalContactChoose : public QWidget {
    Q_OBJECT
public:
    FrmExternalContactChoose();
    // Fills the list from the database and shows the window.
    static void AAOpenPracticeLoadList();
    void VSFlexGrid1_DblClick(int row);

    platform::ui::Grid* VSFlexGrid1 = nullptr;
    QPushButton* Command1 = nullptr;

private:
    bool loadList();
};
