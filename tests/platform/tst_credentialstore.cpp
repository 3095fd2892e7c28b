#include "fakes/fakecredentialstore.h"
#include "platform/keychaincredentialstore.h"
#include "support/desktopservices.h"

#include <QDirIterator>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

using namespace Qt::StringLiterals;
using quindo::core::Error;
using quindo::core::Result;
using quindo::fakes::FakeCredentialStore;
using quindo::platform::CredentialStore;
using quindo::platform::KeychainCredentialStore;

namespace {

// Long enough for a store that has to be started on demand or unlocked;
// a failing test waits this long, a passing one does not.
constexpr int AnswerTimeoutMs = 60000;

bool waitFor(const std::function<bool()> &done)
{
    return QTest::qWaitFor(done, AnswerTimeoutMs);
}

QString codeOf(const Result<QString> &result)
{
    return result ? QString() : result.error().code;
}

QString codeOf(const Result<void> &result)
{
    return result ? QString() : result.error().code;
}

} // namespace

// What the login window relies on from a credential store, checked on the
// fake that its tests use and, where one is reachable, on the system's
// store, so that the two cannot drift apart. Run with QUINDO_TEST_KEYRING
// set, the system's store is a real Secret Service (gnome-keyring, unlocked
// with a test password) on a session bus of the test's own.
class TestCredentialStore : public QObject
{
    Q_OBJECT

public:
    // `keyringMissing`: why the Secret Service the run asked for is not there.
    explicit TestCredentialStore(std::optional<QString> keyringMissing = std::nullopt)
        : m_keyringMissing(std::move(keyringMissing))
    { }

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void secretsRoundTrip_data();
    void secretsRoundTrip();
    void answersComeLaterAndInOrder_data();
    void answersComeLaterAndInOrder();
    void noAnswerOnceTheContextIsGone_data();
    void noAnswerOnceTheContextIsGone();
    void withoutAStoreNothingIsRemembered_data();
    void withoutAStoreNothingIsRemembered();

private:
    void addStores();
    // The store of the current row; null, with m_skipReason, where the
    // system has no store that keeps secrets.
    CredentialStore *store();

    Result<QString> readNow(const QString &key);
    Result<void> writeNow(const QString &key, const QString &secret);
    Result<void> removeNow(const QString &key);

    QTemporaryDir m_home;
    std::unique_ptr<CredentialStore> m_store;
    QString m_key;
    QString m_skipReason;
    std::optional<QString> m_keyringMissing;
};

void TestCredentialStore::initTestCase()
{
    // Anything written as a plain file would land here.
    QVERIFY(m_home.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(u"config"_s)));
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.filePath(u"data"_s)));
    m_key = u"tst_credentialstore-%1*qd"_s.arg(QRandomGenerator::system()->generate());
}

void TestCredentialStore::cleanup()
{
    if (m_store && m_store->available())
        (void)removeNow(m_key);
    m_store.reset();
}

void TestCredentialStore::addStores()
{
    QTest::addColumn<bool>("system");
}

CredentialStore *TestCredentialStore::store()
{
    QFETCH(bool, system);
    if (!system) {
        m_store = std::make_unique<FakeCredentialStore>();
        return m_store.get();
    }
    if (m_keyringMissing) {
        m_skipReason = u"No Secret Service for the test: "_s + *m_keyringMissing;
        return nullptr;
    }
    m_store = std::make_unique<KeychainCredentialStore>(u"quindo-test"_s);
    std::optional<bool> found;
    QObject context;
    m_store->checkAvailable(&context, [&](bool available) { found = available; });
    if (!waitFor([&] { return found.has_value(); }) || !*found || !m_store->available()) {
        m_skipReason = u"No credential store is reachable here"_s;
        return nullptr;
    }
    // A session may offer the service without a keyring to keep secrets in,
    // or with a locked one and no one to unlock it.
    if (const auto written = writeNow(m_key, u"probe"_s); !written) {
        m_skipReason = u"The credential store keeps no secret here: "_s + written.error().message;
        return nullptr;
    }
    if (!removeNow(m_key)) {
        m_skipReason = u"The credential store cannot remove a secret here"_s;
        return nullptr;
    }
    return m_store.get();
}

Result<QString> TestCredentialStore::readNow(const QString &key)
{
    std::optional<Result<QString>> answer;
    QObject context;
    m_store->read(key, &context, [&](Result<QString> secret) { answer = std::move(secret); });
    if (!waitFor([&] { return answer.has_value(); }))
        return Error{u"timeout"_s, {}};
    return *answer;
}

Result<void> TestCredentialStore::writeNow(const QString &key, const QString &secret)
{
    std::optional<Result<void>> answer;
    QObject context;
    m_store->write(key, secret, &context, [&](Result<void> done) { answer = std::move(done); });
    if (!waitFor([&] { return answer.has_value(); }))
        return Error{u"timeout"_s, {}};
    return *answer;
}

Result<void> TestCredentialStore::removeNow(const QString &key)
{
    std::optional<Result<void>> answer;
    QObject context;
    m_store->remove(key, &context, [&](Result<void> done) { answer = std::move(done); });
    if (!waitFor([&] { return answer.has_value(); }))
        return Error{u"timeout"_s, {}};
    return *answer;
}

