#include "platform/settings/settings.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>
#include <atomic>
#include <optional>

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
// so the inode changes even when size and time happen to match.
struct FileStamp {
    bool exists = false;
    ino_t inode = 0;
    off_t size = 0;
    timespec mtime{};
    bool operator==(const FileStamp& o) const {
        return exists == o.exists && inode == o.inode && size == o.size &&
               mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec;
    }
};

FileStamp stampOf(const QString& path) {
    FileStamp stamp;
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) == 0) {
        stamp.exists = true;
        stamp.inode = st.st_ino;
        stamp.size = st.st_size;
        stamp.mtime = st.st_mtim;
    }
    return stamp;
}

// One application's INI file, with a case-blind index over the spellings stored in it.
class AppFile {
public:
    explicit AppFile(QString path)
        : path_(std::move(path)), stamp_(stampOf(path_)), settings_(path_, QSettings::IniFormat) {
        reindex();
    }

    const QString& path() const { return path_; }

    std::optional<QString> read(const QString& key) {
        refreshIfChanged();
        const auto it = keys_.constFind(key.toLower());
        if (it == keys_.constEnd()) return std::nullopt;
        const QVariant v = settings_.value(it->first());
        // A hand-edited line with bare commas comes back as a list.
        if (v.typeId() == QMetaType::QStringList) return v.toStringList().join(QLatin1Char(','));
        return v.toString();
    }

    void write(const QString& key, const QString& value) {
        refreshIfChanged();
        makePrivate();
        const QStringList spellings = keys_.value(key.toLower());
        const QString target =
            spellings.isEmpty() ? spelledLikeStoredGroups(key) : spellings.first();
        for (qsizetype i = 1; i < spellings.size(); ++i) settings_.remove(spellings[i]);
        settings_.setValue(target, value);
        commit();
    }

    void remove(const QString& key) {
        refreshIfChanged();
        const QStringList spellings = keys_.value(key.toLower());
        if (spellings.isEmpty()) return;
        for (const QString& s : spellings) settings_.remove(s);
        commit();
    }

    void removeSection(const QString& section) {
        refreshIfChanged();
        const QString prefix = section.toLower() + QLatin1Char('/');
        bool removed = false;
        for (auto it = keys_.constBegin(); it != keys_.constEnd(); ++it) {
            if (!it.key().startsWith(prefix)) continue;
            for (const QString& s : it.value()) settings_.remove(s);
            removed = true;
        }
        if (removed) commit();
    }

private:
    void refreshIfChanged() {
        const FileStamp now = stampOf(path_);
        if (now == stamp_) return;
        settings_.sync();  // nothing pending, so this re-reads what another writer left
        stamp_ = now;
        reindex();
    }

    void reindex() {
        keys_.clear();
        groups_.clear();
        for (const QString& stored : settings_.allKeys()) {
            keys_[stored.toLower()].append(stored);
            for (qsizetype slash = stored.indexOf(QLatin1Char('/')); slash > 0;
                 slash = stored.indexOf(QLatin1Char('/'), slash + 1)) {
                const QString group = stored.left(slash);
                groups_.insert(group.toLower(), group);  // insert keeps the first spelling met
            }
        }
    }

    // A new key goes into its section as already spelled in the file, so "sms" and "SMS" stay
    // one section.
    QString spelledLikeStoredGroups(const QString& key) const {
        QString result = key;
        for (qsizetype slash = key.lastIndexOf(QLatin1Char('/')); slash > 0;
             slash = key.lastIndexOf(QLatin1Char('/'), slash - 1)) {
            const auto it = groups_.constFind(key.left(slash).toLower());
            if (it != groups_.constEnd()) {
                result.replace(0, slash, *it);
                break;
            }
        }
        return result;
    }

    // The file is created private before the first value is written into it, so no secret
    // ever sits in a file others can read; QSettings' atomic rewrite keeps the mode.
    void makePrivate() {
        QDir().mkpath(QFileInfo(path_).absolutePath());
        QFile file(path_);
        if (!file.exists()) {
            if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly, kPrivate)) file.close();
        } else {
            file.setPermissions(kPrivate);
        }
    }

    void commit() {
        settings_.sync();
        if (settings_.status() != QSettings::NoError)
            qWarning("settings: could not write %s", qPrintable(path_));
        QFile::setPermissions(path_, kPrivate);
        stamp_ = stampOf(path_);
        reindex();
    }

    QString path_;
    FileStamp stamp_;
    QSettings settings_;
    QHash<QString, QStringList> keys_;  // lower-case key path -> stored spellings
    QHash<QString, QString> groups_;    // lower-case group path -> stored spelling
};

struct State {
    QMutex mutex;
    QHash<QString, std::shared_ptr<AppFile>> files;  // by folder + lower-case application
    QSet<QString> secrets;                           // lower-case key paths
    std::shared_ptr<SecretStore> store;
    std::atomic<int> deadlineMs{3000};
    std::atomic<SecretBackend> backend{SecretBackend::FromEnvironment};
    std::atomic<bool> storeGaveUp{false};
};

State& state() {
    static State s;
    return s;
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
        it = s.files.insert(cacheKey,
                            std::make_shared<AppFile>(folder + QLatin1Char('/') + fileName));
    }
    return it->get();
}

bool storeInUse() {
    State& s = state();
    // Store jobs need the event loop; a read before the application exists uses the file
    // without writing the store off for the run.
    if (s.storeGaveUp.load() || QCoreApplication::instance() == nullptr) return false;
    switch (s.backend.load()) {
        case SecretBackend::Auto:
            return true;
        case SecretBackend::FileOnly:
            return false;
        case SecretBackend::FromEnvironment:
            return qgetenv("ORLIMAR_SECRETS").toLower() != "file";
    }
    return false;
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
        if (std::optional<QString> value = file->read(path)) return *value;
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
            appFile(app)->remove(path);
            return;
        }
    }
    QMutexLocker lock(&s.mutex);
    appFile(app)->write(path, value);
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
            file->removeSection(sectionPath);
            const QString prefix = sectionPath.toLower() + QLatin1Char('/');
            for (const QString& secret : std::as_const(s.secrets))
                if (secret.startsWith(prefix)) storedSecrets.append(secret);
        } else {
            const QString path = keyPath(section, key);
            if (path.isEmpty()) return;
            file->remove(path);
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
}

void setSecretStore(std::shared_ptr<SecretStore> store) {
    State& s = state();
    {
        QMutexLocker lock(&s.mutex);
        s.store = std::move(store);
    }
    s.storeGaveUp = false;
}

void setSecretStoreDeadline(int milliseconds) { state().deadlineMs = std::max(0, milliseconds); }

QString settingsFilePath(const QString& app) {
    State& s = state();
    QMutexLocker lock(&s.mutex);
    AppFile* file = appFile(app);
    return file ? file->path() : QString();
}

}  // namespace platform::settings
