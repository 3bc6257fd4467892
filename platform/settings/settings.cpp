#include "platform/settings/settings.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QMap>
#include <QMutex>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryFile>
#include <QThread>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

#include "platform/base/privatefiles.h"
#include "platform/base/safefile.h"
#include "platform/settings/secretstore.h"

namespace platform::settings {

namespace {

const QString kProduct = QStringLiteral("SMSOrlimar");
constexpr auto kPrivate = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// The key path QSettings itself would use: either separator, no empty components.
QString normalizedPath(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (c == QLatin1Char('\\')) c = QLatin1Char('/');
        if (c == QLatin1Char('/') && (out.isEmpty() || out.endsWith(QLatin1Char('/')))) continue;
        out += c;
    }
    while (out.endsWith(QLatin1Char('/'))) out.chop(1);
    return out;
}

// Section and key joined; empty when either is missing.
QString keyPath(const QString& section, const QString& key) {
    const QString s = normalizedPath(section);
    const QString k = normalizedPath(key);
    if (s.isEmpty() || k.isEmpty()) return QString();
    return s + QLatin1Char('/') + k;
}

QString fileBaseName(const QString& app) {
    QString name = app.trimmed();
    name.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('\\'), QLatin1Char('_'));
    return name;
}

QString configFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QLatin1Char('/') + kProduct;
}

// What identifies one version of the file on disk; QSettings replaces the file on every write,
// so the inode changes even when size and time happen to match. The status times of the file
// and its folder change with their owner and mode, which decide whether the file is used.
struct FileStamp {
    bool exists = false;
    ino_t inode = 0;
    off_t size = 0;
    timespec mtime{};
    timespec ctime{};
    ino_t folderInode = 0;
    timespec folderCtime{};
    bool operator==(const FileStamp& o) const {
        const auto same = [](const timespec& a, const timespec& b) {
            return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
        };
        return exists == o.exists && inode == o.inode && size == o.size && same(mtime, o.mtime) &&
               same(ctime, o.ctime) && folderInode == o.folderInode &&
               same(folderCtime, o.folderCtime);
    }
};

// Readable by the user alone; a file left open to others by an older copy is closed up by the
// next write.
bool isPrivate(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && (st.st_mode & 077) == 0;
}

FileStamp stampOf(const QString& path, const QString& folder) {
    FileStamp stamp;
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) == 0) {
        stamp.exists = true;
        stamp.inode = st.st_ino;
        stamp.size = st.st_size;
        stamp.mtime = st.st_mtim;
        stamp.ctime = st.st_ctim;
    }
    if (::stat(QFile::encodeName(folder).constData(), &st) == 0) {
        stamp.folderInode = st.st_ino;
        stamp.folderCtime = st.st_ctim;
    }
    return stamp;
}

// The settings folder and file held open. They name the servers her login and its password go
// to, so a folder or file another user owns or may change is not used: `refusal` says which
// and whose. `file` is not open when there is none (`openError` says why).
struct HeldFile {
    platform::files::UniqueFd folder;
    platform::files::UniqueFd file;
    struct stat status {};
    int openError = 0;
    QString refusal;
};

// Why the file at `path` is not used: `reasons` say who else may change it or its folder.
QString refusalText(const QStringList& reasons, bool otherOwner, const QString& path) {
    return QStringLiteral(
               "The settings file %1 is not used, because %2. SMS Orlimar reads no setting from "
               "it and saves none in it, so it connects to no server that file names. %3, then "
               "start SMS Orlimar again.")
        .arg(QDir::toNativeSeparators(path), reasons.join(QStringLiteral(", and ")),
             otherOwner ? QStringLiteral("Remove it, or have it made yours")
                        : QStringLiteral("Let no one but you write it"));
}

