#pragma once
// The access prompt in front of the connection settings window, and the short title prompt of
// the message builder's lists.
#include <QDialog>

class QLineEdit;
class QPushButton;

class frmLogin : public QDialog {
    Q_OBJECT
public:
    explicit frmLogin(QWidget* parent = nullptr);

    // True when the text typed equals the access code (exactly, case included). The prompt is
    // unloaded before the call returns.
    bool AAALogin();
    // The new title, or strcurrenttitle when the trimmed text has fewer than 2 characters.
    QString AAAListTitle(QString strcurrenttitle);

    // The access code lives in a setting, as a secret; its default is the code the program
    // always had.
    static QString AccessCode();
    static inline const QString AccessCodeSection = QStringLiteral("Security");
    static inline const QString AccessCodeKey = QStringLiteral("AccessCode");

    QLineEdit* txtPassword = nullptr;
    QPushButton* cmdOK = nullptr;

public slots:
    // Escape presses OK: it is the prompt's only way out.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void cmdOK_Click();
    bool accepted_ = false;
};
