#pragma once
// The import window: find the spreadsheet, link its columns to contact fields, choose (or
// start, or empty) the group, and import the rows into it.
#include <QWidget>
#include <memory>

#include "groupimport/spreadsheet.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace recordwindows {
class ListBox;
}

namespace sheaflow {
class DriveList;
class FileList;
class FolderList;
}  // namespace sheaflow

class FrmMain : public QWidget {
    Q_OBJECT
public:
    explicit FrmMain(QWidget* parent = nullptr);
    ~FrmMain() override;

    // Column letters of column i from 1: A to Z, then AA to AZ.
    static QString ColumnString(int i);
    // The window lists columns A to AL.
    static constexpr int ColumnCount = sheaflow::ColumnsRead;

    // Copies the rows of the open spreadsheet into the member table G<group>.
    void GenericExcel(qint32 group);
    // Says which imports were cut short before they were done (at the start).
    void TellCutImports();

    QGroupBox* Frame1 = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* Text1 = nullptr;
    sheaflow::DriveList* Drive1 = nullptr;
    sheaflow::FolderList* Dir1 = nullptr;
    sheaflow::FileList* File1 = nullptr;
    QLineEdit* Text2 = nullptr;
    QPushButton* Command1 = nullptr;
    QPushButton* Command2 = nullptr;
    QLabel* Label9 = nullptr;
    recordwindows::ListBox* List1 = nullptr;
    QTabWidget* SSTab1 = nullptr;
    recordwindows::ListBox* List2 = nullptr;
    QPushButton* Command6 = nullptr;
    QPushButton* Command3 = nullptr;
    QGroupBox* Frame2 = nullptr;
    QLabel* Label8 = nullptr;
    QComboBox* CboGroup = nullptr;
    QPushButton* Command10 = nullptr;
    QPushButton* Command5 = nullptr;
    QLabel* Label10 = nullptr;
    QPushButton* Command4 = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* Text3 = nullptr;
    QCheckBox* Check1 = nullptr;
    QCheckBox* Check2 = nullptr;
    QLabel* Label4 = nullptr;
    QPushButton* BtnStop = nullptr;
    QPushButton* Command7 = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void File1_Click();
    void Command1_Click();
    void Command2_Click();
    void List1_Click();
    void List2_Click();
    void Command6_Click();
    void Command3_Click();
    void Command10_Click();
    void Command5_Click();
    void Command4_Click();
    void BtnStop_Click();
    void Command7_Click();
    void fillGroups();
    int columnCode(int index) const;
    // The row of the column headings: the sheet's first row not hidden. The rows up to it are
    // never imported.
    static int HeadingRow(const sheaflow::ISpreadsheet& sheet);
    // What the import would say of linked columns holding cells whose values the file does not
    // keep, from `firstRow` on (rows the sheet hides aside); "" when there are none.
    QString unreadLinkedColumns(const sheaflow::ISpreadsheet& sheet, int firstRow) const;

    std::shared_ptr<sheaflow::ISpreadsheet> workbook_;
    QString sheetPath_;           // the linked spreadsheet's absolute path
    bool clearingField_ = false;  // the field list's selection is being cleared, not chosen
    bool importing_ = false;
    bool closeAsked_ = false;
};
