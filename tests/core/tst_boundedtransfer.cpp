// Answers and downloads of any size or pace against the stand-in: service
// answers are refused past their cap, a trickle ends at the deadline, and
// downloads stream into the download folder without following links.

#include "core/settings/clientsettings.h"
#include "core/visitors/boundedtransfer.h"
#include "core/visitors/servicehttp.h"
#include "core/waiter.h"
#include "support/standin.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace quindo;
using namespace Qt::StringLiterals;

// Every test runs against one test service started once, and every request and download shares the
// same network manager and waiter.
class TestBoundedTransfer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void serviceAnswersAreBounded_data();
    void serviceAnswersAreBounded();
    void downloads_data();
    void downloads();
    void downloadReplacesALinkWithoutFollowingIt();

private:
    // Writes the timeout into the shared settings before building a client from them, so each
    // row's value is the one in force; the value also stays in the settings until the next call.
    core::ServiceHttp http(int timeoutMs);
    QStringList folderEntries(const QTemporaryDir &dir) const;

    // Created in initTestCase and kept for the whole run.
    std::unique_ptr<tests::StandIn> m_standIn;
    core::ClientSettings m_settings;
    // Both are given to every client and download in this test and live as long as the test
    // object.
    QNetworkAccessManager m_network;
    core::EventLoopWaiter m_waiter;
};

void TestBoundedTransfer::initTestCase()
{
    // A failed QVERIFY2 in initTestCase makes QtTest skip all other tests, so no row runs without
    // the service.
    m_standIn = std::make_unique<tests::StandIn>(QStringLiteral(QUINDO_STANDIN));
    QVERIFY2(m_standIn->isRunning(), "the stand-in service did not start");
}

core::ServiceHttp TestBoundedTransfer::http(int timeoutMs)
{
    m_settings.requestTimeoutMs = timeoutMs;
    return core::ServiceHttp(m_settings, m_network, m_waiter);
}

// The Hidden and System flags make leftover hidden files and broken links count too, while
// NoDotAndDotDot keeps the list of an empty folder empty.
QStringList TestBoundedTransfer::folderEntries(const QTemporaryDir &dir) const
{
    return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

void TestBoundedTransfer::serviceAnswersAreBounded_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("error"); // empty: the answer is read
    QTest::addColumn<int>("timeoutMs"); // ample but for the trickle, which has to outlast it
    QTest::newRow("small answer") << u"/health"_s << QString() << 20000;
    QTest::newRow("body without end") << u"/__standin/endless"_s << u"too-large"_s << 20000;
    QTest::newRow("huge length announced") << u"/__standin/endless?declared=1"_s << u"too-large"_s << 20000;
    // Only the trickle row has a short limit. It is 1500 ms, which must run out while
    // interval_ms=50 keeps data coming. The other rows allow 20000 ms, so only the size cap can
    // stop them.
    QTest::newRow("trickle past the deadline") << u"/__standin/trickle?interval_ms=50"_s << u"timeout"_s << 1500;
}

void TestBoundedTransfer::serviceAnswersAreBounded()
{
    QFETCH(QString, path);
    QFETCH(QString, error);
    QFETCH(int, timeoutMs);
    core::ServiceHttp client = http(timeoutMs);
    const auto answer = client.getText(m_standIn->url(path));
    // ok() must be true exactly for the rows that expect no error code.
    QCOMPARE(answer.ok(), error.isEmpty());
    if (!answer)
        QCOMPARE(answer.error().code, error);
    else
        QCOMPARE(*answer, u"ok"_s);
    // The same through the page's GET and POST.
    QCOMPARE(std::get<QString>(client.GetData(m_standIn->url(path), u"0")).isEmpty(), !error.isEmpty());
    // GetData's result holds a QString that is empty exactly when the row expects an error. POST
    // is checked only on failing rows, where its answer must be empty too.
    if (!error.isEmpty())
        QVERIFY(client.PostData(m_standIn->url(path), u"a=1"_s, u"0").isEmpty());
}

