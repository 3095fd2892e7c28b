#pragma once

#include "core/result.h"

#include <QObject>
#include <QString>

#include <functional>

namespace quindo::platform {

// Secrets kept by the operating system's credential store (Secret Service
// or KWallet on Linux, the credential manager on Windows), one per key.
// The login window keeps remembered passwords here and nowhere else.
//
// Every operation answers through its callback, later, from the event loop
// of `context`'s thread: never before the call returns, and not at all once
// `context` has been destroyed. `context` must not be null. Requests are
// answered in the order they were made, and nothing waits on the caller's
// thread.
class CredentialStore
{
public:
    // Error codes of the callbacks.
    static constexpr auto NotFound = "credential-not-found"; // no secret under the key
    static constexpr auto Unavailable = "credential-unavailable"; // the system has no store to use
    static constexpr auto Denied = "credential-denied"; // locked, or access refused
    static constexpr auto Failed = "credential-failed"; // anything else

    using AvailableCallback = std::function<void(bool available)>;
    using ReadCallback = std::function<void(core::Result<QString> secret)>;
    using DoneCallback = std::function<void(core::Result<void> done)>;

    virtual ~CredentialStore() = default;

    // Whether a store is known to be there: false until a look has found
    // one, and again once an operation found none. "记住密码" then says
    // that it cannot remember.
    virtual bool available() const = 0;
    // Looks (again) whether a store is there.
    virtual void checkAvailable(QObject *context, AvailableCallback done) = 0;

    virtual void read(const QString &key, QObject *context, ReadCallback done) = 0;
    // Replaces the secret under the key.
    virtual void write(const QString &key, const QString &secret, QObject *context, DoneCallback done) = 0;
    // Removing a key that holds nothing succeeds.
    virtual void remove(const QString &key, QObject *context, DoneCallback done) = 0;

    static bool is(const core::Error &error, const char *code) { return error.code == QLatin1String(code); }
};

} // namespace quindo::platform
