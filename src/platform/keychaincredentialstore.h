#pragma once

#include "credentialstore.h"

#include <memory>

namespace quindo::platform {

// The system's credential store through QtKeychain.
//
// The library's jobs, and the look for a store, run on one worker thread
// shared by every instance: the library keeps one queue of jobs per process
// and finds its backend with D-Bus calls that may block for a while.
// Secrets never go to a plain file instead: where the system has no store,
// every operation fails with Unavailable.
class KeychainCredentialStore final : public CredentialStore
{
public:
    // `service` names the program's entries in the store. The look for a
    // store starts here.
    explicit KeychainCredentialStore(const QString &service);
    ~KeychainCredentialStore() override;

    bool available() const override;
    void checkAvailable(QObject *context, AvailableCallback done) override;
    void read(const QString &key, QObject *context, ReadCallback done) override;
    void write(const QString &key, const QString &secret, QObject *context, DoneCallback done) override;
    void remove(const QString &key, QObject *context, DoneCallback done) override;

    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
};

} // namespace quindo::platform