void TestBoundedTransfer::downloads_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<qint64>("maxBytes");
    QTest::addColumn<QString>("error"); // empty: the file is in place
    QTest::addColumn<int>("deadlineMs");
    QTest::newRow("a file") << u"/download/a.txt"_s << qint64(1024) << QString() << 20000;
    // The body "standin download\n" is 17 bytes, so a cap of 17 passes and 16 fails. A body of
    // exactly the cap's size is allowed.
    QTest::newRow("exactly the cap") << u"/download/a.txt"_s << qint64(17) << QString() << 20000;
    QTest::newRow("one byte over the cap") << u"/download/a.txt"_s << qint64(16) << u"too-large"_s << 20000;
    QTest::newRow("body without end") << u"/__standin/endless"_s << qint64(4 * 1024 * 1024) << u"too-large"_s
                                      << 20000;
    QTest::newRow("huge length announced") << u"/__standin/endless?declared=1"_s << qint64(4 * 1024 * 1024)
                                           << u"too-large"_s << 20000;
    QTest::newRow("trickle past the deadline") << u"/__standin/trickle?interval_ms=50"_s << qint64(1024 * 1024)
                                               << u"timeout"_s << 1500;
    // A missing file must fail with the http code and still leave the folder empty.
    QTest::newRow("missing") << u"/download/none"_s << qint64(1024) << u"http"_s << 20000;
}

void TestBoundedTransfer::downloads()
{
    QFETCH(QString, path);
    QFETCH(qint64, maxBytes);
    QFETCH(QString, error);
    QFETCH(int, deadlineMs);
    // Each row gets a fresh temporary folder that is removed when the row ends, so entries never
    // carry over between rows.
    QTemporaryDir dir;
    const auto done = core::downloadFile(m_network, m_waiter, m_standIn->url(path), dir.path(), u"got.txt"_s,
                                         core::DownloadLimits{maxBytes, deadlineMs});
    QCOMPARE(done.ok(), error.isEmpty());
    if (!done) {
        // A failure must also leave an empty folder. The return skips the content checks, which
        // only apply to a placed file.
        QCOMPARE(done.error().code, error);
        // Nothing is left behind, not even the part.
        QCOMPARE(folderEntries(dir), QStringList());
        return;
    }
    // Exactly one entry shows that no other file, such as a partial one, remains beside the
    // download.
    QCOMPARE(folderEntries(dir), QStringList{u"got.txt"_s});
    QFile file(dir.filePath(u"got.txt"_s));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("standin download\n"));
}

// A link in the download folder named as the download is replaced; the
// file it points to stays as it was.
void TestBoundedTransfer::downloadReplacesALinkWithoutFollowingIt()
{
    QTemporaryDir dir;
    // The link target is in a second temporary folder, so writing through the link would change a
    // file outside the download folder.
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(u"precious.txt"_s);
    {
        // The inner scope closes the file, flushing "keep me\n", before the link is made.
        QFile precious(target);
        QVERIFY(precious.open(QIODevice::WriteOnly));
        precious.write("keep me\n");
    }
    // got.txt in the download folder becomes a link to the target before the download runs.
    QVERIFY(QFile::link(target, dir.filePath(u"got.txt"_s)));
    const auto done = core::downloadFile(m_network, m_waiter, m_standIn->url(u"/download/a.txt"_s), dir.path(),
                                         u"got.txt"_s, core::DownloadLimits{1024, 20000});
    // The error message is read only when the download failed.
    QVERIFY2(done.ok(), qPrintable(done.ok() ? QString() : done.error().message));
    QFile precious(target);
    QVERIFY(precious.open(QIODevice::ReadOnly));
    // Unchanged contents show that the download did not write through the link.
    QCOMPARE(precious.readAll(), QByteArray("keep me\n"));
    const QFileInfo placed(dir.filePath(u"got.txt"_s));
    // The link itself was replaced by a regular file holding the downloaded body.
    QVERIFY(!placed.isSymLink());
    QFile got(placed.filePath());
    QVERIFY(got.open(QIODevice::ReadOnly));
    QCOMPARE(got.readAll(), QByteArray("standin download\n"));
}

// Provides a main with a QCoreApplication and no GUI. The moc include is needed because the
// Q_OBJECT class is declared in this file.
QTEST_GUILESS_MAIN(TestBoundedTransfer)
#include "tst_boundedtransfer.moc"
