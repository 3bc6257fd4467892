#include "client/reminders/FrmSMSPickup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCloseEvent>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>

#include "client/messaging/hosts.h"
#include "client/records/basGeneral.h"
#include "client/records/foldernames.h"
#include "client/records/sendlog.h"
#include "client/records/settingsapp.h"
#include "client/reminders/FrmDateTimePick.h"
#include "client/reminders/clock.h"
#include "client/reminders/messagingadapter.h"
#include "client/reminders/pickupfile.h"
#include "client/reminders/reminderlog.h"
#include "client/reminders/sendsteps.h"
#include "platform/settings/settings.h"
#include "platform/ui/forms.h"
#include "platform/ui/grid.h"
#include "platform/ui/messagebox.h"

namespace ui = platform::ui;

namespace {

enum Col { ColBlank, ColSent, ColId, ColPhone, ColName, ColWhen, ColMessage, ColCount };

// Files the user could not take out of the folder (another user's file in a sticky folder,
// another program's folder): each is sent once and left there. What was sent is remembered
// across starts by the file's identity and content, the newest so many.
constexpr qsizetype RememberedUntaken = 1000;
const QString PickupSection = QStringLiteral("ExternalApp");

QStringList rememberedList(const QString& key) {
    return platform::settings::GetSetting(MSMS::SettingsApp, PickupSection, key)
        .split(u' ', Qt::SkipEmptyParts);
}

// Adds `entry` to the list under `key`; false when it was there already.
bool rememberOnce(const QString& key, const QString& entry) {
    QStringList list = rememberedList(key);
    if (list.contains(entry)) return false;
    list << entry;
    if (list.size() > RememberedUntaken) list = list.mid(list.size() - RememberedUntaken);
    platform::settings::SaveSetting(MSMS::SettingsApp, PickupSection, key, list.join(u' '));
    return true;
}

QString digest(const QByteArray& bytes) {
    return QString::fromLatin1(
        QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().left(32));
}

// What was read of a file the user could not take, remembered across starts so that each of
// its records goes once, also when its writer adds to it later: the device and node it lies on,
// how many bytes it held, a digest of those bytes, the line on which the last record read
// began and a digest of its path. A writer that saves the file anew under the same name (a new
// node) with the same first bytes has added to it; bytes that no longer match make it a new
// file, whatever node or name it has. Entries written before the path was kept have four fields.
struct UntakenRead {
    QString node;
    qint64 size = 0;
    QString digest;
    qint64 lastLine = 0;
    QString path;
    QString entry() const {
        return QStringLiteral("%1:%2:%3:%4:%5")
            .arg(node)
            .arg(size)
            .arg(digest)
            .arg(lastLine)
            .arg(path);
    }
};
const QString UntakenReadsKey = QStringLiteral("SentUntakenFiles");

// The digest of the first `size` bytes of the file open on `fd`; "" when fewer can be read.
QString prefixDigest(int fd, qint64 size) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray piece(64 * 1024, Qt::Uninitialized);
    for (off_t at = 0; at < size;) {
        const std::size_t want = std::size_t(std::min<qint64>(piece.size(), size - at));
        const ssize_t n = ::pread(fd, piece.data(), want, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return QString();
        hash.addData(QByteArrayView(piece.constData(), n));
        at += n;
    }
    return QString::fromLatin1(hash.result().toHex().left(32));
}

// Where reading the file open on `fd` under `path` is to go on: the last line read of it before
// (0 for a file never read, or one whose bytes were replaced since), and what is remembered once
// this read is done; nothing when the file holds nothing it did not hold when it was read.
std::optional<std::pair<qint64, UntakenRead>> untakenReadFrom(int fd, const QString& path) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::pair<qint64, UntakenRead>{0, {}};
    UntakenRead now{QStringLiteral("%1-%2").arg(qulonglong(st.st_dev)).arg(qulonglong(st.st_ino)),
                    qint64(st.st_size), prefixDigest(fd, st.st_size), 0,
                    digest(QFile::encodeName(QFileInfo(path).absoluteFilePath()))};
    for (const QString& entry : rememberedList(UntakenReadsKey)) {
        const QStringList f = entry.split(u':');
        if (f.size() < 4 || (f[0] != now.node && (f.size() < 5 || f[4] != now.path))) continue;
        const qint64 size = f[1].toLongLong();
        if (size > now.size || prefixDigest(fd, size) != f[2]) continue;
        if (size == now.size) return std::nullopt;
        return std::pair<qint64, UntakenRead>{f[3].toLongLong(), now};
    }
    return std::pair<qint64, UntakenRead>{0, now};
}

