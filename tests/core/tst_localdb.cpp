/*
 * Tests the local SQLite store: opening creates the expected tables, refuses and leaves untouched
 * files that are not databases, and reopens or recreates the store after a close or a deletion. It
 * also checks the datediff SQL function and how the store comes through a writer process killed by
 * SIGKILL in the middle of a transaction. The same executable is that writer: main looks for
 * --store-child and runs storeChild instead of the test suite. The crash tests start
 * applicationFilePath as a child, wait for its "ready" line, kill it and reopen the file. The
 * worker tests run markOnWorker on a StoreWorker while a QTimer on the caller's event loop reads
 * or writes through the caller's connection, with two atomics passing control between the threads.
 */
#include "core/store/localdb.h"
#include "core/store/sqlfunctions.h"
#include "core/store/storeworker.h"
#include "core/store/tablesupport.h"
#include "core/visitors/visitorsync.h"
#include "core/waiter.h"
#include "storefixture.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <QSqlError>
#include <QThread>

#include <atomic>
#include <functional>
#include <csignal>
#include <cstdio>

using namespace quindo;
using namespace Qt::StringLiterals;

class TestLocalDb : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void createsStoreWithAllTables();
    void refusesFileThatIsNotADatabase_data();
    void refusesFileThatIsNotADatabase();
    void reopensAfterClose();
    void recreatesDeletedStore();
    void dateDifference_data();
    void dateDifference();
    void keepsCommitsOfKilledProcessInLog();
    void killedReplacementIsAllOldOrAllNew_data();
    void killedReplacementIsAllOldOrAllNew();
    void directStatementBindsAsTheDriver_data();
    void directStatementBindsAsTheDriver();
    void workerWritesWhileEventsGoOn_data();
    void workerWritesWhileEventsGoOn();
    void callerWriteWaitsForTheWorker();
};

namespace {

// One generation is 300 rows, each holding a 2000-character text, so 600,000 characters in all;
// every crash check compares the row count with this number.
constexpr int RowsPerGeneration = 300;

// Replaces every row of owner 'k' with `RowsPerGeneration` rows of one
// generation, in one transaction, as a synchronisation does; or dies with
// the transaction open.
bool replaceRows(core::LocalDb &db, int generation, bool dieBeforeCommit = false)
{
    // The delete and all the inserts share this one transaction, so they commit or stay
    // uncommitted together; each failing step returns without reaching commit.
    core::StoreTransaction transaction(db);
    if (!transaction.begin())
        return false;
    QSqlQuery query(db.database());
    // Only rows of owner 'k' with MI 1 are removed; rows of other owners stay.
    if (!query.exec(u"DELETE FROM WbFk WHERE MC='k' AND MI=1"_s))
        return false;
    if (!query.prepare(u"INSERT INTO WbFk (a, d, g, k, MC, MI) VALUES (?, ?, ?, ?, 'k', 1)"_s))
        return false;
    // The same bulky text goes into column g of every row; it adds size, not meaning.
    const QString page(2000, u'p');
    for (int i = 0; i < RowsPerGeneration; ++i) {
        // The four values fill a, d, g and k in order; k holds the generation as text, so after a
        // commit every owner-'k' row has the same k, and min(k) equals max(k).
        query.addBindValue(i);
        query.addBindValue(QString::number(i));
        query.addBindValue(page);
        query.addBindValue(QString::number(generation));
        if (!query.exec())
            return false;
    }
    // Resets the prepared statement before the transaction is committed or the process is killed.
    query.finish();
    // In this case the process kills itself with all 300 new rows written but uncommitted, so a
    // later reader must still see generation 1.
    if (dieBeforeCommit)
        std::raise(SIGKILL);
    // Converts the commit's Result to true on success.
    return bool(transaction.commit());
}

// The store writer the crash tests kill. "half": commits generation 1,
// then dies in the middle of generation 2. "loop": replaces the rows with
// generation after generation until killed. "worker": as "loop", each
// replacement on the store's worker.
int storeChild(const QString &mode, const QString &path)
{
    // Returns 2 when the first open or generation 1 fails, and 3 when a later replacement fails;
    // otherwise the loop below ends only when the process is killed.
    core::LocalDb db(path);
    if (!db.open() || !replaceRows(db, 1))
        return 2;
    db.close(); // as after a request: the log stays beside the file
    if (!db.open())
        return 2;
    // "half" never returns from this call, because replaceRows raises SIGKILL before its commit.
    if (mode == u"half")
        (void)replaceRows(db, 2, true);
    // The parent's waitForReadyRead wakes on this line, so generation 1 is already committed
    // before any kill; the flush is needed because stdout into a pipe is buffered.
    std::puts("ready");
    std::fflush(stdout);
    // In "worker" mode each replacement runs on the worker against the LocalDb it passes in as
    // own, while this thread waits through the waiter.
    core::EventLoopWaiter waiter;
    core::StoreWorker worker(db, waiter);
    // Generations count up from 2 without end, so a torn replacement would leave rows with two
    // distinct k values.
    for (int generation = 2;; ++generation) {
        const bool replaced = mode == u"worker"
            ? bool(worker.run([generation](core::LocalDb &own) -> core::Result<void> {
                  if (!replaceRows(own, generation))
                      return core::Error{ u"database"_s, u"replace"_s };
                  return {};
              }))
            : replaceRows(db, generation);
        if (!replaced)
            return 3;
    }
}

// On the store's worker: marks every row of owner 'k' generation 2 in one
// immediate transaction, says so through `written`, and holds the
// transaction until `mayEnd` answers true; then commits, or fails on
// purpose.
core::Result<void> markOnWorker(
    core::LocalDb &own, std::atomic<bool> &written, const std::function<bool()> &mayEnd, bool fail = false)
{
    // begin(true) opens the immediate transaction the description names; if it fails, its error is
    // returned and nothing is written.
    core::StoreTransaction transaction(own);
    if (auto begun = transaction.begin(true); !begun)
        return begun.error();
    QSqlQuery query(own.database());
    if (!query.exec(u"UPDATE WbFk SET k='2' WHERE MC='k'"_s))
        return core::Error{ u"database"_s, query.lastError().text() };
    // Set only after the update has run, so a thread that sees true knows uncommitted changes now
    // exist.
    written = true;
    // Polls every millisecond with the transaction still open; this is the window in which the
    // tests read or write from the caller.
    while (!mayEnd())
        QThread::msleep(1);
    // Returning without commit leaves the update uncommitted, and the test then expects the old
    // rows.
    if (fail)
        return core::Error{ u"database"_s, u"failed on purpose"_s };
    return transaction.commit();
}

// Starts the writer; waits until it has committed once when `ready`.
bool startChild(QProcess &child, const QString &mode, const QString &path)
{
    // Runs this same test binary with --store-child, which main sends to storeChild.
    child.start(QCoreApplication::applicationFilePath(), {u"--store-child"_s, mode, path});
    // Waits only for the process to start; callers wait for the ready line themselves.
    return child.waitForStarted(10000);
}

} // namespace

