#pragma once
// The per-user settings store, addressed by application, section and key, text values.
// Sections and keys are case-insensitive. Keys registered as secret (passwords, connection
// strings holding passwords) go to the desktop's secret store when one answers in time, else
// to the settings file, which is readable by the user alone; the INI never shows them.
#include <QString>
#include <functional>
#include <memory>

namespace platform::settings {

class SecretStore;

QString GetSetting(const QString& app, const QString& section, const QString& key,
                   const QString& defaultValue = QString());
void SaveSetting(const QString& app, const QString& section, const QString& key,
                 const QString& value);
// An empty key deletes the whole section.
void DeleteSetting(const QString& app, const QString& section, const QString& key = QString());

void markSecret(const QString& section, const QString& key);
bool isSecret(const QString& section, const QString& key);

// FromEnvironment (the start state): FileOnly when ORLIMAR_SECRETS=file, else Auto.
enum class SecretBackend { Auto, FileOnly, FromEnvironment };
// Tests force FileOnly; Auto tries the secret store with a short deadline.
void setSecretBackend(SecretBackend backend);

// The secret store used in Auto mode; nullptr restores the desktop's (QtKeychain). Setting a
// store or a backend forgets an earlier failure of the store.
void setSecretStore(std::shared_ptr<SecretStore> store);
// Whether a secret is kept in the settings file in the clear (readable by the user alone)
// though the desktop's secret store was meant to hold it: no store answered in this run, or
// one was kept there by an earlier run. False where the file is chosen (FileOnly,
// ORLIMAR_SECRETS=file). A later write the store takes moves that secret out of the file.
bool SecretsKeptInFile();
// Told once per run, on the application's thread, when the first secret is written to the
// settings file in the clear because no store answered. Setting a store or a backend lets it
// be told again.
using SecretsInFileHandler = std::function<void()>;
void setSecretsInFileHandler(SecretsInFileHandler handler);

// How long one secret-store call may take before the file is used instead (3000 ms).
void setSecretStoreDeadline(int milliseconds);

// Changes reach the file at the end of the event loop's turn. A change the file did not take
// (a full disk, a folder that cannot be written) is no longer read back: reads show what the
// file holds, and the change waits to be tried again or dropped.
// Writes the changes made so far now; false, with why, when a file did not take them.
bool FlushSettings(QString* why = nullptr);
// Tries the changes that were not kept again; false, with why, when they were not kept again.
bool RetryUnkeptSettings(QString* why = nullptr);
// Forgets the changes that were not kept.
void DropUnkeptSettings();
// Told, on the thread of the application, when changes written at the end of a turn were not
// kept; it asks the user, and retries or drops them.
using NotKeptHandler = std::function<void(const QString& why)>;
void setNotKeptHandler(NotKeptHandler handler);

// Told, on the thread of the application and once until the file is read again, when the
// settings file could not be read (`why` names it and the error): the values read before stay,
// and no change is written over the file until it can be read whole. Told the same way when
// the file or its folder is another user's, or another user may change it (`why` names it and
// whose it is): nothing is read from it or written to it then.
using UnreadHandler = std::function<void(const QString& why)>;
void setUnreadHandler(UnreadHandler handler);

// The INI file used for `app` (for tests and diagnostics).
QString settingsFilePath(const QString& app);

}  // namespace platform::settings