// Remembers what was read of an untaken file, in place of what was remembered of its node or
// its path: both are this file now.
void rememberUntakenRead(const UntakenRead& read) {
    QStringList list = rememberedList(UntakenReadsKey);
    list.erase(
        std::remove_if(list.begin(), list.end(),
                       [&](const QString& e) {
                           return e.section(u':', 0, 0) == read.node ||
                                  (!read.path.isEmpty() && e.section(u':', 4, 4) == read.path);
                       }),
        list.end());
    list << read.entry();
    if (list.size() > RememberedUntaken) list = list.mid(list.size() - RememberedUntaken);
    platform::settings::SaveSetting(MSMS::SettingsApp, PickupSection, UntakenReadsKey,
                                    list.join(u' '));
}

// Gives the file `name` a free name beside it that neither "Send*.csv" nor "SilentSend*.csv"
// matches, after the name it was dropped under; where it is now.
QString keep(const platform::files::SharedFolder& folder, const QString& name,
             const QString& dropped) {
    const QFileInfo info(dropped);
    for (int n = 1; n < 1000; ++n) {
        const QString kept = n == 1 ? QStringLiteral("Refused %1").arg(info.fileName())
                                    : QStringLiteral("Refused %1 (%2).%3")
                                          .arg(info.completeBaseName())
                                          .arg(n)
                                          .arg(info.suffix());
        if (folder.rename(name, kept, nullptr)) return folder.shown(kept);
        if (!folder.exists(kept)) break;
    }
    return folder.shown(folder.spelled(name));
}

}  // namespace

FrmSMSPickup::FrmSMSPickup() {
    setWindowTitle(QStringLiteral("SMS CSV Pickup"));
    auto* l = new QVBoxLayout(this);
    l->addWidget(new QLabel(QStringLiteral("List of Messages that will be sent.")));
    VSFlexGrid1 = new ui::Grid;
    VSFlexGrid1->setCols(ColCount);
    VSFlexGrid1->setRows(1);
    const QStringList headers{QString(),
                              QStringLiteral("Sent"),
                              QStringLiteral("Message ID"),
                              QStringLiteral("To Phone"),
                              QStringLiteral(" To Name"),
                              QStringLiteral("When To Send"),
                              QStringLiteral("Message")};
    for (int c = 0; c < ColCount; ++c) VSFlexGrid1->setTextMatrix(0, c, headers[c]);
    VSFlexGrid1->setColHidden(ColSent, true);
    l->addWidget(VSFlexGrid1, 1);
    auto* buttons = new QHBoxLayout;
    Command7 = new QPushButton(QStringLiteral("Send"));
    MyButton1 = new QPushButton(QStringLiteral("Send - Delayed Delivery"));
    MyButton1->setToolTip(QStringLiteral(
        "Sends the messages but they are not delivered to the Recipients until at a later date "
        "and time you speciify."));
    Command6 = new QPushButton(QStringLiteral("Delete Selected"));
    buttons->addWidget(Command7);
    buttons->addWidget(MyButton1);
    buttons->addWidget(Command6);
    l->addLayout(buttons);
    l->addWidget(new QLabel(QStringLiteral(
        "NB Use of 'Delayed Delivery' Button will override 'When to Send' setting. ")));
    LblPreview = new QLabel(
        QStringLiteral("Message Preview      (you can edit this message before sending)"));
    TxtMergeCtrl = new QPlainTextEdit;
    Command4 = new QPushButton(QStringLiteral("Update This Message"));
    Command4->hide();
    l->addWidget(LblPreview);
    l->addWidget(TxtMergeCtrl);
    l->addWidget(Command4);
    connect(Command7, &QPushButton::clicked, this, &FrmSMSPickup::Command7_Click);
    connect(MyButton1, &QPushButton::clicked, this, &FrmSMSPickup::MyButton1_Click);
    connect(Command6, &QPushButton::clicked, this, &FrmSMSPickup::Command6_Click);
    review_ = {VSFlexGrid1, TxtMergeCtrl, Command4, ColMessage};
    review_.connect(this);
    connect(Command4, &QPushButton::clicked, this, &FrmSMSPickup::Command4_Click);
    resize(760, 480);
}

