/*
 * Keeps the installed account source and the start folder, and reads account text as numbers. An
 * account number goes from text through LeadingNumber to AccountNumber::FromText, which rounds it
 * or marks it huge, and toInt32 then throws when it does not fit 32 bits. The start folder is held
 * with its device and inode, so StartFolder can tell whether the current folder is still that one.
 */
#include "client/records/signedinaccount.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <cmath>
#include <limits>

#include "platform/base/error.h"

namespace records {

namespace {
const CurrentAccountSource* accountSource = nullptr;
// The folder's text and what it is: the folder entered at start keeps being the current one
// whatever it is renamed to, so its current name is given, never the text again.
struct StartFolderHeld {
    QString text;
    dev_t device = 0;
    ino_t inode = 0;
};

StartFolderHeld& startFolder() {
    static StartFolderHeld folder;
    return folder;
}
}  // namespace

void setCurrentAccountSource(const CurrentAccountSource* source) { accountSource = source; }

QString CurrentAcNoText() { return accountSource ? accountSource->AcNoText() : QString(); }

int CurrentSubAcNo() { return accountSource ? accountSource->SubAcNo() : 0; }

qint32 CurrentAcNo() { return AccountNumber::FromText(CurrentAcNoText()).toInt32(); }

AccountNumber AccountNumber::FromText(const QString& text) {
    const double n = LeadingNumber(text);
    AccountNumber a;
    // A magnitude of 1e15 or more, or infinity from a very long run of digits, fails this test and
    // is held as huge.
    if (!(std::fabs(n) < 1e15)) {
        a.value_ = -1;
        a.huge_ = true;
    } else {
        // Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
        a.value_ = std::llround(n);
    }
    return a;
}

qint32 AccountNumber::toInt32() const {
    if (huge_ || value_ < std::numeric_limits<qint32>::min() ||
        value_ > std::numeric_limits<qint32>::max())
        throw platform::RuntimeError(platform::err::Overflow, QStringLiteral("Overflow"));
    return static_cast<qint32>(value_);
}

double LeadingNumber(const QString& text) {
    QString s;
    s.reserve(text.size());
    // Blanks anywhere are dropped first, so " 1 2.5x" reads as 12.5.
    for (QChar c : text)
        if (c != u' ' && c != u'\t') s.append(c);
    int i = 0;
    double sign = 1;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) {
        if (s[i] == u'-') sign = -1;
        ++i;
    }
    double value = 0;
    bool point = false;
    double scale = 1;
    for (; i < s.size(); ++i) {
        const QChar c = s[i];
        // A second point ends the number: "1.2.3" gives 1.2.
        if (c == u'.' && !point) {
            point = true;
        } else if (c >= u'0' && c <= u'9') {
            if (point) {
                scale /= 10;
                value += (c.unicode() - u'0') * scale;
            } else {
                value = value * 10 + (c.unicode() - u'0');
            }
        } else {
            break;
        }
    }
    return sign * value;
}

qint32 ToLong(double value) {
    // Unlike FromText: 2.5 gives 2 and 3.5 gives 4.
    const double r = std::nearbyint(value);  // the default rounding mode: half to even
    if (!std::isfinite(r) || r < std::numeric_limits<qint32>::min() ||
        r > std::numeric_limits<qint32>::max())
        throw platform::RuntimeError(platform::err::Overflow, QStringLiteral("Overflow"));
    return static_cast<qint32>(r);
}

void setStartFolder(const QString& folder) {
    StartFolderHeld held{folder};
    struct stat st {};
    // When stat fails the inode stays 0, and StartFolder then gives the text as it was entered.
    if (!folder.isEmpty() && ::stat(QFile::encodeName(folder).constData(), &st) == 0) {
        held.device = st.st_dev;
        held.inode = st.st_ino;
    }
    startFolder() = held;
}

QString StartFolder() {
    const StartFolderHeld& f = startFolder();
    struct stat here {};
    // An unset folder, or "." still having the start folder's device and inode, gives the current
    // folder's present path.
    if (f.text.isEmpty() || (f.inode != 0 && ::stat(".", &here) == 0 && here.st_dev == f.device &&
                             here.st_ino == f.inode))
        return QDir::toNativeSeparators(QDir::currentPath());
    return f.text;
}

}  // namespace records
