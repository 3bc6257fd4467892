/*
 * Keeps the settings the accounting links share and a few helpers around them. The QuickBooks
 * connection and company file are stored scrambled. The MYOB connection text is stored with its
 * password split out into its own setting and merged back in when read. Every accessor of the link
 * section calls markSecrets first, so its keys are marked secret before any read or write. The
 * file also adds a group member from a picked contact and wraps the open-file dialog, which tests
 * can replace through a stored function.
 */
#include "client/accounting/accountinglinks.h"

#include <QDir>

#include "client/records/basGeneral.h"
#include "client/records/clsGroupContact.h"
#include "client/records/settingsapp.h"
#include "client/records/signedinaccount.h"
#include "platform/base/events.h"
#include "platform/db/connectiontext.h"
#include "platform/settings/settings.h"
#include "platform/ui/messagebox.h"
#include "platform/ui/pickers.h"

namespace accounting {

namespace {

using platform::settings::DeleteSetting;
using platform::settings::GetSetting;
using platform::settings::SaveSetting;

const QString LinkSection = QStringLiteral("SMS X");
const QString QbConnectionKey = QStringLiteral("B1");
const QString QbFileKey = QStringLiteral("B2");
const QString MyobKey = QStringLiteral("A1");
const QString MyobPasswordKey = QStringLiteral("A1Pwd");
const QString PasswordAttribute = QStringLiteral("PWD");

// The function-local static runs the lambda once per process, and later calls do nothing. Only the
// three keys named here are marked.
void markSecrets() {
    static const bool marked = [] {
        platform::settings::markSecret(LinkSection, QbConnectionKey);
        platform::settings::markSecret(LinkSection, QbFileKey);
        platform::settings::markSecret(LinkSection, MyobPasswordKey);
        return true;
    }();
    (void)marked;
}

// Empty until SetOpenFilePicker installs one; while it is empty, PickCompanyFile shows the
// platform dialog instead.
OpenFilePicker& picker() {
    static OpenFilePicker p;
    return p;
}

}  // namespace

// One string for the whole process, returned by reference so callers read and assign it directly;
// nothing here saves it.
QString& QuickBooksConnectionText() {
    static QString text;
    return text;
}

QString StoredQuickBooksConnection() {
    markSecrets();
    return basGeneral::UnscrambleText(
        GetSetting(MSMS::SettingsApp, LinkSection, QbConnectionKey, QString()));
}

QString StoredQuickBooksCompanyFile() {
    markSecrets();
    return basGeneral::UnscrambleText(
        GetSetting(MSMS::SettingsApp, LinkSection, QbFileKey, QString()));
}

void StoreQuickBooksConnection(const QString& connection, const QString& companyFile) {
    markSecrets();
    SaveSetting(MSMS::SettingsApp, LinkSection, QbConnectionKey,
                basGeneral::ScrambleText(connection));
    SaveSetting(MSMS::SettingsApp, LinkSection, QbFileKey, basGeneral::ScrambleText(companyFile));
}

void ClearQuickBooksConnection() {
    markSecrets();
    try {
        DeleteSetting(MSMS::SettingsApp, LinkSection, QbConnectionKey);
        DeleteSetting(MSMS::SettingsApp, LinkSection, QbFileKey);
    } catch (...) {
        // A value that is not there is no error.
    }
}

// With nothing stored, the default "-1" reads as -1, which is non-zero, so the contacts are
// offered.
bool OrlimarContactsOffered() {
    // The value's leading number decides ("5x" reads 5); text with none reads as 0.
    return records::LeadingNumber(GetSetting(MSMS::SettingsApp, QStringLiteral("ClientList"),
                                             QStringLiteral("1"), QStringLiteral("-1"))) != 0.0;
}

// Writes "-1" or "0", which OrlimarContactsOffered reads back as -1 and 0.
void SetOrlimarContactsOffered(bool offered) {
    SaveSetting(MSMS::SettingsApp, QStringLiteral("ClientList"), QStringLiteral("1"),
                offered ? QStringLiteral("-1") : QStringLiteral("0"));
}

// Keys go out unchanged and every pair ends in ";", the last one too. An empty value counts as
// plain ("K=;"), and an empty list gives "". Example: {UID,"bob"},{PWD,"a;b"} gives
// "UID=bob;PWD={a;b};".
QString JoinConnectionText(const QList<platform::db::ConnectionAttribute>& attributes) {
    QString text;
    for (const platform::db::ConnectionAttribute& a : attributes) {
        const QString& v = a.value;
        const bool plain = !v.contains(QLatin1Char(';')) && !v.contains(QLatin1Char('{')) &&
                           !v.contains(QLatin1Char('}')) && !v.contains(QLatin1Char('=')) &&
                           v == v.trimmed();
        text +=
            a.key + QLatin1Char('=') + (plain ? v : platform::db::braceValue(v)) + QLatin1Char(';');
    }
    return text;
}

// An empty stored text comes back empty without the password being read. The password goes into
// the last PWD key found; with none, it is inserted after the last UID, or at the end. The result
// is rejoined, so it may be formatted differently from the stored text. Example: "DSN=x;UID=bob;"
// with password "p" gives "DSN=x;UID=bob;PWD=p;".
QString MyobConnectionString() {
    markSecrets();
    const QString stored = GetSetting(MSMS::SettingsApp, LinkSection, MyobKey, QString());
    if (stored.isEmpty()) return stored;
    QList<platform::db::ConnectionAttribute> a = platform::db::parseConnectionString(stored);
    // A text kept with its password inside (as older versions did) is used as it is.
    if (!platform::db::attributeValue(a, PasswordAttribute).isEmpty()) return stored;
    const QString password = GetSetting(MSMS::SettingsApp, LinkSection, MyobPasswordKey, QString());
    if (password.isEmpty()) return stored;
    qsizetype at = -1;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i].key.compare(PasswordAttribute, Qt::CaseInsensitive) == 0) at = i;
    if (at >= 0) {
        a[at].value = password;
    } else {
        at = a.size();
        for (qsizetype i = 0; i < a.size(); ++i)
            if (a[i].key.compare(QLatin1String("UID"), Qt::CaseInsensitive) == 0) at = i + 1;
        a.insert(at, {PasswordAttribute, password});
    }
    return JoinConnectionText(a);
}