void FrmSMSPickup::AAALoad_CSV(const QString& strCSVFileName, bool bShowMe) {
    showSendForm_ = bShowMe;
    records::BeginLogBatch();
    try {
        const QFileInfo info(strCSVFileName);
        const std::unique_ptr<platform::files::SharedFolder> folder =
            records::ExchangeFolderFiles(info.absolutePath());
        const QString name = info.fileName();
        const QString claimed = name + QStringLiteral(".taken");
        QString refused;
        QString folderKeepsFiles;
        if (folder->rename(name, claimed, nullptr)) {
            refused = LoadCsvFile(info.dir().filePath(claimed), strCSVFileName);
        } else if (!folder->exists(name)) {
            // Another copy of the program took it first.
            ui::Forms::unload(this);
            return;
        } else {
            bool alreadySent = false;
            refused = LoadCsvFile(strCSVFileName, strCSVFileName, &alreadySent);
            if (alreadySent) {
                ui::Forms::unload(this);
                return;
            }
            if (rememberOnce(QStringLiteral("UntakenFoldersTold"),
                             digest(QFile::encodeName(info.absolutePath()))))
                folderKeepsFiles = QStringLiteral(
                                       "The folder %1 does not let you take the message files "
                                       "other programs leave there. Each file is sent once "
                                       "and left there; to have them removed once sent, ask "
                                       "the folder's owner to let you rename files in it.")
                                       .arg(QDir::toNativeSeparators(info.absolutePath()));
        }
        // Told once the messages read are on their way (or on show): the file counts as sent
        // by now, so an unattended file must not wait for a box nobody may close before the
        // program ends.
        if (bShowMe) {
            show();
        } else if (VSFlexGrid1->Rows() > 1) {
            Command7_Click();
        } else {
            ui::Forms::unload(this);
        }
        if (!folderKeepsFiles.isEmpty()) ui::MsgBox(folderKeepsFiles, ui::OKOnly | ui::Information);
        if (!refused.isEmpty()) ui::MsgBox(refused, ui::OKOnly | ui::Exclamation);
    } catch (const std::exception& e) {
        ui::MsgBox(QString::fromUtf8(e.what()), ui::OKOnly);
        if (!bShowMe) ui::Forms::unload(this);
    }
}

QString FrmSMSPickup::LoadCsvFile(const QString& path, const QString& dropped, bool* alreadySent) {
    const QString shown = dropped.isEmpty() ? path : dropped;
    const QFileInfo info(path);
    const std::unique_ptr<platform::files::SharedFolder> folder =
        records::ExchangeFolderFiles(info.absolutePath());
    const QString name = info.fileName();
    VSFlexGrid1->setRows(1);
    // Another program's file may be another user's, but only a regular file of one name and
    // of a message file's size is read; one refused for its form is kept, never deleted, so a
    // writer that put it there another way loses nothing.
    const platform::files::OpenedFile opened = folder->open(name, O_RDONLY);
    if (!opened) {
        if (opened.fault == platform::files::FileFault::Missing) return QString();
        // A file that cannot be taken stays refused: it is named once, not at every scan.
        if (alreadySent) {
            *alreadySent = !rememberOnce(QStringLiteral("SentUntaken"),
                                         digest((shown + u'\n' + opened.why).toUtf8()));
            if (*alreadySent) return QString();
        }
        const QString text =
            QStringLiteral("%1 Nothing was sent from it; it is kept as %2.")
                .arg(opened.why, QDir::toNativeSeparators(keep(*folder, name, shown)));
        records::AppendSendLog(QString(), 0, text);
        return text;
    }
    qint64 readThrough = 0;
    std::optional<UntakenRead> untaken;
    if (alreadySent) {
        const auto from = untakenReadFrom(opened.fd, shown);
        *alreadySent = !from;
        if (*alreadySent) {
            ::close(opened.fd);
            return QString();
        }
        readThrough = from->first;
        untaken = from->second;
        if (readThrough == 0)
            reminders::LogNote(QStringLiteral("Message file %1 could not be taken from its "
                                              "folder; it is sent once and then left there.")
                                   .arg(shown));
    }
    // The name is removed only while it is still the file read.
    const int read = ::fcntl(opened.fd, F_DUPFD_CLOEXEC, 0);
    const reminders::PickupFile file =
        reminders::ReadPickupFile(opened.fd, QFileInfo(shown).fileName(), readThrough);
    if (untaken) {
        // Remembered before a message goes, so that nothing is sent twice, whatever happens.
        untaken->lastLine = std::max(file.lastLine, readThrough);
        rememberUntakenRead(*untaken);
        if (readThrough > 0 && file.records.empty() && file.refused.isEmpty() &&
            file.stopped.isEmpty()) {
            // Only filler was added since it was read.
            *alreadySent = true;
            if (read >= 0) ::close(read);
            return QString();
        }
    }
    int n = 0;
    for (const reminders::PickupRecord& r : file.records) {
        ++n;
        VSFlexGrid1->setRows(n + 1);
        VSFlexGrid1->setTextMatrix(n, ColId, r.messageId);
        VSFlexGrid1->setTextMatrix(n, ColPhone, r.toPhone);
        VSFlexGrid1->setTextMatrix(n, ColName, r.toName);
        VSFlexGrid1->setTextMatrix(n, ColWhen, r.whenToSend);
        VSFlexGrid1->setTextMatrix(n, ColMessage, r.message);
    }
    if (file.refused.isEmpty() && file.stopped.isEmpty()) {
        folder->remove(name, nullptr, read);
        if (read >= 0) ::close(read);
        return QString();
    }
    if (read >= 0) ::close(read);
    // A message left out is not sent, so its file stays, under a name the folder scan passes
    // over so that the others are not sent again.
    const QString where = QDir::toNativeSeparators(keep(*folder, name, shown));
    const QString others =
        showSendForm_ ? QStringLiteral("listed for sending") : QStringLiteral("sent");
    QString text;
    if (file.stopped.isEmpty()) {
        text = QStringLiteral(
                   "%1: %2 left out and the other messages are %3. The file is kept "
                   "as %4.")
                   .arg(file.refused,
                        file.refusedCount == 1 ? QStringLiteral("that message is")
                                               : QStringLiteral("those messages are"),
                        others, where);
    } else {
        QStringList why = file.stopped;
        if (!file.refused.isEmpty()) why.prepend(file.refused + u'.');
        const std::size_t left = file.refusedCount + std::size_t(file.stopped.size());
        text = QStringLiteral(
                   "%1\r\n%2 left out and the other messages are %3. The file is "
                   "kept as %4.")
                   .arg(why.join(QStringLiteral("\r\n")),
                        left == 1 ? QStringLiteral("That message is")
                                  : QStringLiteral("Those messages are"),
                        others, where);
    }
    records::AppendSendLog(QString(), 0, text);
    return text;
}