void TestLocalDb::createsStoreWithAllTables()
{
    // The fixture's store file is expected at ldb.dll in its directory.
    tests::StoreFixture store;
    QVERIFY(QFile::exists(store.dir.filePath(u"ldb.dll"_s)));
    // Leaves out SQLite's internal tables and sorts by name, so the check does not depend on the
    // order the tables were created in.
    const QStringList tables = store.column(u"SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' ORDER BY name"_s);
    QCOMPARE(tables, (QStringList{u"WbFk"_s, u"WbFkChats"_s, u"WbTalker"_s, u"WbTel"_s, u"WxMyChats"_s,
                                  u"WxMyFenSi"_s, u"WxMyFg"_s}));

    // A talker without a linked visitor has WbFk_a 0.
    QSqlQuery query(store.db->database());
    // The insert omits WbFk_a, so the 0 must come from the table definition.
    QVERIFY(query.exec(u"INSERT INTO WbTalker (a, c, MC, MI) VALUES (1, 'v', 'u', 7)"_s));
    QCOMPARE(store.column(u"SELECT WbFk_a FROM WbTalker"_s), QStringList{u"0"_s});
}

void TestLocalDb::refusesFileThatIsNotADatabase_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("text") << QByteArray("this is not a database\n");
    // 4096 copies of one byte; "broken header" starts with the well-known 16-byte SQLite header
    // string and follows it with filler, so only a check past the header string can reject it.
    QTest::newRow("binary") << QByteArray(4096, '\xA5');
    QByteArray header("SQLite format 3");
    header.append('\0');
    header.append(QByteArray(84, '\x7F'));
    QTest::newRow("broken header") << header;
}

void TestLocalDb::refusesFileThatIsNotADatabase()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"ldb.dll"_s);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();

    core::LocalDb db(path);
    const auto opened = db.open();
    QVERIFY(!opened);
    QVERIFY(!opened.error().message.isEmpty());
    QVERIFY(!db.isOpen());

    // The file must be unchanged byte for byte: a failed open may not overwrite or initialise it.
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), content);
}

