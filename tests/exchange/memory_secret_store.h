#pragma once

// A keyring for the tests: a map, or no keyring service at all. Installed for the
// lifetime of the object.

#include "exchange/secret_store.h"

#include <QMap>

struct MemorySecretStore : SecretStore
{
    explicit MemorySecretStore(bool available = true) : available(available) { SecretStore::setInstance(this); }
    ~MemorySecretStore() override { SecretStore::setInstance(nullptr); }

    std::optional<QString> read(const QString &key) override
    {
        if (!available)
            return std::nullopt;
        return secrets.value(key);
    }
    bool write(const QString &key, const QString &secret) override
    {
        if (available)
            secrets[key] = secret;
        return available;
    }
    bool remove(const QString &key) override
    {
        secrets.remove(key);
        return available;
    }

    bool available;
    QMap<QString, QString> secrets;
};
