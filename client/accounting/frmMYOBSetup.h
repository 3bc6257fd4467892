#pragma once
// The MYOB connection setup: the ODBC connection text of the company file, tested by opening
// it, and kept on closing when the user agrees.
#include <QDialog>
#include <memory>

#include "client/accounting/myobodbc.h"

class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;

class frmMYOBSetup : public QDialog {
    Q_OBJECT
public:
    frmMYOBSetup();
    ~frmMYOBSetup() override;

    // Loads the window and shows it modal; it is gone when this returns.
    static void ShowModal();

    // The connection text of the boxes: the driver, the company file, the fixed MYOB keys, the
    // user, the password and the time-out; a value holding ";", "=", a brace or outer blanks
    // goes in braces, so it stays one value.
    QString ConnectionText() const;
    // What the driver's last failure means, looked up in the company file's error tables
    // through the open test connection.
    QString DriverErrorText(const accounting::OdbcFailure& failure);

    QLineEdit* txtUserName() const { return txtUserName_; }
    QLineEdit* txtPassword() const { return txtPassword_; }
    QLineEdit* txtDatabase() const { return txtDatabase_; }
    QPushButton* cmdBrowseDataBase() const { return cmdBrowse_; }
    QGroupBox* FramesConn() const { return frame_; }
    QComboBox* cboDriverName() const { return cboDriverName_; }
    QComboBox* cboTimeout() const { return cboTimeout_; }
    QPushButton* cmdConnect() const { return cmdConnect_; }
    QPushButton* cmdDisconnect() const { return cmdDisconnect_; }
    QLineEdit* txtResult() const { return txtResult_; }
    const QString& testedConnection() const { return tested_; }
    bool testConnectionOpen() const { return link_ && link_->isOpen(); }

    void cmdConnect_Click();
    void cmdDisconnect_Click();
    void cmdBrowseDataBase_Click();

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void Form_Load();
    void unloadWindow();
    void setConnected(bool connected);

    QLineEdit* txtUserName_;
    QLineEdit* txtPassword_;
    QLineEdit* txtDatabase_;
    QPushButton* cmdBrowse_;
    QGroupBox* frame_;
    QComboBox* cboDriverName_;
    QComboBox* cboTimeout_;
    QPushButton* cmdConnect_;
    QPushButton* cmdDisconnect_;
    QLineEdit* txtResult_;

    QString tested_;
    std::unique_ptr<accounting::OdbcLink> link_;
    bool unloaded_ = false;
};
