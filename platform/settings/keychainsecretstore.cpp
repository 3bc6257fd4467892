// The desktop's secret service through QtKeychain.
#include <qt6keychain/keychain.h>

#include "platform/settings/secretstore.h"

namespace platform::settings {

namespace {

// Every job is set up the same way: keyed by `name` under `service`, deleting itself once
// finished, and with QtKeychain's insecure fallback turned off so it never stores the secret
// outside the secret service.
template <typename JobType>
JobType* newJob(const QString& service, const QString& name) {
    auto* job = new JobType(service);
    // A job that never finishes (locked keyring) is left running rather than deleted under
    // the library; it frees itself if it ever does finish.
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(name);
    return job;
}

// Only EntryNotFound is told apart from other failures; every other error code becomes Failed.
SecretStore::Result resultOf(const QKeychain::Job& job) {
    switch (job.error()) {
        case QKeychain::NoError:
            return SecretStore::Result::Ok;
        case QKeychain::EntryNotFound:
            return SecretStore::Result::NotFound;
        default:
            return SecretStore::Result::Failed;
    }
}

}  // namespace

void KeychainSecretStore::startRead(const QString& service, const QString& name, Done done) {
    auto* job = newJob<QKeychain::ReadPasswordJob>(service, name);
    // The raw job pointer is read only inside its own finished handler, before auto-delete frees
    // it. The text is passed on only with Ok; otherwise an empty QString is passed.
    QObject::connect(job, &QKeychain::Job::finished, [job, done](QKeychain::Job*) {
        const Result result = resultOf(*job);
        done(result, result == Result::Ok ? job->textData() : QString());
    });
    // The handler is connected before start, so it is in place however soon finished fires.
    job->start();
}

void KeychainSecretStore::startWrite(const QString& service, const QString& name,
                                     const QString& value, Done done) {
    auto* job = newJob<QKeychain::WritePasswordJob>(service, name);
    job->setTextData(value);
    QObject::connect(job, &QKeychain::Job::finished,
                     [job, done](QKeychain::Job*) { done(resultOf(*job), QString()); });
    job->start();
}

void KeychainSecretStore::startRemove(const QString& service, const QString& name, Done done) {
    auto* job = newJob<QKeychain::DeletePasswordJob>(service, name);
    QObject::connect(job, &QKeychain::Job::finished, [job, done](QKeychain::Job*) {
        const Result result = resultOf(*job);
        // An entry that was already absent counts as removed, so removing it twice reports Ok both
        // times.
        done(result == Result::NotFound ? Result::Ok : result, QString());
    });
    job->start();
}

}  // namespace platform::settings