HeldFile holdFile(const QString& folder, const QString& path) {
    using platform::files::OtherWriter;
    HeldFile held;
    held.folder.reset(
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!held.folder) {
        held.openError = errno;
        return held;
    }
    struct stat st {};
    if (::fstat(held.folder.get(), &st) != 0) {
        held.openError = errno;
        held.folder.reset();
        return held;
    }
    const QByteArray name = QFile::encodeName(QFileInfo(path).fileName());
    unsigned folderWriter = 0;
    if (const OtherWriter w = platform::files::otherWriterOf(st, held.folder.get(), &folderWriter);
        w != OtherWriter::None) {
        QStringList reasons;
        bool otherOwner = w == OtherWriter::Owner;
        // A file another user put in such a folder is named with its owner too.
        struct stat there {};
        if (::fstatat(held.folder.get(), name.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
            platform::files::otherWriterOf(there) == OtherWriter::Owner) {
            reasons << platform::files::otherWriterText(OtherWriter::Owner, there,
                                                        QDir::toNativeSeparators(path));
            otherOwner = true;
        }
        reasons << platform::files::otherWriterText(w, st, QDir::toNativeSeparators(folder),
                                                    folderWriter);
        held.refusal = refusalText(reasons, otherOwner, path);
        return held;
    }
    // A link is followed (a settings file kept with the user's other dotfiles); what counts is
    // the file it leads to. A FIFO never holds the start up.
    held.file.reset(::openat(held.folder.get(), name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!held.file) {
        held.openError = errno;
        return held;
    }
    if (::fstat(held.file.get(), &held.status) != 0) {
        held.openError = errno;
        held.file.reset();
        return held;
    }
    if (!S_ISREG(held.status.st_mode)) {
        held.refusal = QStringLiteral(
                           "The settings file %1 is not used, because it is not a file. SMS "
                           "Orlimar reads no setting from it and saves none in it. Remove it, "
                           "then start SMS Orlimar again.")
                           .arg(QDir::toNativeSeparators(path));
        return held;
    }
    unsigned fileWriter = 0;
    if (const OtherWriter w =
            platform::files::otherWriterOf(held.status, held.file.get(), &fileWriter);
        w != OtherWriter::None)
        held.refusal = refusalText({platform::files::otherWriterText(
                                       w, held.status, QDir::toNativeSeparators(path), fileWriter)},
                                   w == OtherWriter::Owner, path);
    return held;
}

// A change of one application's file, kept until it is written.
struct Change {
    enum Kind { Set, Remove, RemoveSection };
    Kind kind;
    QString path;  // key path, or the section's path for RemoveSection
    QString value;
};

// A case-blind index over the spellings a file stores.
class KeyIndex {
public:
    explicit KeyIndex(const QStringList& stored) {
        for (const QString& key : stored) {
            keys_[key.toLower()].append(key);
            for (qsizetype slash = key.indexOf(QLatin1Char('/')); slash > 0;
                 slash = key.indexOf(QLatin1Char('/'), slash + 1)) {
                const QString group = key.left(slash);
                groups_.insert(group.toLower(), group);  // insert keeps the first spelling met
            }
        }
    }

    QStringList spellings(const QString& path) const { return keys_.value(path.toLower()); }

    QStringList inSection(const QString& section) const {
        const QString prefix = section.toLower() + QLatin1Char('/');
        QStringList found;
        for (auto it = keys_.constBegin(); it != keys_.constEnd(); ++it)
            if (it.key().startsWith(prefix)) found += it.value();
        return found;
    }

    // A new key goes into its section as already spelled in the file, so "sms" and "SMS" stay
    // one section.
    QString spelledLikeStoredGroups(const QString& path) const {
        QString result = path;
        for (qsizetype slash = path.lastIndexOf(QLatin1Char('/')); slash > 0;
             slash = path.lastIndexOf(QLatin1Char('/'), slash - 1)) {
            const auto it = groups_.constFind(path.left(slash).toLower());
            if (it != groups_.constEnd()) {
                result.replace(0, slash, *it);
                break;
            }
        }
        return result;
    }

private:
    QHash<QString, QStringList> keys_;  // lower-case key path -> stored spellings
    QHash<QString, QString> groups_;    // lower-case group path -> stored spelling
};

// The values of a file as this process sees them; removing a key removes its subkeys too, as
// QSettings does.
class Values {
public:
    QStringList allKeys() const { return map_.keys(); }
    void setValue(const QString& key, const QString& value) { map_.insert(key, value); }
    void remove(const QString& key) {
        map_.remove(key);
        const QString prefix = key + QLatin1Char('/');
        for (auto it = map_.lowerBound(prefix); it != map_.end() && it.key().startsWith(prefix);)
            it = map_.erase(it);
    }
    QString value(const QString& key) const { return map_.value(key); }

    static Values of(const QSettings& settings) {
        Values v;
        for (const QString& key : settings.allKeys()) {
            const QVariant value = settings.value(key);
            // A hand-edited line with bare commas comes back as a list.
            v.map_.insert(key, value.typeId() == QMetaType::QStringList
                                   ? value.toStringList().join(QLatin1Char(','))
                                   : value.toString());
        }
        return v;
    }

private:
    QMap<QString, QString> map_;
};

// Applies a change to the values in memory or to the file's copy being written, each seen
// with the spellings it holds then.
template <typename Store>
void apply(Store& store, const Change& change) {
    const KeyIndex index(store.allKeys());
    switch (change.kind) {
        case Change::Set: {
            const QStringList spellings = index.spellings(change.path);
            const QString target = spellings.isEmpty() ? index.spelledLikeStoredGroups(change.path)
                                                       : spellings.first();
            for (qsizetype i = 1; i < spellings.size(); ++i) store.remove(spellings[i]);
            store.setValue(target, change.value);
            break;
        }
        case Change::Remove:
            for (const QString& s : index.spellings(change.path)) store.remove(s);
            break;
        case Change::RemoveSection:
            for (const QString& s : index.inSection(change.path)) store.remove(s);
            break;
    }
}

// The writers' lock beside a file. The kernel drops a flock with its holder, so a copy that was
// killed while writing never holds up another; a live holder is waited for a little while, then
// the write goes ahead anyway, as the file is only ever replaced whole.
class WriteLock {
public:
    explicit WriteLock(const QString& path)
        : fd_(::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        if (fd_ < 0) return;
        QDeadlineTimer deadline(kLockWaitMs);
        while (::flock(fd_, LOCK_EX | LOCK_NB) != 0 && !deadline.hasExpired()) QThread::msleep(10);
    }
    ~WriteLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;

private:
    static constexpr int kLockWaitMs = 2000;
    int fd_;
};

// One application's INI file. Changes show at once to this process and reach the file together
// at the next flush, each flush replacing the file whole with what is on disk then plus them.
// Tells the handler that the file at `path` could not be read (below).
void tellUnread(const QString& path, const QString& why);
// Tells the handler `text`; false when there is no application yet to tell it on.
bool tellUser(const QString& text);

class AppFile {
public:
    AppFile(QString path, QString folder)
        : path_(std::move(path)), folder_(std::move(folder)), index_(QStringList()) {
        load();
    }

    const QString& path() const { return path_; }
    const QString& folder() const { return folder_; }
    bool dirty() const { return !pending_.isEmpty(); }

    std::optional<QString> read(const QString& key) {
        refreshIfChanged();
        const QStringList spellings = index_.spellings(key);
        if (spellings.isEmpty()) return std::nullopt;
        return values_.value(spellings.first());
    }

    bool holds(const QString& key) {
        refreshIfChanged();
        return !index_.spellings(key).isEmpty();
    }

    bool holdsSection(const QString& section) {
        refreshIfChanged();
        return !index_.inSection(section).isEmpty();
    }

    void change(Change c) {
        refreshIfChanged();
        // Most of what a start saves is already there as it stands; the file is left alone.
        if (c.kind == Change::Set) {
            const QStringList spellings = index_.spellings(c.path);
            if (spellings.size() == 1 && values_.value(spellings.first()) == c.value &&
                isPrivate(path_))
                return;
        }
        apply(values_, c);
        index_ = KeyIndex(values_.allKeys());
        pending_.append(std::move(c));
    }

    bool unkept() const { return !unkept_.isEmpty(); }

    // Writes the pending changes; `createFolder` false leaves a folder that is gone alone. Why
    // they were not written, "" when they were: then reads show the file as it stands, without
    // them, and they wait for retryUnkept() or dropUnkept().
    QString flush(bool createFolder) {
        if (pending_.isEmpty()) return {};
        const QList<Change> changes = std::exchange(pending_, {});
        if (!createFolder && !QFileInfo::exists(folder_)) return {};
        const QString why = write(changes);
        if (!why.isEmpty()) {
            unkept_.append(changes);
            load();
        }
        return why;
    }

    // The changes that were not written are pending again, for the next flush.
    void retryUnkept() {
        for (Change& c : std::exchange(unkept_, {})) change(std::move(c));
    }
    void dropUnkept() { unkept_.clear(); }

private:
    QString write(const QList<Change>& changes) {
        // The user's alone, whatever the umask: her passwords may be kept in it.
        if (!QDir().mkpath(QFileInfo(folder_).absolutePath()) ||
            (::mkdir(QFile::encodeName(folder_).constData(), 0700) != 0 && errno != EEXIST))
            return QStringLiteral("the folder %1 cannot be made").arg(folder_);
        if (const HeldFile folder = holdFile(folder_, path_); !folder.refusal.isEmpty()) {
            qWarning("settings: %s", qPrintable(folder.refusal));
            return folder.refusal;
        }
        WriteLock lock(path_ + QStringLiteral(".lck"));
        // Held again under the lock: another copy of the program may have replaced it meanwhile.
        const HeldFile held = holdFile(folder_, path_);
        if (!held.refusal.isEmpty()) {
            qWarning("settings: %s", qPrintable(held.refusal));
            return held.refusal;
        }
        removeLeftovers();
        // The new text is made in a private file that then replaces the old one, so no secret
        // ever sits in a file others can read and no reader ever sees half a file.
        QTemporaryFile next(path_ + kNextSuffix + QStringLiteral("XXXXXX"));
        next.setAutoRemove(false);
        QString why;
        bool written = next.open();
        if (!written) why = next.errorString();
        if (written) {
            // What the file holds goes over whole or not at all: a read that fails part-way
            // would leave the keys after it out of the file that replaces it.
            QFile current;
            if (held.file &&
                current.open(held.file.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
                QByteArray bytes;
                QString unread;
                if (!files::readWhole(current, std::numeric_limits<qint64>::max(), &bytes,
                                      &unread)) {
                    written = false;
                    why = QStringLiteral("it could not be read: %1").arg(unread);
                } else {
                    written = next.write(bytes) >= 0;
                    if (!written) why = next.errorString();
                }
            } else if (held.folder && held.openError != ENOENT) {
                written = false;
                why = QStringLiteral("it could not be read: %1")
                          .arg(QString::fromLocal8Bit(::strerror(held.openError)));
            }
            next.close();
        }
        if (written) {
            QSettings text(next.fileName(), QSettings::IniFormat);
            for (const Change& c : changes) apply(text, c);
            errno = 0;
            text.sync();
            written = text.status() == QSettings::NoError;
            if (written) {
                values_ = Values::of(text);
            } else {
                // QSettings keeps no reason; the one a write of the file leaves is the likely one.
                const int error = errno;
                why = error == ENOSPC || error == EDQUOT ? QStringLiteral("the disk is full")
                      : error                            ? QString::fromLocal8Bit(::strerror(error))
                              : QStringLiteral("it could not be written");
            }
        }
        if (written && ::rename(QFile::encodeName(next.fileName()).constData(),
                                QFile::encodeName(path_).constData()) != 0) {
            written = false;
            why = QString::fromLocal8Bit(::strerror(errno));
        }
        if (!written) {
            QFile::remove(next.fileName());
            qWarning("settings: could not write %s: %s", qPrintable(path_), qPrintable(why));
            return QStringLiteral("%1 was not written: %2")
                .arg(QDir::toNativeSeparators(path_), why);
        }
        QFile::setPermissions(path_, kPrivate);
        stamp_ = stampOf(path_, folder_);
        index_ = KeyIndex(values_.allKeys());
        return {};
    }

    static inline const QString kNextSuffix = QStringLiteral(".next-");

    void refreshIfChanged() {
        if (stampOf(path_, folder_) == stamp_) return;
        load();
    }

    // What the file holds now, with this process's unwritten changes on top.
    void load() {
        const FileStamp stamp = stampOf(path_, folder_);
        const HeldFile held = holdFile(folder_, path_);
        if (!held.refusal.isEmpty()) {
            // What was read before stays; nothing is taken from the file while another user may
            // change it, and the next change of it or of its folder is looked at again.
            stamp_ = stamp;
            if (held.refusal != refusalTold_) {
                qWarning("settings: %s", qPrintable(held.refusal));
                if (tellUser(held.refusal)) refusalTold_ = held.refusal;
            }
            return;
        }
        refusalTold_.clear();
        if (stamp.exists) {
            // QSettings takes a read that fails part-way for the file's end, and the keys after
            // it for unset: the values read before stay, and the file is read again next time.
            QFile f;
            QByteArray bytes;
            QString why;
            const bool opened =
                held.file &&
                f.open(held.file.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle);
            if (!opened)
                why = held.openError ? QString::fromLocal8Bit(::strerror(held.openError))
                                     : f.errorString();
            if ((!opened ||
                 !files::readWhole(f, std::numeric_limits<qint64>::max(), &bytes, &why)) &&
                QFileInfo::exists(path_)) {
                // Each read tries again: the user hears of it once, not at every read.
                if (why != unreadTold_) {
                    qWarning("settings: could not read %s: %s", qPrintable(path_),
                             qPrintable(why));
                    tellUnread(path_, why);
                }
                unreadTold_ = why;
                return;
            }
        }
        unreadTold_.clear();
        Values read = stamp.exists ? Values::of(QSettings(path_, QSettings::IniFormat)) : Values();
        // QSettings reads by name: what it read counts only when the name still leads to the
        // file that was checked.
        struct stat now {};
        if (held.file && (::stat(QFile::encodeName(path_).constData(), &now) != 0 ||
                          now.st_dev != held.status.st_dev || now.st_ino != held.status.st_ino))
            return;
        stamp_ = stamp;
        values_ = std::move(read);
        for (const Change& c : std::as_const(pending_)) apply(values_, c);
        index_ = KeyIndex(values_.allKeys());
    }

    // Files of a write that was cut off (the copy killed); the caller holds the writers' lock.
    void removeLeftovers() const {
        const QString prefix = QFileInfo(path_).fileName() + kNextSuffix;
        QDir dir(folder_);
        for (const QString& name :
             dir.entryList({prefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden))
            dir.remove(name);
    }

    QString path_;
    QString folder_;
    FileStamp stamp_;
    Values values_;
    KeyIndex index_;
    QList<Change> pending_;
    QList<Change> unkept_;  // written and refused, shown to no reader
    QString unreadTold_;    // why the file could not be read, as last told
    QString refusalTold_;   // why the file is not used, as last told
};

struct State {
    QMutex mutex;
    QHash<QString, std::shared_ptr<AppFile>> files;  // by folder + lower-case application
    QSet<QString> secrets;                           // lower-case key paths
    std::shared_ptr<SecretStore> store;
    std::atomic<int> deadlineMs{3000};
    std::atomic<SecretBackend> backend{SecretBackend::FromEnvironment};
    std::atomic<bool> storeGaveUp{false};
    // A secret was written to or read from the file in the clear while a store was wanted.
    std::atomic<bool> secretInFile{false};
    std::atomic<bool> secretInFileTold{false};
    SecretsInFileHandler secretsInFile;
    bool flushQueued = false;
    NotKeptHandler notKept;
    UnreadHandler unread;
    QCoreApplication* flushedAtEndOf = nullptr;  // the application whose end writes the rest
};

State& state() {
    static State s;
    return s;
}

void tellUnread(const QString& path, const QString& why) {
    tellUser(QStringLiteral("The settings file %1 could not be read: %2. The settings read "
                            "before stay in use, and no change is saved over the file until it "
                            "can be read.")
                 .arg(QDir::toNativeSeparators(path), why));
}

// Found with the mutex held, so told once the event loop has the application's thread again.
bool tellUser(const QString& text) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) return false;
    QMetaObject::invokeMethod(
        app,
        [text] {
            UnreadHandler handler;
            {
                QMutexLocker lock(&state().mutex);
                handler = state().unread;
            }
            if (handler) handler(text);
        },
        Qt::QueuedConnection);
    return true;
}

// The caller holds the mutex. A file of a config folder no longer in use (tests change it) is
// written only while its folder still exists.
QString flushLocked() {
    State& s = state();
    s.flushQueued = false;
    const QString current = configFolder();
    QStringList why;
    for (const auto& file : std::as_const(s.files))
        if (file->dirty())
            if (const QString failed = file->flush(file->folder() == current); !failed.isEmpty())
                why << failed;
    return why.join(QLatin1Char(' '));
}

// The changes of a turn of the event loop, written when it ends: a failure is told to the
// handler, outside the lock, so it may ask the user and retry.
void flushAll() {
    QString why;
    NotKeptHandler handler;
    {
        QMutexLocker lock(&state().mutex);
        why = flushLocked();
        handler = state().notKept;
    }
    if (!why.isEmpty() && handler) handler(why);
}

// The caller holds the mutex. The changes of one turn of the event loop are written together
// when control returns to it, and whatever is left when the application ends; without an
// application in this thread each change is written at once.
void scheduleFlush() {
    State& s = state();
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || QThread::currentThread() != app->thread()) {
        flushLocked();
        return;
    }
    if (s.flushedAtEndOf != app) {
        s.flushedAtEndOf = app;
        // At the end no one is left to ask: what is not kept is said on the error output.
        qAddPostRoutine([] {
            QMutexLocker lock(&state().mutex);
            flushLocked();
        });
    }
    if (s.flushQueued) return;
    s.flushQueued = true;
    QMetaObject::invokeMethod(app, flushAll, Qt::QueuedConnection);
}

// The caller holds the mutex. Empty application gives nullptr.
AppFile* appFile(const QString& app) {
    const QString base = fileBaseName(app);
    if (base.isEmpty()) return nullptr;
    const QString folder = configFolder();
    State& s = state();
    const QString cacheKey = folder + QLatin1Char('/') + base.toLower();
    auto it = s.files.find(cacheKey);
    if (it == s.files.end()) {
        // An existing file under another case is the same application's.
        QString fileName = base + QStringLiteral(".ini");
        const QStringList existing = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        for (const QString& name : existing) {
            if (name.compare(fileName, Qt::CaseInsensitive) == 0) {
                fileName = name;
                break;
            }
        }
        it = s.files.insert(
            cacheKey, std::make_shared<AppFile>(folder + QLatin1Char('/') + fileName, folder));
    }
    return it->get();
}

// The caller holds the mutex.
void changeFile(AppFile* file, Change change) {
    file->change(std::move(change));
    scheduleFlush();
}

// Whether secrets are meant for the desktop's store (not the file by choice).
bool storeWanted() {
    switch (state().backend.load()) {
        case SecretBackend::Auto:
            return true;
        case SecretBackend::FileOnly:
            return false;
        case SecretBackend::FromEnvironment:
            return qgetenv("ORLIMAR_SECRETS").toLower() != "file";
    }
    return false;
}

bool storeInUse() {
    // Store jobs need the event loop; a read before the application exists uses the file
    // without writing the store off for the run.
    if (state().storeGaveUp.load() || QCoreApplication::instance() == nullptr) return false;
    return storeWanted();
}

// A secret is in the file in the clear (`written` there now) though a store was wanted: noted,
// and the first one written in a run told to the handler on the application's thread.
void noteSecretInFile(const QString& value, bool written) {
    State& s = state();
    if (value.isEmpty() || !storeWanted()) return;
    s.secretInFile = true;
    if (!written || s.secretInFileTold.exchange(true)) return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    QMetaObject::invokeMethod(
        app,
        [] {
            SecretsInFileHandler handler;
            {
                QMutexLocker lock(&state().mutex);
                handler = state().secretsInFile;
            }
            if (handler) handler();
        },
        Qt::QueuedConnection);
}

std::shared_ptr<SecretStore> currentStore() {
    State& s = state();
    QMutexLocker lock(&s.mutex);
    if (!s.store) s.store = std::make_shared<KeychainSecretStore>();
    return s.store;
}

// A store that failed or stayed silent once is not asked again in this run, so only the first
// secret of the run can wait for it.
void noteStoreResult(SecretStore::Result result) {
    if (result == SecretStore::Result::Failed || result == SecretStore::Result::TimedOut) {
        state().storeGaveUp = true;
        qWarning(
            "settings: the secret store did not answer; secrets are kept in the private "
            "settings file for this run");
    }
}

QString secretName(const QString& app, const QString& path) {
    return fileBaseName(app).toLower() + QLatin1Char('/') + path.toLower();
}

}  // namespace

