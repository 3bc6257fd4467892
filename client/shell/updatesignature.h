#pragma once
// Checks a downloaded installer against the detached signature published beside it ("<file>.sig",
// the raw signature bytes over the whole file, SHA-256 for RSA and EC keys, plain for Ed25519)
// with the publisher's public key (PEM).
#include <QByteArray>
#include <QString>

namespace updateservice {

// True only when the key reads, the file reads and the signature verifies.
bool VerifyDetachedSignature(const QString& filePath, const QByteArray& signature,
                             const QByteArray& publicKeyPem);
// The same over bytes already read: what is checked is then what is used.
bool VerifySignedBytes(const QByteArray& message, const QByteArray& signature,
                       const QByteArray& publicKeyPem);

}  // namespace updateservice