void TestCredentialStore::secretsRoundTrip_data()
{
    addStores();
    QTest::addColumn<QString>("secret");

    for (const bool system : {false, true}) {
        const char *name = system ? "system" : "fake";
        QTest::addRow("%s: ASCII", name) << system << u"Passw0rd"_s;
        QTest::addRow("%s: Chinese", name) << system << u"客服密码2024"_s;
        QTest::addRow("%s: beyond the code page", name) << system << u"pässwörd😀"_s;
        QTest::addRow("%s: separators of the files", name) << system << u" a+b%c=d*[e]\t"_s;
    }
}

void TestCredentialStore::secretsRoundTrip()
{
    QFETCH(QString, secret);
    if (!store())
        QSKIP(qPrintable(m_skipReason));

    QCOMPARE(codeOf(readNow(m_key)), QString::fromLatin1(CredentialStore::NotFound));
    QCOMPARE(codeOf(writeNow(m_key, u"first"_s)), QString());
    QCOMPARE(codeOf(writeNow(m_key, secret)), QString());
    const auto read = readNow(m_key);
    QCOMPARE(codeOf(read), QString());
    QCOMPARE(*read, secret);

    QCOMPARE(codeOf(removeNow(m_key)), QString());
    QCOMPARE(codeOf(readNow(m_key)), QString::fromLatin1(CredentialStore::NotFound));
    QCOMPARE(codeOf(removeNow(m_key)), QString());
}

void TestCredentialStore::answersComeLaterAndInOrder_data()
{
    addStores();
    QTest::newRow("fake") << false;
    QTest::newRow("system") << true;
}

void TestCredentialStore::answersComeLaterAndInOrder()
{
    CredentialStore *const credentials = store();
    if (!credentials)
        QSKIP(qPrintable(m_skipReason));

    QStringList answers;
    QObject context;
    credentials->write(
        m_key, u"secret"_s, &context, [&](Result<void> done) { answers << QString(u"write "_s + codeOf(done)); });
    credentials->read(m_key, &context,
        [&](Result<QString> secret) { answers << QString(u"read "_s + (secret ? *secret : secret.error().code)); });
    credentials->remove(m_key, &context, [&](Result<void> done) { answers << QString(u"remove "_s + codeOf(done)); });
    credentials->read(m_key, &context,
        [&](Result<QString> secret) { answers << QString(u"read "_s + (secret ? *secret : secret.error().code)); });
    QVERIFY(answers.isEmpty());

    QVERIFY(waitFor([&] { return answers.size() == 4; }));
    QCOMPARE(answers, (QStringList{u"write "_s, u"read secret"_s, u"remove "_s, u"read credential-not-found"_s}));
}

void TestCredentialStore::noAnswerOnceTheContextIsGone_data()
{
    answersComeLaterAndInOrder_data();
}

void TestCredentialStore::noAnswerOnceTheContextIsGone()
{
    CredentialStore *const credentials = store();
    if (!credentials)
        QSKIP(qPrintable(m_skipReason));

    bool answeredTheGoneContext = false;
    auto *gone = new QObject;
    credentials->write(m_key, u"secret"_s, gone, [&](Result<void>) { answeredTheGoneContext = true; });
    credentials->read(m_key, gone, [&](Result<QString>) { answeredTheGoneContext = true; });
    delete gone;

    // Answers come in order: once this one is in, the others had their turn.
    QCOMPARE(codeOf(readNow(m_key)), QString());
    QVERIFY(!answeredTheGoneContext);
}

void TestCredentialStore::withoutAStoreNothingIsRemembered_data()
{
    answersComeLaterAndInOrder_data();
}

void TestCredentialStore::withoutAStoreNothingIsRemembered()
{
    QFETCH(bool, system);
    if (system) {
        m_store = std::make_unique<KeychainCredentialStore>(u"quindo-test"_s);
    } else {
        auto fake = std::make_unique<FakeCredentialStore>();
        fake->isAvailable = false;
        m_store = std::move(fake);
    }
    std::optional<bool> found;
    QObject context;
    m_store->checkAvailable(&context, [&](bool available) { found = available; });
    QVERIFY(waitFor([&] { return found.has_value(); }));
    if (*found)
        QSKIP("A credential store is reachable here");
    QVERIFY(!m_store->available());

    const auto unavailable = QString::fromLatin1(CredentialStore::Unavailable);
    QCOMPARE(codeOf(writeNow(m_key, u"secret"_s)), unavailable);
    QCOMPARE(codeOf(readNow(m_key)), unavailable);
    QCOMPARE(codeOf(removeNow(m_key)), unavailable);

    QDirIterator files(m_home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    QVERIFY2(!files.hasNext(), qPrintable(files.hasNext() ? files.next() : QString()));
}

int main(int argc, char *argv[])
{
    // Outlive the application: its credential store's worker lets go of
    // the bus as the application ends.
    quindo::tests::PrivateSessionBus bus;
    quindo::tests::SecretServiceDaemon keyring;
    QCoreApplication app(argc, argv);
    // Started before anything here talks to the session bus.
    std::optional<QString> keyringMissing;
    if (qEnvironmentVariableIsSet("QUINDO_TEST_KEYRING")) {
        keyringMissing = bus.start();
        if (!keyringMissing) {
            bus.becomeSessionBus();
            keyringMissing = keyring.start(bus);
        }
    }
    TestCredentialStore test(keyringMissing);
    return QTest::qExec(&test, argc, argv);
}
#include "tst_credentialstore.moc"
