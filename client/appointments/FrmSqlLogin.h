#pragma once
// The SQL Server login dialog of the outside programs' links: server, database,
// authentication (Windows or SQL Server), user and password.
#include <QDialog>

#include "client/appointments/MExternaPrgmLinks.h"

class QComboBox;
class QLineEdit;

class FrmSqlLogin : public QDialog {
    Q_OBJECT
public:
    explicit FrmSqlLogin(QWidget* parent = nullptr);

    void setLogin(const MExternaPrgmLinks::SqlLogin& login);
    MExternaPrgmLinks::SqlLogin login() const;

    // Shows the dialog modally preset with `login`; on OK writes the choice back and answers
    // true, on Cancel leaves `login` as it was and answers false.
    static bool AskLogin(MExternaPrgmLinks::SqlLogin& login);

private:
    void authenticationChanged();

    QLineEdit* server_;
    QLineEdit* database_;
    QComboBox* authentication_;
    QLineEdit* user_;
    QLineEdit* password_;
};