void TestLocalDb::reopensAfterClose()
{
    tests::StoreFixture store;
    QSqlQuery insert(store.db->database());
    QVERIFY(insert.exec(u"INSERT INTO WbTel (a, MC, MI) VALUES (5, 'u', 1)"_s));
    // Ends the statement before the connection is closed.
    insert.finish();
    store.db->close();
    QVERIFY(!store.db->isOpen());
    QVERIFY(store.db->open());
    QCOMPARE(store.column(u"SELECT a FROM WbTel"_s), QStringList{u"5"_s});
}

void TestLocalDb::recreatesDeletedStore()
{
    tests::StoreFixture store;
    store.db->close();
    // Deletes the file while the store is closed; open must then build the schema again, checked
    // here through one of its tables.
    QVERIFY(QFile::remove(store.db->path()));
    QVERIFY(store.db->open());
    QCOMPARE(store.column(u"SELECT count(*) FROM sqlite_master WHERE name='WbFkChats'"_s), QStringList{u"1"_s});
}

void TestLocalDb::dateDifference_data()
{
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QString>("expected");
    // 'd' counts crossings of day boundaries, not 24-hour spans: 23:59:59 to 00:00:01 the next day
    // gives 1, and two times on the same day give 0. Slash separators and a one-digit hour are
    // accepted.
    QTest::newRow("same day") << u"datediff('d','2026-12-12 23:59:59','2026/12/12 0:00')"_s << u"0"_s;
    QTest::newRow("next day") << u"datediff('d','2026-12-12 23:59:59','2026-12-13 00:00:01')"_s << u"1"_s;
    QTest::newRow("day before") << u"datediff('d','2026-12-12','2026-12-11 10:00')"_s << u"-1"_s;
    QTest::newRow("seconds") << u"datediff('s','2026-12-12 10:00:00','2026-12-12 10:01:30')"_s << u"90"_s;
    // 'm' counts month boundaries, so the last day of a year to the next day gives 1.
    QTest::newRow("months across a year") << u"datediff('m','2026-12-31','2027-01-01')"_s << u"1"_s;
    // A text that is not a date is expected to give SQL NULL, compared here as a null QString.
    QTest::newRow("not a date") << u"datediff('d','tomorrow','2026-12-12')"_s << QString();
    // now() is called twice in one statement, and the difference in seconds is expected to be 0.
    QTest::newRow("now is recent") << u"datediff('s',now(),now())"_s << u"0"_s;
}

void TestLocalDb::dateDifference()
{
    QFETCH(QString, expression);
    QFETCH(QString, expected);
    tests::StoreFixture store;
    QCOMPARE(store.column(u"SELECT "_s + expression), QStringList{expected});
}

void TestLocalDb::keepsCommitsOfKilledProcessInLog()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"ldb.dll"_s);
    QProcess child;
    QVERIFY(startChild(child, u"half"_s, path));
    QVERIFY(child.waitForFinished(60000));
    // CrashExit shows the child died by its own SIGKILL rather than returning 2 or 3.
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    // The committed rows are still only in the log beside the file.
    QVERIFY(QFile::exists(path + u"-wal"_s));

    core::LocalDb db(path);
    QVERIFY(db.open());
    QSqlQuery query(db.database());
    // The integrity check runs first, so a damaged file fails here before any count.
    QVERIFY(query.exec(u"PRAGMA integrity_check"_s) && query.next());
    QCOMPARE(query.value(0).toString(), u"ok"_s);
    // 300 rows, all of generation 1: the killed generation-2 transaction left no rows behind.
    QVERIFY(query.exec(u"SELECT count(*), min(k), max(k) FROM WbFk WHERE MC='k'"_s) && query.next());
    QCOMPARE(query.value(0).toInt(), RowsPerGeneration);
    QCOMPARE(query.value(1).toString(), u"1"_s);
    QCOMPARE(query.value(2).toString(), u"1"_s);
}

void TestLocalDb::killedReplacementIsAllOldOrAllNew_data()
{
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<QString>("mode");
    // Different waits after the ready line make the kill land at different points of the
    // replacement loop.
    QTest::newRow("at once") << 0 << u"loop"_s;
    QTest::newRow("soon") << 37 << u"loop"_s;
    QTest::newRow("later") << 211 << u"loop"_s;
    QTest::newRow("much later") << 733 << u"loop"_s;
    QTest::newRow("on the worker, soon") << 37 << u"worker"_s;
    QTest::newRow("on the worker, later") << 211 << u"worker"_s;
}

