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
#include "client/messaging/sentitems.h"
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
// its records goes once, whatever its writer does to the file later: the device and node it
// lies on, how many bytes it held, a digest of those bytes, the line on which the last record
// read began, a digest of its path, the start and the day it was last read at, a digest of
// each record dealt with (sent or named, a record repeated in the file as often as it is
// there) and the line of a record left unfinished at its end and not named yet. A file saved
// anew under its name (a new node) is the file that had the name. Of a changed file only the
// records not dealt with before go, so line ends or a row dropped change nothing. Entries
// written before the records were kept have four fields, or five with the path: the records
// through their last line went when the bytes they knew are still the file's first.
struct UntakenRead {
    QString node;
    qint64 size = 0;
    QString digest;
    qint64 lastLine = 0;
    QString path;
    qint64 start = 0;
    qint64 day = 0;
    QStringList records;
    qint64 unfinished = 0;
    bool knowsRecords = true;

    static std::optional<UntakenRead> parse(const QString& entry) {
        const QStringList f = entry.split(u':');
        if (f.size() != 4 && f.size() != 5 && f.size() < 9) return std::nullopt;
        UntakenRead r;
        r.node = f[0];
        r.size = f[1].toLongLong();
        r.digest = f[2];
        r.lastLine = f[3].toLongLong();
        if (f.size() >= 5) r.path = f[4];
        r.knowsRecords = f.size() >= 9;
        if (r.knowsRecords) {
            r.start = f[5].toLongLong();
            r.day = f[6].toLongLong();
            r.records = f[7].split(u',', Qt::SkipEmptyParts);
            r.unfinished = f[8].toLongLong();
        }
        return r;
    }
    QString entry() const {
        return QStringLiteral("%1:%2:%3:%4:%5:%6:%7:%8:%9")
            .arg(node)
            .arg(size)
            .arg(digest)
            .arg(lastLine)
            .arg(path)
            .arg(start)
            .arg(day)
            .arg(records.join(u','))
            .arg(unfinished);
    }
};
const QString UntakenReadsKey = QStringLiteral("SentUntakenFiles");
// The records remembered of one file, and of all, the newest: enough for a file a writer keeps
// adding to, few enough for the settings.
constexpr qsizetype RememberedRecordsPerFile = 2000;
constexpr qsizetype RememberedRecordsInAll = 20000;
// A file not read at so many starts, over so many days, is gone: each start reads every file
// still there once, so one that is there is never so far behind.
constexpr qint64 GoneAfterStarts = 20;
constexpr qint64 GoneAfterDays = 60;

// The number of this start among those that read a file the user could not take.
qint64 thisStart() {
    static const qint64 start = [] {
        const QString key = QStringLiteral("UntakenStarts");
        const qint64 n =
            platform::settings::GetSetting(MSMS::SettingsApp, PickupSection, key).toLongLong() + 1;
        platform::settings::SaveSetting(MSMS::SettingsApp, PickupSection, key, QString::number(n));
        return n;
    }();
    return start;
}

// A record as read, whatever line ends or quotes held it.
QString recordDigest(const reminders::PickupRecord& r) {
    const QString fields =
        QStringList{r.messageId, r.toPhone, r.toName, r.whenToSend, r.message}.join(QChar(0x1f));
    return digest(fields.toUtf8()).left(12);
}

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

// What is known of a file the user could not take before it is read again.
struct UntakenPlan {
    bool known = false;       // read before, under this node or (saved anew) this name
    bool unchanged = false;   // its bytes are those read before
    UntakenRead was;          // as remembered
    UntakenRead now;          // to remember once read: what it is now, what was dealt with
    qint64 sentThrough = 0;   // an entry of the older form: the records through here went
    qint64 namedThrough = 0;  // the lines refused up to here were named
};

UntakenPlan untakenPlan(int fd, const QString& path) {
    UntakenPlan plan;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return plan;
    plan.now.node = QStringLiteral("%1-%2").arg(qulonglong(st.st_dev)).arg(qulonglong(st.st_ino));
    plan.now.size = qint64(st.st_size);
    plan.now.digest = prefixDigest(fd, st.st_size);
    plan.now.path = digest(QFile::encodeName(QFileInfo(path).absoluteFilePath()));
    plan.now.start = thisStart();
    plan.now.day = QDate::currentDate().toJulianDay();
    std::optional<UntakenRead> byNode, byPath;
    for (const QString& entry : rememberedList(UntakenReadsKey)) {
        std::optional<UntakenRead> r = UntakenRead::parse(entry);
        if (!r) continue;
        if (r->node == plan.now.node) {
            byNode = r;
        } else if (!r->path.isEmpty() && r->path == plan.now.path) {
            byPath = r;  // the newest
        }
    }
    // The file it is: first the one whose bytes it still begins with, then the one of its node
    // and name written again in place, then the one of its name saved anew with changes, then
    // the one of its node under another name. A node freed by a file now gone may be a new
    // file's, so a node alone does not outweigh a name that kept its bytes.
    const auto grown = [&](const std::optional<UntakenRead>& r) {
        return r && r->size <= plan.now.size && prefixDigest(fd, r->size) == r->digest;
    };
    const auto knowsRecords = [](const std::optional<UntakenRead>& r) {
        return r && r->knowsRecords;
    };
    bool isGrown = true;
    std::optional<UntakenRead> was;
    if (grown(byNode)) {
        was = byNode;
    } else if (grown(byPath)) {
        was = byPath;
    } else {
        isGrown = false;
        if (knowsRecords(byNode) && byNode->path == plan.now.path) {
            was = byNode;
        } else if (knowsRecords(byPath)) {
            was = byPath;
        } else if (knowsRecords(byNode)) {
            was = byNode;
        }
    }
    if (!was) return plan;
    plan.known = true;
    plan.was = *was;
    plan.unchanged = isGrown && was->size == plan.now.size;
    plan.now.records = was->records;
    plan.now.lastLine = was->lastLine;
    plan.now.unfinished = was->unfinished;
    if (!was->knowsRecords) plan.sentThrough = was->lastLine;
    if (isGrown) plan.namedThrough = was->lastLine;
    return plan;
}

