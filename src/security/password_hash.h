#pragma once

#include <QByteArray>
#include <QString>

// Stored user passwords: never the text itself, only a salted, deliberately slow
// digest, kept as "pbkdf2-sha256$<iterations>$<salt base64>$<hash base64>".
// Nothing in the program reads the stored value back except verify().
class PasswordHash
{
public:
    static constexpr int DefaultIterations = 100000;
    static constexpr int SaltBytes = 16;
    static constexpr int HashBytes = 32;

    // A new digest of the password with a fresh random salt.
    static QString make(const QString &password, int iterations = DefaultIterations);
    // True when the stored value is a digest of this password.
    static bool verify(const QString &password, const QString &stored);
    // True when the text has the digest's form (so it is not a password kept in clear).
    static bool isHash(const QString &stored);

    // PBKDF2 with HMAC-SHA256 (RFC 8018).
    static QByteArray pbkdf2Sha256(const QByteArray &password, const QByteArray &salt, int iterations, int length);

private:
    static QString format(int iterations, const QByteArray &salt, const QByteArray &hash);
};
