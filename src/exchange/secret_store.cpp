#include "exchange/secret_store.h"

#include <QEventLoop>
#include <qt6keychain/keychain.h>

namespace {
const QString kService = QStringLiteral("Velmora Test Manager");

// The system keyring through qtkeychain. Its jobs answer asynchronously; the callers
// need the answer before going on, so each job is waited for in a local event loop.
class KeychainStore : public SecretStore
{
public:
    std::optional<QString> read(const QString &key) override
    {
        QKeychain::ReadPasswordJob job(kService);
        run(job, key);
        if (job.error() == QKeychain::EntryNotFound)
            return QString();
        if (job.error() != QKeychain::NoError)
            return std::nullopt;
        return job.textData();
    }
    bool write(const QString &key, const QString &secret) override
    {
        QKeychain::WritePasswordJob job(kService);
        job.setTextData(secret);
        run(job, key);
        return job.error() == QKeychain::NoError;
    }
    bool remove(const QString &key) override
    {
        QKeychain::DeletePasswordJob job(kService);
        run(job, key);
        return job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound;
    }

private:
    static void run(QKeychain::Job &job, const QString &key)
    {
        job.setAutoDelete(false);
        // Never a file in the clear when no keyring is there.
        job.setInsecureFallback(false);
        job.setKey(key);
        QEventLoop loop;
        QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
        job.start();
        loop.exec();
    }
};

SecretStore *&Replacement()
{
    static SecretStore *store = nullptr;
    return store;
}
} // namespace

SecretStore *SecretStore::instance()
{
    static KeychainStore keychain;
    return Replacement() ? Replacement() : &keychain;
}

void SecretStore::setInstance(SecretStore *store)
{
    Replacement() = store;
}
