#pragma once

#include "platform/credentialstore.h"

#include <QMap>
#include <QMetaObject>

#include <optional>
#include <vector>

namespace quindo::fakes {

// A credential store held in memory, answering as the real one does: later,
// from the event loop, in order, and not after the context is gone. As
// there, a request takes effect whether or not its answer is delivered.
//
// Tests seed `secrets`, set `isAvailable` to false for a system without a
// store (every operation then fails with Unavailable) or `failWith` to make
// the next operations fail, and read the requests from `requests`.
class FakeCredentialStore final : public platform::CredentialStore
{
public:
    enum class Kind { Read, Write, Remove };
    struct Request
    {
        Kind kind;
        QString key;
    };

    QMap<QString, QString> secrets;
    bool isAvailable = true;
    std::optional<core::Error> failWith;
    std::vector<Request> requests;

    bool available() const override { return isAvailable; }

    void checkAvailable(QObject *context, AvailableCallback done) override
    {
        answer(context, [available = isAvailable, done = std::move(done)] { done(available); });
    }

    void read(const QString &key, QObject *context, ReadCallback done) override
    {
        requests.push_back({Kind::Read, key});
        core::Result<QString> result = core::Error{QString::fromLatin1(NotFound), QStringLiteral("No such credential")};
        if (const auto error = failure())
            result = *error;
        else if (const auto it = secrets.constFind(key); it != secrets.cend())
            result = *it;
        answer(context, [result, done = std::move(done)] { done(result); });
    }

    void write(const QString &key, const QString &secret, QObject *context, DoneCallback done) override
    {
        requests.push_back({Kind::Write, key});
        const std::optional<core::Error> error = failure();
        if (!error)
            secrets.insert(key, secret);
        answer(context,
            [error, done = std::move(done)] { done(error ? core::Result<void>(*error) : core::Result<void>()); });
    }

    void remove(const QString &key, QObject *context, DoneCallback done) override
    {
        requests.push_back({Kind::Remove, key});
        const std::optional<core::Error> error = failure();
        if (!error)
            secrets.remove(key);
        answer(context,
            [error, done = std::move(done)] { done(error ? core::Result<void>(*error) : core::Result<void>()); });
    }

private:
    std::optional<core::Error> failure() const
    {
        if (!isAvailable)
            return core::Error{QString::fromLatin1(Unavailable), QStringLiteral("No credential store")};
        return failWith;
    }

    template<typename Answer> static void answer(QObject *context, Answer answer)
    {
        QMetaObject::invokeMethod(context, std::move(answer), Qt::QueuedConnection);
    }
};

} // namespace quindo::fakes