QString GetSetting(const QString& app, const QString& section, const QString& key,
                   const QString& defaultValue) {
    const QString path = keyPath(section, key);
    if (path.isEmpty()) return defaultValue;
    State& s = state();
    {
        QMutexLocker lock(&s.mutex);
        AppFile* file = appFile(app);
        if (file == nullptr) return defaultValue;
        // A secret still in the file (written while no store answered) is the latest one.
        if (std::optional<QString> value = file->read(path)) {
            if (s.secrets.contains(path.toLower())) noteSecretInFile(*value, false);
            return *value;
        }
    }
    if (isSecret(section, key) && storeInUse()) {
        const SecretStore::ReadResult r =
            currentStore()->read(kProduct, secretName(app, path), s.deadlineMs.load());
        noteStoreResult(r.result);
        if (r.result == SecretStore::Result::Ok) return r.value;
    }
    return defaultValue;
}

void SaveSetting(const QString& app, const QString& section, const QString& key,
                 const QString& value) {
    const QString path = keyPath(section, key);
    if (path.isEmpty() || fileBaseName(app).isEmpty()) return;
    State& s = state();
    if (isSecret(section, key) && storeInUse()) {
        const SecretStore::Result r =
            currentStore()->write(kProduct, secretName(app, path), value, s.deadlineMs.load());
        noteStoreResult(r);
        if (r == SecretStore::Result::Ok) {
            // The store holds it now; drop any copy left in the file by an earlier run.
            QMutexLocker lock(&s.mutex);
            AppFile* file = appFile(app);
            if (file->holds(path)) changeFile(file, {Change::Remove, path, {}});
            bool anyLeft = false;
            for (const QString& secret : std::as_const(s.secrets))
                anyLeft = anyLeft || (secret != path.toLower() && file->holds(secret));
            if (!anyLeft) s.secretInFile = false;
            return;
        }
    }
    if (isSecret(section, key)) noteSecretInFile(value, true);
    QMutexLocker lock(&s.mutex);
    changeFile(appFile(app), {Change::Set, path, value});
}

