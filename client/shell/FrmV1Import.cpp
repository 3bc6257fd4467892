#include "client/shell/FrmV1Import.h"

#include <QFile>
#include <QPushButton>
#include <QVBoxLayout>
#include <functional>

#include "client/records/basGeneral.h"
#include "client/records/clsContact.h"
#include "client/records/clsReply.h"
#include "client/records/clsSentItem.h"
#include "client/records/datetext.h"
#include "client/records/foldernames.h"
#include "client/records/signedinaccount.h"
#include "platform/base/error.h"
#include "platform/base/events.h"
#include "platform/base/paths.h"
#include "platform/ui/forms.h"
#include "platform/ui/messagebox.h"

namespace {

// Number of the error logged for a grid file in the binary form (the file-format error).
constexpr long BadFileFormat = 321;

// The failure of one step of loading a file: a number and a description.
struct LoadFailure {
    long number;
    QString description;
    bool refused = false;  // a file not the user's own (or not a file): told for every file
};

// Loads one version-1 file and renames it aside, the older copy of that name deleted first.
// Returns false when the file is not there. A file in the binary form is logged and left where
// it is. The rename comes before any row is saved: a file that stays is imported next time, a
// renamed one never again.
bool loadAndSetAside(const QString& file, const QString& older, const QString& newName,
                     v1import::GridText& grid, LoadFailure& failure) {
    failure = {0, QString(), false};
    // Only a file of the user's own is imported: another user's would land in the user's logs.
    const std::shared_ptr<const platform::files::SharedFolder> folder =
        records::WorkingFolderFiles();
    const platform::files::FileBytes read = folder->read(file);
    if (read.fault == platform::files::FileFault::Missing) return false;
    if (!read) {
        failure = {platform::err::PermissionDenied, read.why, true};
        return false;
    }
    if (!v1import::ReadV1GridText(read.bytes, grid)) {
        basGeneral::WriteErrorLog(
            BadFileFormat,
            QStringLiteral("Version 1 file %1 is in the grid's binary form, which cannot be read; "
                           "it was left in place and nothing was imported from it.")
                .arg(QStringLiteral(".\\") + file));
        return false;
    }
    QString why;
    // A folder under the older name is left to make the rename fail, as it always did.
    if (folder->exists(older) && !folder->isFolder(older) && !folder->remove(older, &why)) {
        failure = {platform::err::PermissionDenied, why, true};
        return false;
    }
    if (!folder->rename(file, newName, &why)) {
        failure = {platform::err::PermissionDenied, why};
        return false;
    }
    return true;
}

// Walks the records of the grid: for each row, `cell` is called with the trimmed header and
// the cell's text of every column, left to right.
void forEachCell(const v1import::GridText& grid,
                 const std::function<void(const QString&, const QString&)>& cell,
                 const std::function<void()>& rowStart, const std::function<void()>& rowEnd) {
    for (const QStringList& row : grid.rows) {
        rowStart();
        for (qsizetype c = 0; c < grid.headers.size(); ++c)
            cell(grid.headers.at(c).trimmed(), c < row.size() ? row.at(c).trimmed() : QString());
        rowEnd();
    }
}

// A sender or recipient cell: the phone before the first "-" (from the second character on) and
// the name after it, else the whole text as the phone.
void splitPhoneAndName(const QString& text, QString& phone, QString& name, bool& hasName) {
    const QString t = text.trimmed();
    const qsizetype dash = t.indexOf(QLatin1Char('-'));
    if (dash >= 1) {
        phone = t.left(dash).trimmed();
        name = t.mid(dash + 1).trimmed();
        hasName = true;
    } else {
        phone = t;
        hasName = false;
    }
}

// The date and the time of day of a cell; the field stays as it was when the text is no date.
void readDate(const QString& text, const std::function<void(const QDateTime&)>& set) {
    QDateTime when;
    if (records::ReadDateText(text, when)) set(when);
}

// Account fields of a record; one that cannot be read stays at 0.
template <typename F>
void ignoringErrors(F&& step) {
    try {
        step();
    } catch (const platform::RuntimeError&) {
    }
}

}  // namespace

FrmV1Import::FrmV1Import(QWidget* parent) : QWidget(parent) {
    setWindowTitle(QStringLiteral("V1 Import"));
    Command1 = new QPushButton(QStringLiteral("Contacts"), this);
    Command2 = new QPushButton(QStringLiteral("Replies"), this);
    Command3 = new QPushButton(QStringLiteral("Sent Items"), this);
    auto* l = new QVBoxLayout(this);
    for (QPushButton* b : {Command1, Command2, Command3}) l->addWidget(b);
    connect(Command1, &QPushButton::clicked, this, &FrmV1Import::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &FrmV1Import::Command2_Click);
    connect(Command3, &QPushButton::clicked, this, &FrmV1Import::Command3_Click);
}