// Remembers what was read of an untaken file, in place of what was remembered of its node.
// Another node's entry under the same name stays: that file may be there under another name.
void rememberUntakenRead(const UntakenRead& read) {
    QStringList list = rememberedList(UntakenReadsKey);
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const QString& e) {
                                  const std::optional<UntakenRead> r = UntakenRead::parse(e);
                                  return !r || r->node == read.node ||
                                         (r->knowsRecords &&
                                          read.start - r->start > GoneAfterStarts &&
                                          read.day - r->day > GoneAfterDays);
                              }),
               list.end());
    list << read.entry();
    if (list.size() > RememberedUntaken) list = list.mid(list.size() - RememberedUntaken);
    qsizetype records = 0;
    for (const QString& e : list) records += e.count(u',') + 1;
    while (records > RememberedRecordsInAll && list.size() > 1)
        records -= list.takeFirst().count(u',') + 1;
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
    std::optional<UntakenPlan> untaken;
    reminders::PickupReading reading;
    QStringList earlier;  // the records dealt with before, each passed over once
    bool nameUnfinished = false;
    if (alreadySent) {
        untaken = untakenPlan(opened.fd, shown);
        if (untaken->unchanged) {
            // Nothing was added; a record left unfinished at its end is left so by its writer,
            // and named now, once.
            nameUnfinished = untaken->was.unfinished > 0;
            if (!nameUnfinished) {
                *alreadySent = true;
                if (untaken->was.knowsRecords && untaken->now.entry() != untaken->was.entry())
                    rememberUntakenRead(untaken->now);  // seen at this start, under this name
                ::close(opened.fd);
                return QString();
            }
        }
        if (!untaken->known)
            reminders::LogNote(QStringLiteral("Message file %1 could not be taken from its "
                                              "folder; it is sent once and then left there.")
                                   .arg(shown));
        earlier = untaken->now.records;
        reading.namedThrough = untaken->namedThrough;
        reading.holdUnfinished = !nameUnfinished;
        reading.readBefore = [&](const reminders::PickupRecord& r) {
            const QString d = recordDigest(r);
            if (r.line > untaken->sentThrough && earlier.removeOne(d)) return true;
            untaken->now.records << d;
            return r.line <= untaken->sentThrough;
        };
    }
    // The name is removed only while it is still the file read.
    const int read = ::fcntl(opened.fd, F_DUPFD_CLOEXEC, 0);
    const reminders::PickupFile file =
        reminders::ReadPickupFile(opened.fd, QFileInfo(shown).fileName(), reading);
    if (untaken) {
        // Remembered before a message goes, so that nothing is sent twice, whatever happens.
        UntakenRead& now = untaken->now;
        now.lastLine = std::max(file.lastLine, untaken->sentThrough);
        now.unfinished = file.unfinishedLine;
        if (now.records.size() > RememberedRecordsPerFile)
            now.records = now.records.mid(now.records.size() - RememberedRecordsPerFile);
        rememberUntakenRead(now);
        // Its writer may be at it yet: a later scan tells whether it was left so.
        if (file.unfinishedLine > 0) MSMS::LookAgainAtPickupFile(shown);
        if (untaken->known && file.records.empty() && file.refused.isEmpty() &&
            file.stopped.isEmpty()) {
            // Nothing was added since it was read but filler, rows sent before or a record
            // not yet finished.
            *alreadySent = true;
            if (read >= 0) ::close(read);
            return QString();
        }
    }
    if (nameUnfinished) {
        // Every other record was dealt with before, and the file stays as its writer left it.
        if (read >= 0) ::close(read);
        const QString text = QStringLiteral(
                                 "%1\r\nNothing from that line on has been sent; should its writer "
                                 "finish that message, it is sent then.")
                                 .arg(file.stopped.join(QStringLiteral("\r\n")));
        records::AppendSendLog(QString(), 0, text);
        return text;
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
