#include "core/store/localdb.h"

#include "core/store/sqlfunctions.h"

#include <QAtomicInt>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

namespace quindo::core {

using namespace Qt::StringLiterals;

namespace {

// Columns written bare (numbers) get numeric affinity, quoted ones text.
// Date columns hold sortable "yyyy-MM-dd HH:mm:ss" text.
constexpr const char *SchemaStatements[] = {
    "CREATE TABLE IF NOT EXISTS WbFk ("
    " a INTEGER, b TEXT, c TEXT, d TEXT, e TEXT, f TEXT, g TEXT, h TEXT, j TEXT, k TEXT,"
    " o TEXT, p TEXT, q TEXT, r INTEGER, s INTEGER, t TEXT, MC TEXT, MI INTEGER,"
    // p as a sortable time, for the listings' activity window
    " p_at TEXT)",
    "CREATE INDEX IF NOT EXISTS WbFk_owner ON WbFk (MC, MI, a)",
    // The listings walk this index in order and filter on it, reading the
    // table only for the rows of the page.
    "CREATE INDEX IF NOT EXISTS WbFk_listing ON WbFk (MC, MI, q DESC, a DESC, p_at, j, c)",
    "CREATE INDEX IF NOT EXISTS WbFk_visitor ON WbFk (MC, MI, d)",

    "CREATE TABLE IF NOT EXISTS WbFkChats ("
    " FCa INTEGER, FCb TEXT, FCc TEXT, FCd TEXT, FCe TEXT, FCf TEXT, FCg TEXT, FCh TEXT,"
    " MC TEXT, MI INTEGER)",
    "CREATE INDEX IF NOT EXISTS WbFkChats_visitor ON WbFkChats (FCc, MC, MI, FCh)",
    "CREATE INDEX IF NOT EXISTS WbFkChats_owner ON WbFkChats (MC, MI)",

    "CREATE TABLE IF NOT EXISTS WbTalker ("
    " a INTEGER, b INTEGER, c TEXT, d TEXT, e NUMERIC, f TEXT, g TEXT, j INTEGER,"
    " WbFk_q TEXT, WbFk_a INTEGER DEFAULT 0, MI INTEGER, MC TEXT)",
    "CREATE INDEX IF NOT EXISTS WbTalker_owner ON WbTalker (MC, MI, c)",
    "CREATE INDEX IF NOT EXISTS WbTalker_number ON WbTalker (MC, MI, a)",

    "CREATE TABLE IF NOT EXISTS WbTel ("
    " a INTEGER, b TEXT, c NUMERIC, d NUMERIC, e TEXT, MC TEXT, MI INTEGER)",
    "CREATE INDEX IF NOT EXISTS WbTel_owner ON WbTel (MC, MI, a)",

    "CREATE TABLE IF NOT EXISTS WxMyFg ("
    " Fid INTEGER, Fuserid TEXT, Fn TEXT, Fstyle_name TEXT, FWxCode TEXT, FWxAppId TEXT,"
    " FWxAppSecret TEXT, FQDServer TEXT, FWxZh TEXT, MI INTEGER)",
    "CREATE INDEX IF NOT EXISTS WxMyFg_owner ON WxMyFg (Fuserid, MI, Fn)",

    "CREATE TABLE IF NOT EXISTS WxMyFenSi ("
    " FSid INTEGER PRIMARY KEY AUTOINCREMENT, FSuserid TEXT, FSBgFg TEXT, FSopenid TEXT,"
    " FSnickname TEXT, FSsex INTEGER, FScity TEXT, FSprovince TEXT, FScountry TEXT,"
    " FSheadimgurl TEXT, FSsubscribe_time TEXT, FSunionid TEXT, FSremark TEXT, FSgroupid TEXT,"
    " FSqdkf INTEGER, FStypes INTEGER, FSdhtime TEXT, FSLMsgState INTEGER, MI INTEGER)",
    // With FStypes, a synchronisation compares an account's fans with
    // WeChat's list from the index alone.
    "DROP INDEX IF EXISTS WxMyFenSi_fan",
    "CREATE INDEX IF NOT EXISTS WxMyFenSi_follower ON WxMyFenSi (FSuserid, MI, FSBgFg, FSopenid, FStypes)",
    // The fan lists walk this index in their order.
    "CREATE INDEX IF NOT EXISTS WxMyFenSi_listing ON WxMyFenSi"
    " (FSuserid, MI, FStypes, FSdhtime DESC, FSsubscribe_time DESC)",
    // The few fans with unread messages, found without reading the rest.
    "CREATE INDEX IF NOT EXISTS WxMyFenSi_unread ON WxMyFenSi (FSuserid, MI, FSBgFg) WHERE FSLMsgState=1",

    "CREATE TABLE IF NOT EXISTS WxMyChats ("
    " cid INTEGER PRIMARY KEY AUTOINCREMENT, userid TEXT, BgFg TEXT, openid TEXT,"
    " content TEXT, addtime TEXT, MI INTEGER)",
    "CREATE INDEX IF NOT EXISTS WxMyChats_fan ON WxMyChats (userid, MI, BgFg, openid, addtime)",
};

QString nextConnectionName()
{
    static QAtomicInt counter;
    return QStringLiteral("quindo-localdb-%1").arg(counter.fetchAndAddRelaxed(1));
}

Error engineError(const QSqlError &error)
{
    QString text = error.text().trimmed();
    if (text.isEmpty())
        text = QStringLiteral("Unknown database error");
    return Error{QStringLiteral("database"), text};
}

// The store is a cache the service can refill, so it writes ahead into a
// log ("ldb.dll-wal") and flushes at checkpoints only: a commit costs no
// disk flush, and a process killed at any point leaves every transaction
// whole or absent. A second, idle connection (the keeper) stays open from
// the first open to the end, so closing the request connection neither
// folds the log back into the file nor makes the next open rebuild the
// log's index.
void useWriteAheadLog(const QSqlDatabase &database)
{
    QSqlQuery query(database);
    // The mode is kept in the file. A file another program holds keeps
    // its mode: it is slower that way, not wrong.
    // Commits reach the log without a flush; checkpoints flush. A killed
    // process loses nothing committed, a power cut at most the last commits.
    // After a big bulk load the log is cut back to a few megabytes.
    for (const QString &statement : {u"PRAGMA journal_mode=WAL"_s, u"PRAGMA synchronous=NORMAL"_s,
                                 u"PRAGMA journal_size_limit=4194304"_s}) {
        (void)query.exec(statement);
        query.finish();
    }
}

QString keeperName(const QString &connectionName)
{
    return connectionName + u"-keeper"_s;
}

void dropKeeper(const QString &connectionName)
{
    const QString name = keeperName(connectionName);
    if (!QSqlDatabase::contains(name))
        return;
    QSqlDatabase::database(name, false).close();
    QSqlDatabase::removeDatabase(name);
}

void keepLogOpen(const QString &connectionName, const QString &path)
{
    const QString name = keeperName(connectionName);
    if (QSqlDatabase::contains(name))
        return;
    bool kept = false;
    {
        QSqlDatabase keeper = QSqlDatabase::addDatabase(u"QSQLITE"_s, name);
        keeper.setDatabaseName(path);
        keeper.setConnectOptions(u"QSQLITE_BUSY_TIMEOUT=%1"_s.arg(LocalDb::BusyTimeoutMs));
        if (keeper.open()) {
            // One read maps the log's index; the connection then holds no
            // transaction, so checkpoints are never held up by it.
            QSqlQuery query(keeper);
            kept = query.exec(u"PRAGMA schema_version"_s);
            while (query.next()) { }
        }
    }
    // Without it requests run as before, only slower.
    if (!kept)
        dropKeeper(connectionName);
}

} // namespace

QVariant bindable(const QVariant &value)
{
    if (value.typeId() == QMetaType::QString && value.toString().isNull())
        return QVariant(QStringLiteral(""));
    return value;
}

Result<void> execBound(QSqlQuery &query, const QString &statement, const QVariantList &values)
{
    if (!query.prepare(statement))
        return engineError(query.lastError());
    for (const QVariant &value : values)
        query.addBindValue(bindable(value));
    if (!query.exec())
        return engineError(query.lastError());
    return {};
}

LocalDb::LocalDb(QString path)
    : m_path(std::move(path))
    , m_connectionName(nextConnectionName())
{
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    m_db.setDatabaseName(m_path);
    // A store locked by another writer waits instead of failing at once.
    m_db.setConnectOptions(u"QSQLITE_BUSY_TIMEOUT=%1"_s.arg(BusyTimeoutMs));
}

LocalDb::~LocalDb()
{
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connectionName);
    // The last connection to close folds the log back into the file.
    dropKeeper(m_connectionName);
}