void FrmV1Import::AAADoImport() {
    // One look at the folder for the three files: there are none after the first import.
    const QStringList there = records::WorkingFolderFiles()->present(
        {QStringLiteral("Contacts.DAT"), QStringLiteral("SMSIN"), QStringLiteral("SMSOut")});
    if (there.isEmpty()) return;
    auto* w = platform::ui::Forms::instance<FrmV1Import>();
    const platform::WindowAtWork atWork(w);
    if (there.contains(QStringLiteral("Contacts.DAT"))) w->Command1_Click();
    platform::doEvents();
    if (there.contains(QStringLiteral("SMSIN"))) w->Command2_Click();
    platform::doEvents();
    if (there.contains(QStringLiteral("SMSOut"))) w->Command3_Click();
    platform::ui::Forms::unload(w);
}

bool FrmV1Import::LoadV1ContactsFile() {
    LoadFailure failure;
    if (loadAndSetAside(QStringLiteral("Contacts.DAT"), QStringLiteral("Contacts.old"),
                        QStringLiteral("Contacts.OLD"), VSFlexGrid1, failure))
        return true;
    if (failure.number != 0)
        platform::ui::MsgBox(QStringLiteral("Error loading contacts \r\nNo. %1  %2")
                                 .arg(failure.number)
                                 .arg(failure.description),
                             platform::ui::OKOnly);
    return false;
}

bool FrmV1Import::LoadV1RepliesFile() {
    LoadFailure failure;
    const bool loaded = loadAndSetAside(QStringLiteral("SMSIN"), QStringLiteral("SMSin.OLD"),
                                        QStringLiteral("SMSIN.old"), VSFlexGrid1, failure);
    if (failure.refused) platform::ui::MsgBox(failure.description, platform::ui::OKOnly);
    return loaded;
}

bool FrmV1Import::LoadV1SentFile() {
    LoadFailure failure;
    const bool loaded = loadAndSetAside(QStringLiteral("SMSOut"), QStringLiteral("SMSOut.OLD"),
                                        QStringLiteral("SMSOut.OLD"), VSFlexGrid1, failure);
    if (failure.refused) platform::ui::MsgBox(failure.description, platform::ui::OKOnly);
    return loaded;
}

void FrmV1Import::Command1_Click() {
    if (!LoadV1ContactsFile()) return;
    // One record serves every row; its key stays 0, so every save adds a row.
    clsContact contact;
    contact.SubAccountNo(records::CurrentSubAcNo());
    bool found = false;
    forEachCell(
        VSFlexGrid1,
        [&](const QString& header, const QString& value) {
            if (header == QLatin1String("Name") || header == QLatin1String("Manual")) {
                contact.Contact_Name(value);
                found = true;
            } else if (header == QLatin1String("Phone No")) {
                contact.Phone(value);
                found = true;
            }
        },
        [&] { found = false; },
        [&] {
            if (found) ignoringErrors([&] { contact.Save(); });
            contact.Contact_Name(QString());
            contact.Phone(QString());
        });
}

void FrmV1Import::Command2_Click() {
    if (!LoadV1RepliesFile()) return;
    std::unique_ptr<clsReply> reply;
    bool found = false;
    forEachCell(
        VSFlexGrid1,
        [&](const QString& header, const QString& value) {
            if (header == QLatin1String("Read")) {
                bool numeric = false;
                const double v = value.isEmpty() ? 0 : value.toDouble(&numeric);
                reply->ReplyRead(value.isEmpty() ? false : (!numeric || v != 0));
            } else if (header == QLatin1String("Date")) {
                readDate(value, [&](const QDateTime& d) { reply->DateRecieved(d); });
                found = true;
            } else if (header == QLatin1String("From")) {
                QString phone, name;
                bool hasName = false;
                splitPhoneAndName(value, phone, name, hasName);
                reply->RepliedFromPhoneNo(phone);
                if (hasName) reply->RepliedFromName(name);
                found = true;
            } else if (header == QLatin1String("Reply")) {
                reply->MessageReply(value);
                found = true;
            }
        },
        [&] {
            reply = std::make_unique<clsReply>();
            found = false;
            reply->SMSSubAcNo(records::CurrentSubAcNo());
            ignoringErrors([&] { reply->SMSAcNo(records::CurrentAcNo()); });
        },
        [&] {
            if (found) ignoringErrors([&] { reply->Save(); });
            reply.reset();
        });
}

void FrmV1Import::Command3_Click() {
    if (!LoadV1SentFile()) return;
    std::unique_ptr<clsSentItem> item;
    bool found = false;
    forEachCell(
        VSFlexGrid1,
        [&](const QString& header, const QString& value) {
            if (header == QLatin1String("When")) {
                readDate(value, [&](const QDateTime& d) { item->DateSent(d); });
                found = true;
            } else if (header == QLatin1String("Sent To")) {
                QString phone, name;
                bool hasName = false;
                splitPhoneAndName(value, phone, name, hasName);
                item->ToPhone(phone);
                if (hasName) item->ToName(name);
                found = true;
            } else if (header == QLatin1String("Message")) {
                item->MessageSent(value);
                found = true;
            }
        },
        [&] {
            item = std::make_unique<clsSentItem>();
            found = false;
            item->SubAccountNo(records::CurrentSubAcNo());
            ignoringErrors([&] { item->AccountNo(records::CurrentAcNo()); });
        },
        [&] {
            if (found) ignoringErrors([&] { item->Save(); });
            item.reset();
        });
}
