#pragma once
// Moves the address book, replies and sent messages of version 1 of the client from its grid
// files in the program folder into SMSLog.MDB, once: each file is renamed aside before its rows
// are saved, so a file that cannot be renamed is never imported (and never imported twice).
// Loaded for the import and unloaded at its end; never shown.
#include <QWidget>

#include "client/shell/v1gridfile.h"

class QPushButton;

class FrmV1Import : public QWidget {
    Q_OBJECT
public:
    explicit FrmV1Import(QWidget* parent = nullptr);

    // The main window's load calls this once the settings (and so the signed-in account) are
    // read. Does nothing that can be seen when no version-1 file is there.
    static void AAADoImport();

public slots:
    void Command1_Click();  // "Contacts"
    void Command2_Click();  // "Replies"
    void Command3_Click();  // "Sent Items"

private:
    bool LoadV1ContactsFile();
    bool LoadV1RepliesFile();
    bool LoadV1SentFile();

    // The loaded grid: its header row and its records.
    v1import::GridText VSFlexGrid1;
    QPushButton* Command1;
    QPushButton* Command2;
    QPushButton* Command3;
};
