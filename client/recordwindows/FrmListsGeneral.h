#pragma once
// The one window through which a named list is maintained (manage mode) or an entry of it is
// chosen, its data text edited and merge fields put into it (choose mode). Either mode runs
// modally and unloads the window when it ends.
#include <QDialog>
#include <QPushButton>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QStackedLayout;

namespace recordwindows {
class ListBox;
}

class FrmListsGeneral : public QDialog {
    Q_OBJECT
public:
    explicit FrmListsGeneral(QWidget* parent = nullptr);

    void AAManageList(const QString& strListName, const QString& strListTitle);
    // The chosen entry's number; 0 for the line "(No Selection)"; -1 after Cancel or when
    // nothing was chosen.
    qint32 ChooseFromList(const QString& strListName, const QString& strListTitle,
                          qint32 lCurrentSelection, bool bAddNoSelectionLine, bool bLockEdits);
    void AAMergeFieldsListLoad(const QString& strTitle);

    // When set, every entry added in manage mode gets its group member table.
    bool bStartTable = false;

    static constexpr int TemplateLimit = 459;
    static inline const QString NoSelectionLine = QStringLiteral("(No Selection)");

    QLabel* Label1 = nullptr;
    QWidget* Fra1 = nullptr;
    recordwindows::ListBox* List1 = nullptr;
    QPushButton* CmndExit = nullptr;
    QPushButton* CmndEdit = nullptr;
    QPushButton* CmndAdd = nullptr;
    QPushButton* CmndDelete = nullptr;
    QPushButton* CmdSeq[2] = {nullptr, nullptr};
    QLabel* Label5 = nullptr;
    QLabel* Label3 = nullptr;
    QWidget* Fra2 = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* Text1 = nullptr;
    QPushButton* CmndTitleOk = nullptr;
    QPushButton* CmndTitleCancel = nullptr;
    QWidget* Fra3 = nullptr;
    recordwindows::ListBox* List2 = nullptr;
    QPushButton* CmndSelectOk = nullptr;
    QPushButton* CmndSelectCancel = nullptr;
    QPushButton* Command1 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label7 = nullptr;
    QPlainTextEdit* TxtTemplate = nullptr;
    QLabel* Label6 = nullptr;
    recordwindows::ListBox* LstMergeField = nullptr;

public slots:
    // Escape is the choose panel's Cancel; the manage mode is left through Exit alone.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void showPanel(QWidget* panel);
    void List1_Click();
    void List2_Click();
    void askToSaveTemplate(const QString& question);
    void TxtTemplate_Change();
    void LstMergeField_DblClick();
    void CmndAdd_Click();
    void CmndEdit_Click();
    void CmndTitleOk_Click();
    void CmndTitleCancel_Click();
    void CmndDelete_Click();
    void CmndExit_Click();
    void CmndSelectOk_Click();
    void CmndSelectCancel_Click();
    void Command1_Click();
    void setTemplateText(const QString& text);
    void finish();

    QStackedLayout* panels_ = nullptr;
    QString listName_;
    qint16 editMode_ = 0;
    bool changed_ = false;
    qint32 currentEntry_ = -1;
    bool settingTemplate_ = false;
    QString lastTemplate_;
};