void TestLocalDb::killedReplacementIsAllOldOrAllNew()
{
    QFETCH(int, delayMs);
    QFETCH(QString, mode);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"ldb.dll"_s);
    QProcess child;
    QVERIFY(startChild(child, mode, path));
    // Waits for the ready line, which is printed after generation 1 has committed.
    QVERIFY(child.waitForReadyRead(60000));
    QTest::qSleep(delayMs);
    child.kill(); // SIGKILL
    QVERIFY(child.waitForFinished(10000));

    core::LocalDb db(path);
    QVERIFY(db.open());
    QSqlQuery query(db.database());
    QVERIFY(query.exec(u"PRAGMA integrity_check"_s) && query.next());
    QCOMPARE(query.value(0).toString(), u"ok"_s);
    // Exactly 300 rows with a single distinct k shows the kill left either the whole old
    // generation or the whole new one.
    QVERIFY(query.exec(u"SELECT count(*), count(DISTINCT k) FROM WbFk WHERE MC='k'"_s) && query.next());
    QCOMPARE(query.value(0).toInt(), RowsPerGeneration);
    QCOMPARE(query.value(1).toInt(), 1);
    query.finish();
    // The store takes writes again.
    db.close();
    QVERIFY(db.open());
    // A full replacement after reopening shows the interrupted transaction left nothing that
    // blocks writes.
    QVERIFY(replaceRows(db, 100));
}

void TestLocalDb::directStatementBindsAsTheDriver_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::newRow("text") << QVariant(u"访客 a\u00e9"_s);
    QTest::newRow("empty text") << QVariant(u""_s);
    // A null QString and an invalid QVariant are separate cases, as are an empty string and a null
    // one.
    QTest::newRow("null text") << QVariant(QString());
    QTest::newRow("null") << QVariant();
    QTest::newRow("int") << QVariant(42);
    QTest::newRow("long long") << QVariant(qint64(1) << 40);
    QTest::newRow("double") << QVariant(2.5);
    QTest::newRow("bytes") << QVariant(QByteArray("a\0b", 3));
    QTest::newRow("bool") << QVariant(true);
    // A leap day and milliseconds test the date-time conversion.
    QTest::newRow("date and time") << QVariant(QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58, 7)));
}

// The bulk writes' statement stores each value as the driver's binding
// would: the same type and the same value.
void TestLocalDb::directStatementBindsAsTheDriver()
{
    QFETCH(QVariant, value);
    QTemporaryDir dir;
    core::LocalDb db(dir.filePath(u"ldb.dll"_s));
    QVERIFY(db.open());
    QSqlQuery query(db.database());
    // Column v has no declared type, so typeof shows the storage class each binding chose.
    QVERIFY(query.exec(u"CREATE TABLE t (k TEXT, v)"_s));
    QVERIFY(query.prepare(u"INSERT INTO t (k, v) VALUES ('driver', ?)"_s));
    // The driver's row binds the value after core::bindable, while the direct row binds it
    // unconverted; the two must end up the same.
    query.addBindValue(core::bindable(value));
    QVERIFY(query.exec());
    {
        // The block ends the DirectStatement before the connection is closed below.
        core::DirectStatement direct;
        QVERIFY(direct.prepare(db.database(), u"INSERT INTO t (k, v) VALUES (?, ?)"_s));
        const auto changed = direct.run({u"direct"_s, value});
        QVERIFY(changed);
        QCOMPARE(*changed, 1);
        // One value for two placeholders must fail rather than insert a partial row.
        QVERIFY(!direct.run({u"too few"_s}));
    }
    // ORDER BY k puts 'direct' before 'driver', so the first row read is the direct one; quote(v)
    // gives an exact text form of blobs and reals to compare.
    QVERIFY(query.exec(u"SELECT typeof(v), quote(v) FROM t ORDER BY k"_s));
    QVERIFY(query.next());
    const QString directType = query.value(0).toString();
    const QString directValue = query.value(1).toString();
    QVERIFY(query.next());
    QCOMPARE(directType, query.value(0).toString());
    QCOMPARE(directValue, query.value(1).toString());
    query.finish();
    // Nothing of it keeps the connection from closing and opening again.
    db.close();
    QVERIFY(db.open());
}

void TestLocalDb::workerWritesWhileEventsGoOn_data()
{
    QTest::addColumn<bool>("fails");
    QTest::newRow("commits") << false;
    QTest::newRow("fails after writing") << true;
}

