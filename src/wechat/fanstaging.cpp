#include "wechat/fanstaging.h"

#include "core/store/jsonread.h"
#include "core/store/localdb.h"
#include "core/store/sqlvalue.h"
#include "core/store/storeworker.h"
#include "core/store/tablesupport.h"
#include "wechat/wxapi.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>

namespace quindo::wechat {

using namespace Qt::StringLiterals;
using core::Error;
using core::Result;

namespace {

// The staged profiles, one row per openid and its place, in the order of
// CWxUse::storedProfileValues(); untyped columns keep the values as bound.
const QString CreateStaged = u"CREATE TEMP TABLE IF NOT EXISTS StagedFan (pos INTEGER PRIMARY KEY, openid TEXT, "
                             u"nickname, sex, city, province, country, headimgurl, subscribe_time, unionid, remark, "
                             u"groupid)"_s;
const QString InsertStaged = u"INSERT OR IGNORE INTO temp.StagedFan VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"_s;
// What moveIn() writes of a staged profile, in the order of CWxUse::NewFan.
constexpr QStringView StagedProfile = u"s.openid, s.nickname, s.sex, s.city, s.province, s.country, s.headimgurl, "
                                      u"s.subscribe_time, s.unionid, s.remark, s.groupid";
// The openids moveIn() adds, in their order.
const QString CreateFresh = u"CREATE TEMP TABLE IF NOT EXISTS FreshFan (pos INTEGER PRIMARY KEY, openid TEXT)"_s;

Error engineError(const QSqlQuery &query)
{
    return Error{ u"database"_s, query.lastError().text() };
}

Result<void> exec(core::LocalDb &db, const QString &statement)
{
    QSqlQuery query(db.database());
    if (!query.exec(statement))
        return engineError(query);
    return {};
}

} // namespace

FanStaging::FanStaging(core::StoreWorker &worker)
    : m_worker(worker)
{
}

FanStaging::~FanStaging()
{
    // None of this staging's jobs runs after it. Its tables go with the
    // worker's own connection when the worker ends (dropping 100,000
    // staged rows first would only make the client wait longer for it);
    // in place the connection stays, and they go now.
    m_worker.cancel();
    if (m_worker.hasThread())
        return;
    m_worker.post([](core::LocalDb &db) {
        if (db.isOpen()) {
            (void)exec(db, u"DROP TABLE IF EXISTS temp.StagedFan"_s);
            (void)exec(db, u"DROP TABLE IF EXISTS temp.FreshFan"_s);
        }
    });
}

qsizetype FanStaging::place(const QStringList &openids)
{
    const qsizetype first = m_placed.size();
    m_placed.append(openids);
    return first;
}

void FanStaging::read(qint64 tag, qsizetype first, QStringList asked, QString text)
{
    ++m_unread;
    m_worker.post([this, tag, first, asked = std::move(asked), text = std::move(text)](core::LocalDb &db) {
        Read read = readAndStage(db, tag, first, asked, text);
        {
            const std::lock_guard lock(m_mutex);
            m_reads.append(std::move(read));
        }
        m_worker.wake();
    });
}

QList<FanStaging::Read> FanStaging::takeReads()
{
    QList<Read> reads;
    {
        const std::lock_guard lock(m_mutex);
        reads.swap(m_reads);
    }
    m_unread -= reads.size();
    return reads;
}

void FanStaging::waitForRead()
{
    const auto ended = [this] {
        const std::lock_guard lock(m_mutex);
        return m_unread == 0 || !m_reads.isEmpty();
    };
    m_worker.waitUntil(ended);
}

FanStaging::Read FanStaging::readAndStage(
    core::LocalDb &db, qint64 tag, qsizetype first, const QStringList &asked, const QString &text)
{
    // The profile members in the order of CWxUse::Profile.
    static constexpr QStringView Members[] = { u"nickname", u"sex", u"city", u"province", u"country",
        u"headimgurl", u"subscribe_time", u"unionid", u"remark", u"groupid" };
    Read read{ tag, false, QString() };
    const auto answer = core::JsonObject::parse(text);
    if (!answer)
        return read;
    if (read.code = CWxApi::errorCode(*answer); !read.code.isEmpty()) {
        read.readable = true;
        return read;
    }
    const auto list = answer->value(u"user_info_list");
    if (!list || !list->isArray())
        return read;
    read.readable = true;
    // Each asked openid's place.
    QHash<QString, qsizetype> wanted;
    wanted.reserve(asked.size());
    for (qsizetype i = 0; i < asked.size(); ++i)
        wanted.insert(asked.at(i), first + i);
    const QJsonArray profiles = list->toArray();
    QList<QVariantList> rows;
    rows.reserve(profiles.size());
    for (const QJsonValue &entry : profiles) {
        if (!entry.isObject())
            continue;
        const QJsonObject profile = entry.toObject();
        const QString openid = core::jsonValueText(profile.value(u"openid"));
        const auto place = wanted.constFind(openid);
        if (place == wanted.cend())
            continue;
        CWxUse::Profile values;
        for (int i = 0; i < int(std::size(Members)); ++i)
            values[i] = core::jsonValueText(profile.value(Members[i]));
        // A sex that is missing or blank is 0.
        const QString sex = values[1].toString().trimmed();
        values[1] = sex.isEmpty() ? u"0"_s : sex;
        QVariantList row{ qlonglong(*place), openid };
        row.append(CWxUse::storedProfileValues(values));
        rows.append(std::move(row));
    }
    stage(db, rows);
    return read;
}

void FanStaging::stage(core::LocalDb &db, const QList<QVariantList> &rows)
{
    if (m_failure || rows.isEmpty())
        return;
    const auto failed = [this](const Error &error) { m_failure = error; };
    if (auto opened = m_worker.opened(); !opened)
        return failed(opened.error());
    if (!m_prepared) {
        // In place, what an earlier synchronisation may have left on the
        // connection is not taken for this one's.
        if (auto created = exec(db, CreateStaged); !created)
            return failed(created.error());
        if (auto emptied = exec(db, u"DELETE FROM temp.StagedFan"_s); !emptied)
            return failed(emptied.error());
        m_prepared = true;
    }
    // Only the connection's own temporary table is written: no lock of
    // the store is taken.
    QSqlDatabase database = db.database();
    const bool ownTransaction = database.transaction();
    core::DirectStatement insert;
    if (auto prepared = insert.prepare(database, InsertStaged); !prepared) {
        if (ownTransaction)
            database.rollback();
        return failed(prepared.error());
    }
    for (const QVariantList &row : rows) {
        if (auto inserted = insert.run(row); !inserted) {
            if (ownTransaction)
                database.rollback();
            return failed(inserted.error());
        }
    }
    if (ownTransaction && !database.commit())
        return failed(Error{ u"database"_s, database.lastError().text() });
}

Result<void> FanStaging::finish(const std::function<Result<void>(core::LocalDb &)> &work)
{
    // After the reads asked for before it.
    return m_worker.run([&](core::LocalDb &db) -> Result<void> {
        if (m_failure)
            return *m_failure;
        return work(db);
    });
}

Result<void> FanStaging::moveIn(core::LocalDb &db, const QString &userId, const QString &account,
    const QString &ownerNumber, const QStringList &fresh)
{
    const auto owner = core::sqlNumber(ownerNumber);
    if (!owner)
        return core::notANumber(u"Iid");
    if (fresh.isEmpty())
        return {};
    if (auto created = exec(db, CreateStaged); !created)
        return created;
    const QVariantList key{ userId, account, *owner, *owner };
    QSqlQuery moved(db.database());
    // As a rule the new followers are just those asked for, in the order
    // they were placed in: the staged rows go in as they are.
    if (fresh == m_placed)
        return core::execBound(moved, CWxUse::newFanInsert(StagedProfile, u"FROM temp.StagedFan s ORDER BY s.pos"), key);

    // Else they are looked up one by one, in the order of `fresh`.
    for (const QString &statement : { u"CREATE INDEX IF NOT EXISTS temp.StagedFan_openid ON StagedFan (openid)"_s,
             CreateFresh, u"DELETE FROM temp.FreshFan"_s }) {
        if (auto done = exec(db, statement); !done)
            return done;
    }
    core::DirectStatement position;
    if (auto prepared = position.prepare(db.database(), u"INSERT INTO temp.FreshFan VALUES (?, ?)"_s); !prepared)
        return prepared.error();
    qlonglong pos = 0;
    for (const QString &openid : fresh) {
        if (auto inserted = position.run({ pos++, openid }); !inserted)
            return inserted.error();
    }
    if (auto done = core::execBound(moved,
            CWxUse::newFanInsert(StagedProfile,
                u"FROM temp.FreshFan f CROSS JOIN temp.StagedFan s ON s.openid = f.openid ORDER BY f.pos"),
            key);
        !done) {
        return done.error();
    }
    return exec(db, u"DELETE FROM temp.FreshFan"_s);
}

} // namespace quindo::wechat
