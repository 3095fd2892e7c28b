#include "keychaincredentialstore.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QThread>
#include <qt6keychain/keychain.h>

#include <atomic>

#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN) && !defined(Q_OS_ANDROID)
#define QUINDO_KEYCHAIN_DBUS
#include <QDBusConnection>
#include <QDBusMessage>
#include <QLibrary>
#endif

namespace quindo::platform {

using namespace Qt::StringLiterals;

namespace {

Q_LOGGING_CATEGORY(lcKeychain, "quindo.platform.keychain", QtWarningMsg)

enum class Availability { Unknown, Present, Absent };

// One request's answer, carried from the worker thread to the thread of the
// request's context. A queued signal is what lets the context be destroyed
// meanwhile: Qt then drops the call.
class Reply : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // `code` is empty on success, and `text` then holds the answer.
    void finish(const QString &code, const QString &text)
    {
        Q_EMIT finished(code, text);
        deleteLater();
    }

Q_SIGNALS:
    void finished(const QString &code, const QString &text);
};

QThread *g_worker = nullptr;

void stopWorker()
{
    g_worker->quit();
    g_worker->wait();
}

// An object living in the worker thread, to run work there. The thread
// lives as long as the application object.
QObject *workerAnchor()
{
    static QObject *const anchor = [] {
        g_worker = new QThread;
        g_worker->setObjectName(u"credential store"_s);
        auto *object = new QObject;
        object->moveToThread(g_worker);
        g_worker->start();
        qAddPostRoutine(stopWorker);
        return object;
    }();
    return anchor;
}

template<typename Work> void runOnWorker(Work work)
{
    QMetaObject::invokeMethod(workerAnchor(), std::move(work), Qt::QueuedConnection);
}

#ifdef QUINDO_KEYCHAIN_DBUS
constexpr int BusTimeoutMs = 3000;

QStringList busNames(QDBusConnection &bus, const QString &method)
{
    const QDBusMessage call = QDBusMessage::createMethodCall(
        u"org.freedesktop.DBus"_s, u"/org/freedesktop/DBus"_s, u"org.freedesktop.DBus"_s, method);
    const QDBusMessage reply = bus.call(call, QDBus::Block, BusTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().constFirst().toStringList();
}
#endif

// Runs on the worker: blocking calls are fine there.
bool findStore()
{
#ifdef QUINDO_KEYCHAIN_DBUS
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    // Services started on demand count as much as running ones.
    const QStringList names = busNames(bus, u"ListNames"_s) + busNames(bus, u"ListActivatableNames"_s);
    if (names.contains(u"org.kde.kwalletd6"_s) || names.contains(u"org.kde.kwalletd5"_s))
        return true;
    // QtKeychain reaches the Secret Service through libsecret, which it
    // loads at run time.
    return names.contains(u"org.freedesktop.secrets"_s) && QLibrary(u"secret-1"_s, 0).load();
#else
    return true;
#endif
}

} // namespace

struct KeychainCredentialStore::Shared
{
    QString service;
    // Written on the worker, read on any thread.
    std::atomic<Availability> availability = Availability::Unknown;
};

namespace {

using Shared = KeychainCredentialStore::Shared;

// A Reply whose answer reaches `handler` on `context`'s thread; it is moved
// to the worker, which alone finishes and deletes it.
template<typename Handler> Reply *replyTo(QObject *context, Handler handler)
{
    Q_ASSERT(context);
    auto *reply = new Reply;
    QObject::connect(reply, &Reply::finished, context, std::move(handler), Qt::QueuedConnection);
    reply->moveToThread(workerAnchor()->thread());
    return reply;
}

enum class Operation { Read, Write, Remove };

// Runs on the worker.
void runJob(
    const std::shared_ptr<Shared> &shared, Operation operation, const QString &key, const QString &secret, Reply *reply)
{
    if (shared->availability != Availability::Present) {
        reply->finish(QString::fromLatin1(CredentialStore::Unavailable), u"The system offers no credential store"_s);
        return;
    }
    if (key.isEmpty()) {
        reply->finish(QString::fromLatin1(CredentialStore::Failed), u"A credential needs a key"_s);
        return;
    }
    QKeychain::Job *job = nullptr;
    switch (operation) {
    case Operation::Read:
        job = new QKeychain::ReadPasswordJob(shared->service);
        break;
    case Operation::Write: {
        auto *writeJob = new QKeychain::WritePasswordJob(shared->service);
        writeJob->setTextData(secret);
        job = writeJob;
        break;
    }
    case Operation::Remove:
        job = new QKeychain::DeletePasswordJob(shared->service);
        break;
    }
    job->setKey(key);
    job->setAutoDelete(true);
    // Never the library's plain-file fallback: a secret goes to the store
    // or nowhere.
    job->setInsecureFallback(false);
    QObject::connect(job, &QKeychain::Job::finished, reply, [shared, operation, reply](QKeychain::Job *done) {
        const char *code = nullptr;
        switch (done->error()) {
        case QKeychain::NoError:
            break;
        case QKeychain::EntryNotFound:
            if (operation != Operation::Remove)
                code = CredentialStore::NotFound;
            break;
        case QKeychain::AccessDenied:
        case QKeychain::AccessDeniedByUser:
            code = CredentialStore::Denied;
            break;
        case QKeychain::NoBackendAvailable:
        case QKeychain::NotImplemented:
            code = CredentialStore::Unavailable;
            shared->availability = Availability::Absent;
            break;
        default:
            code = CredentialStore::Failed;
            break;
        }
        if (!code) {
            const QString text = operation == Operation::Read
                ? static_cast<QKeychain::ReadPasswordJob *>(done)->textData()
                : QString();
            reply->finish(QString(), text);
            return;
        }
        // The library's messages name neither the key nor the secret.
        if (qstrcmp(code, CredentialStore::NotFound) != 0)
            qCWarning(lcKeychain, "Credential store: %s: %s", code, qUtf8Printable(done->errorString()));
        reply->finish(QString::fromLatin1(code), done->errorString());
    });
    job->start();
}

} // namespace

KeychainCredentialStore::KeychainCredentialStore(const QString &service)
    : m_shared(std::make_shared<Shared>())
{
    m_shared->service = service;
    // Queued before any request, so every request finds the answer.
    runOnWorker(
        [shared = m_shared] { shared->availability = findStore() ? Availability::Present : Availability::Absent; });
}

KeychainCredentialStore::~KeychainCredentialStore() = default;

bool KeychainCredentialStore::available() const
{
    return m_shared->availability == Availability::Present;
}

void KeychainCredentialStore::checkAvailable(QObject *context, AvailableCallback done)
{
    Reply *reply
        = replyTo(context, [done = std::move(done)](const QString &, const QString &text) { done(text == u"1"); });
    // Looks again: a store may have started since the last look.
    runOnWorker([shared = m_shared, reply] {
        shared->availability = findStore() ? Availability::Present : Availability::Absent;
        reply->finish(QString(), shared->availability == Availability::Present ? u"1"_s : u"0"_s);
    });
}

void KeychainCredentialStore::read(const QString &key, QObject *context, ReadCallback done)
{
    Reply *reply = replyTo(context, [done = std::move(done)](const QString &code, const QString &text) {
        if (code.isEmpty())
            done(text);
        else
            done(core::Error{code, text});
    });
    runOnWorker([shared = m_shared, key, reply] { runJob(shared, Operation::Read, key, QString(), reply); });
}

void KeychainCredentialStore::write(const QString &key, const QString &secret, QObject *context, DoneCallback done)
{
    Reply *reply = replyTo(context, [done = std::move(done)](const QString &code, const QString &text) {
        if (code.isEmpty())
            done({});
        else
            done(core::Error{code, text});
    });
    runOnWorker([shared = m_shared, key, secret, reply] { runJob(shared, Operation::Write, key, secret, reply); });
}

void KeychainCredentialStore::remove(const QString &key, QObject *context, DoneCallback done)
{
    Reply *reply = replyTo(context, [done = std::move(done)](const QString &code, const QString &text) {
        if (code.isEmpty())
            done({});
        else
            done(core::Error{code, text});
    });
    runOnWorker([shared = m_shared, key, reply] { runJob(shared, Operation::Remove, key, QString(), reply); });
}

} // namespace quindo::platform

#include "keychaincredentialstore.moc"