// Keeps the first non-empty PWD value and blanks every PWD key. The password setting is
// overwritten even when no password was found. Example: "DSN=x;PWD=p;" stores "p" and
// "DSN=x;PWD=;", which MyobConnectionString turns back into "DSN=x;PWD=p;".
void SaveMyobConnectionString(const QString& text) {
    markSecrets();
    QList<platform::db::ConnectionAttribute> a = platform::db::parseConnectionString(text);
    QString password;
    for (platform::db::ConnectionAttribute& attribute : a) {
        if (attribute.key.compare(PasswordAttribute, Qt::CaseInsensitive) != 0) continue;
        if (password.isEmpty()) password = attribute.value;
        attribute.value.clear();  // the key keeps its place for the password to return to
    }
    SaveSetting(MSMS::SettingsApp, LinkSection, MyobPasswordKey, password);
    SaveSetting(MSMS::SettingsApp, LinkSection, MyobKey,
                text.isEmpty() ? QString() : JoinConnectionText(a));
}

// Title, first name and salutation are set empty; ListID picks the group table the record is saved
// into.
void AddContactToGroup(const QString& name, const QString& phone, qint32 group) {
    clsGroupContact c;
    c.Title(QString());
    c.Surname(name);
    c.Firstname(QString());
    c.Salutation(QString());
    c.MobilePhone(phone);
    c.Notes(QStringLiteral("QB Contact"));
    c.ListID(group);
    c.SaveRecord();
}

// An empty function makes picker() test false, so the platform dialog is used again.
void SetOpenFilePicker(OpenFilePicker p) { picker() = std::move(p); }

QString PickCompanyFile(QWidget* owner, const QString& caption, const QString& filter) {
    // The working folder is saved before the dialog, which may change it, and restored afterwards.
    const QString folder = QDir::currentPath();
    QString chosen;
    if (picker()) {
        // An installed picker gets no start folder; only the platform dialog is sent to the root.
        chosen = picker()(owner, caption, filter);
    } else {
        chosen = platform::ui::PickOpenFile(owner, caption, QDir::rootPath(), filter);
    }
    QDir::setCurrent(folder);  // a failure leaves things as they are
    // A cancelled pick is "" and stays "".
    return QDir::toNativeSeparators(chosen);
}

}  // namespace accounting
