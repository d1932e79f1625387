#pragma once

#include <QString>
#include <optional>

// Where the program keeps secrets between sessions: the desktop keyring. Reached
// through one replaceable instance so tests can stand in a keyring of their own
// (or none at all, which is also what a server without a desktop session has).
class SecretStore
{
public:
    virtual ~SecretStore() = default;

    // The stored secret, an empty string when none is stored under the key, nullopt
    // when no keyring service answers.
    virtual std::optional<QString> read(const QString &key) = 0;
    // False when the secret could not be stored (no keyring service, refused).
    virtual bool write(const QString &key, const QString &secret) = 0;
    virtual bool remove(const QString &key) = 0;

    // The desktop keyring unless replaced; never null.
    static SecretStore *instance();
    // Replaces the instance (not owned); nullptr restores the desktop keyring.
    static void setInstance(SecretStore *store);
};