void DeleteSetting(const QString& app, const QString& section, const QString& key) {
    const QString sectionPath = normalizedPath(section);
    if (sectionPath.isEmpty() || fileBaseName(app).isEmpty()) return;
    State& s = state();
    QStringList storedSecrets;
    {
        QMutexLocker lock(&s.mutex);
        AppFile* file = appFile(app);
        if (key.isEmpty()) {
            if (file->holdsSection(sectionPath))
                changeFile(file, {Change::RemoveSection, sectionPath, {}});
            const QString prefix = sectionPath.toLower() + QLatin1Char('/');
            for (const QString& secret : std::as_const(s.secrets))
                if (secret.startsWith(prefix)) storedSecrets.append(secret);
        } else {
            const QString path = keyPath(section, key);
            if (path.isEmpty()) return;
            if (file->holds(path)) changeFile(file, {Change::Remove, path, {}});
            if (s.secrets.contains(path.toLower())) storedSecrets.append(path);
        }
    }
    for (const QString& path : std::as_const(storedSecrets)) {
        if (!storeInUse()) break;
        noteStoreResult(
            currentStore()->remove(kProduct, secretName(app, path), s.deadlineMs.load()));
    }
}

void markSecret(const QString& section, const QString& key) {
    const QString path = keyPath(section, key);
    if (path.isEmpty()) return;
    State& s = state();
    QMutexLocker lock(&s.mutex);
    s.secrets.insert(path.toLower());
}