// The worker writes with its own connection while the caller's events go
// on; the caller's connection reads the rows as they were until the commit,
// and a failing work changes nothing.
void TestLocalDb::workerWritesWhileEventsGoOn()
{
    QFETCH(bool, fails);
    QTemporaryDir dir;
    core::LocalDb db(dir.filePath(u"ldb.dll"_s));
    QVERIFY(db.open());
    QVERIFY(replaceRows(db, 1));
    // Summarises owner-'k' rows as "count min max", so "300 1 1" means only generation 1 is
    // present.
    const auto generations = [&db] {
        QSqlQuery query(db.database());
        return query.exec(u"SELECT count(*), min(k), max(k) FROM WbFk WHERE MC='k'"_s) && query.next()
            ? query.value(0).toString() + u' ' + query.value(1).toString() + u' ' + query.value(2).toString()
            : u"failed"_s;
    };
    const QString old = u"%1 1 1"_s.arg(RowsPerGeneration);

    std::atomic<bool> written = false;
    std::atomic<bool> release = false;
    QStringList seen;
    QTimer reader;
    // Reads until the worker may commit: the last of them comes after its
    // write.
    QObject::connect(&reader, &QTimer::timeout, [&] {
        if (release)
            return;
        // written is read before the query, so true here means this read started after the
        // worker's update; only then is the worker released.
        const bool afterWrite = written;
        seen.append(generations());
        if (afterWrite)
            release = true;
    });
    reader.start(5);
    core::EventLoopWaiter waiter;
    // Held open until the caller's events have read past the write.
    const auto outcome = core::StoreWorker(db, waiter).run([&](core::LocalDb &own) {
        return markOnWorker(own, written, [&] { return release.load(); }, fails);
    });
    reader.stop();
    // With fails set, markOnWorker returns its error without committing.
    QCOMPARE(bool(outcome), !fails);
    QVERIFY(!seen.isEmpty());
    // Every read, including the one after the update, must see the old rows: uncommitted work is
    // invisible to the caller's connection.
    for (const QString &read : std::as_const(seen))
        QCOMPARE(read, old);
    // After a commit every row has k '2', giving "300 2 2".
    QCOMPARE(generations(), fails ? old : u"%1 2 2"_s.arg(RowsPerGeneration));
    QSqlQuery check(db.database());
    QVERIFY(check.exec(u"PRAGMA integrity_check"_s) && check.next());
    QCOMPARE(check.value(0).toString(), u"ok"_s);
}

// A page's write while the worker holds the store for longer than a short
// wait: it waits for the worker's commit and is kept, as are the worker's.
void TestLocalDb::callerWriteWaitsForTheWorker()
{
    QTemporaryDir dir;
    core::LocalDb db(dir.filePath(u"ldb.dll"_s));
    QVERIFY(db.open());
    QVERIFY(replaceRows(db, 1));

    std::atomic<bool> written = false;
    bool callerWrote = false;
    QString callerError;
    QTimer caller;
    // Stops its own timer before writing, so the insert is tried once, and only after the worker
    // holds its transaction.
    QObject::connect(&caller, &QTimer::timeout, [&] {
        if (!written)
            return;
        caller.stop();
        QSqlQuery query(db.database());
        // The outcome and error text are kept so the check below can report why the insert failed.
        callerWrote = query.exec(u"INSERT INTO WbFk (a, d, k, MC, MI) VALUES (9999, 'page', '9', 'page', 1)"_s);
        callerError = query.lastError().text();
    });
    caller.start(5);
    core::EventLoopWaiter waiter;
    // The worker holds its transaction for 2.6 seconds from here, longer than the short wait the
    // description speaks of.
    const QDeadlineTimer held(2600);
    const auto outcome = core::StoreWorker(db, waiter).run([&](core::LocalDb &own) {
        return markOnWorker(own, written, [&] { return held.hasExpired(); });
    });
    QVERIFY(bool(outcome));
    QVERIFY2(callerWrote, qPrintable(callerError));
    QSqlQuery check(db.database());
    QVERIFY(check.exec(u"SELECT (SELECT count(*) FROM WbFk WHERE MC='page'), "
                       "(SELECT count(*) FROM WbFk WHERE MC='k' AND k='2')"_s) && check.next());
    QCOMPARE(check.value(0).toInt(), 1);
    // Both writes are kept: the caller's single row and all 300 rows the worker marked.
    QCOMPARE(check.value(1).toInt(), RowsPerGeneration);
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Four arguments are the program, the flag, a mode and a path; this check comes before QTest
    // so the crash tests can reuse the binary as the writer.
    if (argc == 4 && qstrcmp(argv[1], "--store-child") == 0)
        return storeChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    TestLocalDb test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_localdb.moc"