void FrmSMSPickup::Command4_Click() { review_.UpdateCurrentMessage(); }

void FrmSMSPickup::Command6_Click() { review_.DeleteCurrentRow({}, ColPhone, this); }

void FrmSMSPickup::Command7_Click() {
    Command7->setEnabled(false);
    MyButton1->setEnabled(false);
    LblPreview->hide();
    TxtMergeCtrl->hide();
    if (VSFlexGrid1->Rows() > 1) SendAll();
}

void FrmSMSPickup::SendAll() {
    std::vector<reminders::OutgoingMessage> messages;
    for (int r = 1; r < VSFlexGrid1->Rows(); ++r) {
        reminders::OutgoingMessage m;
        m.message = VSFlexGrid1->TextMatrix(r, ColMessage);
        m.toPhone = VSFlexGrid1->TextMatrix(r, ColPhone);
        m.toName = VSFlexGrid1->TextMatrix(r, ColName);
        m.externalId = VSFlexGrid1->TextMatrix(r, ColId);
        m.deliverAt = sendAt_.isValid()
                          ? sendAt_
                          : reminders::WhenToSendMoment(VSFlexGrid1->TextMatrix(r, ColWhen))
                                .value_or(QDateTime());
        m.timeZone = timeZone_;
        messages.push_back(m);
    }
    QStringList refused;
    reminders::SendMessages(messages, showSendForm_, &refused);
    reminders::ReportRefused(refused, QStringLiteral("Messages not sent"), showSendForm_, this);
    if (!showSendForm_) ui::Forms::unload(this);
}

void FrmSMSPickup::MyButton1_Click() {
    sendAt_ = QDateTime();
    QDateTime chosen;
    if (!reminders::AskDeliveryMoment(this, chosen)) return;
    sendAt_ = chosen;
    timeZone_ = reminders::StoredTimeZone();
    Command7_Click();
}

void FrmSMSPickup::closeEvent(QCloseEvent* event) {
    event->accept();
    ui::Forms::unload(this);
}

namespace reminders {
namespace {
struct PickupWindows : messaging::PickupHost {
    void AAALoad_CSV(const QString& file, bool showMe) override {
        auto* w = new FrmSMSPickup;
        ui::Forms::track(w);
        w->AAALoad_CSV(file, showMe);
    }
};
}  // namespace

void InstallPickupWindow() {
    static PickupWindows windows;
    messaging::SetPickupHost(&windows);
}
}  // namespace reminders