bool isSecret(const QString& section, const QString& key) {
    const QString path = keyPath(section, key);
    if (path.isEmpty()) return false;
    State& s = state();
    QMutexLocker lock(&s.mutex);
    return s.secrets.contains(path.toLower());
}

void setSecretBackend(SecretBackend backend) {
    state().backend = backend;
    state().storeGaveUp = false;
    state().secretInFile = false;
    state().secretInFileTold = false;
}

void setSecretStore(std::shared_ptr<SecretStore> store) {
    State& s = state();
    {
        QMutexLocker lock(&s.mutex);
        s.store = std::move(store);
    }
    s.storeGaveUp = false;
    s.secretInFile = false;
    s.secretInFileTold = false;
}

bool SecretsKeptInFile() { return state().secretInFile.load() && storeWanted(); }

void setSecretsInFileHandler(SecretsInFileHandler handler) {
    QMutexLocker lock(&state().mutex);
    state().secretsInFile = std::move(handler);
}

void setSecretStoreDeadline(int milliseconds) { state().deadlineMs = std::max(0, milliseconds); }

bool FlushSettings(QString* why) {
    QMutexLocker lock(&state().mutex);
    const QString failed = flushLocked();
    if (why) *why = failed;
    return failed.isEmpty();
}

bool RetryUnkeptSettings(QString* why) {
    QMutexLocker lock(&state().mutex);
    for (const auto& file : std::as_const(state().files)) file->retryUnkept();
    const QString failed = flushLocked();
    if (why) *why = failed;
    return failed.isEmpty();
}

void DropUnkeptSettings() {
    QMutexLocker lock(&state().mutex);
    for (const auto& file : std::as_const(state().files)) file->dropUnkept();
}

void setNotKeptHandler(NotKeptHandler handler) {
    QMutexLocker lock(&state().mutex);
    state().notKept = std::move(handler);
}

void setUnreadHandler(UnreadHandler handler) {
    QMutexLocker lock(&state().mutex);
    state().unread = std::move(handler);
}

QString settingsFilePath(const QString& app) {
    State& s = state();
    QMutexLocker lock(&s.mutex);
    AppFile* file = appFile(app);
    if (file == nullptr) return QString();
    // Whoever looks at the file sees what this process has saved.
    file->flush(true);
    return file->path();
}

}  // namespace platform::settings