Result<void> LocalDb::open()
{
    if (isOpen())
        return {};
    const bool existed = QFileInfo::exists(m_path);
    if (!existed) {
        // A log beside a missing store belonged to a store that is gone:
        // replayed into a new one it would corrupt it.
        dropKeeper(m_connectionName);
        QFile::remove(m_path + u"-wal"_s);
        QFile::remove(m_path + u"-shm"_s);
        m_schemaChecked = false;
    }
    QSqlDatabase &db = m_db;
    if (!db.open())
        return engineError(db.lastError());
    if (auto prepared = prepareSchema(); !prepared) {
        db.close();
        return prepared.error();
    }
    useWriteAheadLog(db);
    keepLogOpen(m_connectionName, m_path);
    if (!registerSqlFunctions(db)) {
        db.close();
        return Error{QStringLiteral("database"), QStringLiteral("Cannot register the store's SQL functions")};
    }
    return {};
}

Result<void> LocalDb::prepareSchema()
{
    QSqlQuery query(database());
    // Reading the header is the first access to the file: a file that is
    // not a database fails here, before anything is written to it.
    if (!query.exec(QStringLiteral("PRAGMA schema_version")))
        return engineError(query.lastError());
    query.finish();
    if (m_schemaChecked)
        return {};
    QSqlDatabase &db = m_db;
    if (!db.transaction())
        return engineError(db.lastError());
    for (const char *statement : SchemaStatements) {
        if (!query.exec(QString::fromLatin1(statement))) {
            const Error error = engineError(query.lastError());
            db.rollback();
            return error;
        }
    }
    if (!db.commit())
        return engineError(db.lastError());
    m_schemaChecked = true;
    return {};
}

bool LocalDb::isOpen() const
{
    return m_db.isOpen();
}

void LocalDb::close()
{
    m_db.close();
}

QSqlDatabase LocalDb::database() const
{
    return m_db;
}

} // namespace quindo::core
