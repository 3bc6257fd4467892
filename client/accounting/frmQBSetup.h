#pragma once
// The QuickBooks connection setup: the company file, a test of the connection through the
// search component (run in the search host, so its fault is the test's failure), and, on
// closing, the offer to keep the tested connection.
#include <QDialog>

#include "client/accounting/sitedcontrol.h"

class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

class frmQBSetup : public QDialog {
    Q_OBJECT
public:
    frmQBSetup();

    // Loads the window and shows it modal; it is unloaded when it closes.
    static void ShowModal(QWidget* owner = nullptr);

    // The controls, by the names the window's code uses.
    QTabWidget* tabs() const { return tabs_; }
    QPlainTextEdit* txtDatabase() const { return txtDatabase_; }
    QPlainTextEdit* txtResult() const { return txtResult_; }
    QPushButton* cmdConnect() const { return cmdConnect_; }
    QPushButton* cmdBrowseDataBase() const { return cmdBrowse_; }
    QPushButton* Command1() const { return cmdClear_; }
    QPushButton* Command2() const { return cmdClose_; }
    QPushButton* Command3() const { return cmdSpeedHint_; }
    QRadioButton* Option1(int index) const { return index == 0 ? bothLists_ : quickBooksOnly_; }

    void cmdConnect_Click();
    void cmdBrowseDataBase_Click();
    void Command1_Click();
    void Command2_Click();
    void Command3_Click();

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void Form_Load();
    void txtDatabase_Change();
    // The company file or connection the box stands for: the stored text while the box still
    // shows it masked, otherwise what she put there.
    QString companyFile() const;
    // The closing question and the contact-list setting; runs once, then the window goes.
    void unloadWindow();

    QTabWidget* tabs_;
    QPlainTextEdit* txtDatabase_;
    QPlainTextEdit* txtResult_;
    QPushButton* cmdBrowse_;
    QPushButton* cmdConnect_;
    QPushButton* cmdClear_;
    QPushButton* cmdSpeedHint_;
    QPushButton* cmdClose_;
    QRadioButton* bothLists_;
    QRadioButton* quickBooksOnly_;
    accounting::SitedControl ObjSearch1_{accounting::SearchProgId};

    QString testedConnection_;
    QString storedFile_;  // as stored, secrets and all
    QString shownFile_;   // as the box shows it, secrets masked
    bool success_ = false;
    bool testing_ = false;
    bool closeAfterTest_ = false;
    bool unloaded_ = false;
};
