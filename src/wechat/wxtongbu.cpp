#include "wechat/wxtongbu.h"

#include "wechat/fanstaging.h"

#include "core/store/localdb.h"
#include "core/store/ownerlocks.h"
#include "core/store/recordjson.h"
#include "core/store/sqlvalue.h"
#include "core/store/storeworker.h"
#include "core/store/tablesupport.h"
#include "core/visitors/parallelrequests.h"
#include "core/visitors/visitorsync.h"
#include "core/waiter.h"
#include "wechat/wxapi.h"
#include "wechat/wxchats.h"
#include "wechat/wxmyfg.h"
#include "wechat/wxstore.h"
#include "wechat/wxuse.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QLocale>
#include <QSet>
#include <QSqlQuery>

#include <algorithm>
#include <deque>
#include <memory>

namespace quindo::wechat {

using namespace Qt::StringLiterals;
using core::JsonObject;
using core::Result;

namespace {

// WeChat's code for a system error, also used when WeChat or the service
// host did not answer usably.
const QString NoAnswer = u"-1"_s;

bool isTokenError(const QString &code)
{
    return code == u"40001" || code == u"42001" || code == u"40014";
}

// A store failure, as opposed to a value that made one step fail: the
// synchronisation is undone then.
bool isStoreFailure(const core::Error &error)
{
    return error.code == u"database";
}

// An answer of the service host or the platform that is a JSON object
// with `list` as an array member; nullopt for anything else.
std::optional<QJsonArray> listOf(const std::optional<JsonObject> &answer, QStringView list)
{
    if (!answer)
        return std::nullopt;
    const auto value = answer->value(list);
    if (!value || !value->isArray())
        return std::nullopt;
    return value->toArray();
}

QString fieldOf(const QJsonValue &entry, QStringView name)
{
    if (!entry.isObject())
        return QString();
    return JsonObject(entry.toObject()).textOr(name);
}

QString lockKey(QStringView kind, const QString &userId, const QString &account, const QString &ownerNumber)
{
    return core::OwnerLocks::ownerKey(kind + u'\x1f' + userId + u'\x1f' + account, ownerNumber);
}

} // namespace

CWxTongBu::CWxTongBu(const WechatServices &services)
    : m_services(services)
{ }

Result<QString> CWxTongBu::Actions(const QString &act, const JsonObject &request)
{
    if (act != u"TongBu" && act != u"TBuWxUse" && act != u"TBNOpenid" && act != u"GetWdWxChats")
        return QString();
    // The data: JData made into an object. Without one every member read
    // fails, as the Part's steps would.
    const JsonObject data = request.object(u"JData").value_or(JsonObject());
    if (act == u"TongBu")
        return TongBuState(data);
    if (act == u"TBuWxUse")
        return TBuWxUse(data);
    if (act == u"TBNOpenid")
        return TBNOpenid(data);
    return GetWdWxChats(data);
}

QString CWxTongBu::TongBuState(const JsonObject &data)
{
    const QString done = u"0"_s;
    const auto owner = core::Owner::read(data);
    if (!owner)
        return done;
    core::OwnerLocks::Guard lock(m_services.locks, lockKey(u"wx-accounts", owner->userId, {}, owner->numberText));
    if (!lock.held())
        return done;

    const QString answer = CWxApi(m_services).GetWxFg(JsonObject(QJsonObject{
        { u"Surl"_s, data.textOr(u"Surl") }, { u"Wxuserid"_s, owner->userId }, { u"Iid"_s, owner->numberText } }));
    // Checked before anything changes: without the account list the
    // accounts stay as they are.
    const auto accounts = listOf(JsonObject::parse(answer), u"datalist");
    if (!accounts)
        return done;

    core::StoreTransaction transaction(m_services.db);
    if (!transaction.begin())
        return done;
    CWxMyFg table(m_services.db);
    // An empty or unusable keep list removes nothing; the accounts are
    // still added.
    if (const auto keep = data.text(u"SFglist")) {
        if (auto removed = table.DelWxMyFg(*keep, owner->userId, owner->numberText);
            !removed && isStoreFailure(removed.error())) {
            return done;
        }
    }
    for (const QJsonValue &entry : std::as_const(*accounts)) {
        const JsonObject record(QJsonObject{ { u"Wxid"_s, fieldOf(entry, u"id") }, { u"Wxuserid"_s, owner->userId },
            { u"Wxn"_s, fieldOf(entry, u"n") }, { u"Wxstyle_name"_s, fieldOf(entry, u"fname") },
            { u"WxCode"_s, fieldOf(entry, u"token") }, { u"WxAppId"_s, fieldOf(entry, u"AppId") },
            { u"WxAppSecret"_s, fieldOf(entry, u"AppSecret") }, { u"WxServer"_s, fieldOf(entry, u"dm") },
            { u"WxZh"_s, fieldOf(entry, u"WxZh") }, { u"MI"_s, owner->numberText } });
        // An entry that cannot be stored (no number, say) is skipped.
        if (auto added = table.AddWxMyFg(record); !added && isStoreFailure(added.error()))
            return done;
    }
    (void)transaction.commit();
    return done;
}

QString CWxTongBu::TBuWxUse(const JsonObject &data)
{
    const auto owner = core::Owner::read(data);
    if (!owner || !openStore(m_services.db))
        return QString();
    QSqlQuery accounts(m_services.db.database());
    accounts.setForwardOnly(true);
    if (!core::execBound(accounts,
            u"SELECT Fn, Fstyle_name, FWxCode, FWxAppId, FWxAppSecret, FWxZh FROM WxMyFg "
            u"WHERE FWxCode<>'' AND Fuserid=? AND MI=? ORDER BY rowid"_s,
            { owner->userId, owner->number })) {
        return QString();
    }
    QSqlQuery latest(m_services.db.database());
    latest.setForwardOnly(true);
    core::RecordWriter writer;
    while (accounts.next()) {
        const QString account = core::sqlValueText(accounts.value(0));
        QString openid;
        if (core::execBound(latest,
                u"SELECT FSopenid FROM WxMyFenSi WHERE FSBgFg=? AND FSuserid=? AND MI=? ORDER BY FSid DESC LIMIT 1"_s,
                { account, owner->userId, owner->number })
            && latest.next()) {
            openid = core::sqlValueText(latest.value(0));
        }
        latest.finish();
        writer.begin()
            .add(u"OpId", openid)
            .add(u"Sname", core::sqlValueText(accounts.value(1)))
            .add(u"Wxn", account)
            .add(u"pId", core::sqlValueText(accounts.value(3)))
            .add(u"pSe", core::sqlValueText(accounts.value(4)))
            .add(u"FWxZh", core::sqlValueText(accounts.value(5)))
            .addNumber(u"num", 1)
            .end();
    }
    return writer.take();
}

std::optional<CWxTongBu::Account> CWxTongBu::account(const JsonObject &data)
{
    const auto values = core::rowValues(data, { { u"Wxn" }, { u"Wxuserid" }, { u"Iid", true } });
    if (!values || values->constLast().isNull() || !openStore(m_services.db))
        return std::nullopt;
    QSqlQuery query(m_services.db.database());
    query.setForwardOnly(true);
    if (!core::execBound(query,
            u"SELECT Fuserid, Fn, FWxCode FROM WxMyFg WHERE Fn=? AND Fuserid=? AND MI=? ORDER BY rowid LIMIT 1"_s,
            *values)
        || !query.next()) {
        return std::nullopt;
    }
    return Account{ core::sqlValueText(query.value(0)), core::sqlValueText(query.value(1)),
        core::sqlValueText(query.value(2)) };
}

QString CWxTongBu::TBNOpenid(const JsonObject &data)
{
    auto row = account(data);
    if (!row)
        return u"MyFg|0"_s;
    if (row->token.isEmpty())
        return u"token|0"_s;
    const QString ownerNumber = data.textOr(u"Iid");
    // One synchronisation of an account at a time: another one would
    // interleave its marks and inserts with this one's while it waits.
    core::OwnerLocks::Guard lock(m_services.locks, lockKey(u"wx-fans", row->userId, row->number, ownerNumber));
    if (!lock.held())
        return u"TBNOpenid|busy"_s;
    const QString storeFailed = u"WxMyFenSi|"_s + NoAnswer;
    // The progress note of the synchronisation ends with it.
    const std::unique_ptr<core::Waiter, void (*)(core::Waiter *)> described(
        &m_services.waiter, [](core::Waiter *waiter) { waiter->describe(QString()); });

    // The store's worker reads the stored followers, stages the new ones'
    // profiles as they arrive and writes the result.
    core::StoreWorker worker(m_services.db, m_services.waiter);
    auto read = storedOpenids(worker, *row, ownerNumber);
    if (!read)
        return storeFailed;
    QSet<QString> known = std::move(read).value();
    bool refreshed = false;
    FanStaging staging(worker);
    auto fetched = fetchFollowers(*row, ownerNumber, refreshed, known, staging);
    if (const auto *refusal = std::get_if<Refusal>(&fetched); refusal && refusal->code != u"48001")
        return (refusal->profiles ? u"WxKhlistinfo|"_s : u"WxOpenidList|"_s) + refusal->code;

    if (auto *listed = std::get_if<Followers>(&fetched); listed && !listed->openids.isEmpty()) {
        // Followers the store lost meanwhile are new again: their
        // profiles are asked for, once, and the store tried again.
        QStringList missing;
        if (auto stored = storeFollowers(staging, *row, ownerNumber, *listed, &missing, &known); !stored)
            return storeFailed;
        if (!missing.isEmpty()) {
            auto more = fetchFollowers(*row, ownerNumber, refreshed, {}, staging, missing);
            if (const auto *refusal = std::get_if<Refusal>(&more))
                return u"WxKhlistinfo|"_s + refusal->code;
            if (auto stored = storeFollowers(staging, *row, ownerNumber, *listed, nullptr); !stored)
                return storeFailed;
        }
    }

    const JsonObject activity(QJsonObject{ { u"Wxuserid"_s, row->userId }, { u"Iid"_s, ownerNumber },
        { u"Wxn"_s, data.textOr(u"Wxn") } });
    const auto applied = GetWxFs(activity);
    if (!applied || !*applied)
        return u"GetPcWxFs|"_s + NoAnswer;
    return u"0"_s;
}

bool CWxTongBu::renew(Account &account, const QString &ownerNumber, const QString &code, bool &refreshed)
{
    if (!isTokenError(code) || refreshed)
        return false;
    refreshed = true;
    const QString fresh = UpdateToken(account.number, account.userId, ownerNumber);
    if (fresh.isEmpty())
        return false;
    account.token = fresh;
    return true;
}

Result<QSet<QString>> CWxTongBu::storedOpenids(core::StoreWorker &worker, const Account &account,
    const QString &ownerNumber)
{
    QSet<QString> openids;
    const auto owner = core::sqlNumber(ownerNumber);
    if (!owner)
        return core::notANumber(u"Iid");
    // A large account's list takes a while to read: on the store's worker.
    auto read = worker.run([&](core::LocalDb &db) -> Result<void> {
        QSqlQuery rows(db.database());
        rows.setForwardOnly(true);
        if (auto selected = core::execBound(rows,
                u"SELECT FSopenid FROM WxMyFenSi WHERE FSuserid=? AND FSBgFg=? AND MI=?"_s,
                { account.userId, account.number, *owner });
            !selected) {
            return selected.error();
        }
        while (rows.next())
            openids.insert(rows.value(0).toString());
        return {};
    });
    if (!read)
        return read.error();
    return openids;
}

namespace {

// The tag of the follower-list page under way; batches count from 0.
constexpr qint64 PageTag = -1;
// The most followers room is made for ahead of the list (a total above it
// still works, with the sets growing as they fill).
constexpr qlonglong ReservedFollowers = 200000;
// How long a page's openids are read before the client's events get a
// turn.
constexpr qint64 YieldAfterMs = 10;
// How often the progress note changes at most.
constexpr qint64 NoteEveryMs = 100;

// "正在同步微信粉丝 3,200/8,000": profiles received of the new followers
// found so far.
QString progressNote(qsizetype received, qsizetype found)
{
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    QString note = u"正在同步微信粉丝"_s;
    if (found > 0)
        note += u' ' + chinese.toString(qlonglong(received)) + u'/' + chinese.toString(qlonglong(found));
    return note;
}

} // namespace

std::variant<CWxTongBu::Followers, CWxTongBu::Refusal> CWxTongBu::fetchFollowers(Account &account,
    const QString &ownerNumber, bool &refreshed, const QSet<QString> &known, FanStaging &staging,
    const std::optional<QStringList> &only)
{
    CWxApi api(m_services);
    core::ParallelRequests requests(m_services.network, m_services.waiter, api.timeoutMs());
    Followers out;
    // The list's openids seen so far, and the next openids asked for: a
    // list that comes back to one of them goes round in a circle.
    QSet<QString> seen;
    QSet<QString> nexts{ QString() };
    QString next;
    int pages = 0;
    bool listing = !only.has_value();
    bool pageUnderWay = false;
    // New openids not yet in a batch, and the batches waiting for a place.
    qsizetype found = only ? only->size() : 0;
    qsizetype received = 0;
    // A batch: its openids, the staging's place of the first, and the
    // token generation it was asked with.
    struct Batch
    {
        QStringList openids;
        qsizetype first = 0;
        int generation = 0;
    };
    QStringList unbatched;
    std::deque<Batch> waiting;
    QHash<qint64, Batch> underWay;
    qint64 nextTag = 0;
    // The token's generation: a request refused with an older token than
    // the current one is just asked again.
    int generation = 0;
    int pageGeneration = 0;
    // A list without its total may never end: its profiles wait until it
    // has ended rather than being asked for in vain.
    bool endless = false;
    // A token error waits for everything under way, then renews the token
    // once for all of them.
    std::optional<Refusal> renewal;

    const auto batchUp = [&](bool all) {
        while (unbatched.size() >= CWxApi::MaxBatch || (all && !unbatched.isEmpty())) {
            QStringList openids = unbatched.mid(0, CWxApi::MaxBatch);
            const qsizetype first = staging.place(openids);
            waiting.push_back(Batch{ std::move(openids), first });
            unbatched.remove(0, std::min<qsizetype>(unbatched.size(), CWxApi::MaxBatch));
        }
    };
    if (only) {
        unbatched = *only;
        batchUp(true);
    }
    // Whether a token error of a request made with token `used` is worth
    // asking again for.
    const auto retried = [&](const QString &code, int used, bool profiles) {
        if (!isTokenError(code))
            return false;
        if (used < generation || renewal)
            return true;
        if (refreshed)
            return false;
        renewal = Refusal{ code, profiles };
        return true;
    };
    // A page's answer; a refusal, or nothing when the list goes on or ended
    // well.
    const auto takePage = [&](const Result<QString> &text) -> std::optional<Refusal> {
        const auto answer = text ? JsonObject::parse(*text) : std::nullopt;
        if (!answer)
            return Refusal{ NoAnswer };
        if (const QString code = CWxApi::errorCode(*answer); !code.isEmpty()) {
            // A token error renews the token once and asks again; any
            // other code is the answer.
            if (retried(code, pageGeneration, false))
                return std::nullopt;
            return Refusal{ code };
        }
        // A follower list has its count or its openids; anything else is
        // another kind of answer.
        if (!answer->contains(u"data") && !answer->contains(u"count") && !answer->contains(u"total"))
            return Refusal{ NoAnswer };
        ++pages;
        // Room for the whole list at once: growing the sets of a large
        // account step by step would hold up the client at each step.
        if (pages == 1) {
            if (const auto total = core::sqlNumber(answer->textOr(u"total"))) {
                const qsizetype room = qsizetype(std::clamp<qlonglong>(total->toLongLong(), 0, ReservedFollowers));
                seen.reserve(room);
                out.openids.reserve(room);
                out.asked.reserve(room);
            }
        }
        qsizetype added = 0;
        if (const auto data = answer->object(u"data")) {
            if (const auto list = data->value(u"openid"); list && list->isArray()) {
                QElapsedTimer reading;
                reading.start();
                for (const QJsonValue &value : list->toArray()) {
                    // A page of 10,000 openids is read with the client's
                    // events in between.
                    if ((added & 1023) == 1023 && reading.elapsed() >= YieldAfterMs) {
                        (void)m_services.waiter.waitUntil([] { return false; }, 0);
                        reading.restart();
                    }
                    const QString openid = value.toString();
                    ++added;
                    // A list may repeat an openid; it is kept once.
                    if (openid.isEmpty() || seen.contains(openid))
                        continue;
                    seen.insert(openid);
                    out.openids.append(openid);
                    if (!known.contains(openid)) {
                        unbatched.append(openid);
                        ++found;
                    }
                }
            }
        }
        batchUp(false);
        // The list ends with a page without openids or without a next
        // openid, or once it holds the account's total.
        const QString following = answer->textOr(u"next_openid");
        const auto total = core::sqlNumber(answer->textOr(u"total"));
        if (!total)
            endless = true;
        if (added == 0 || following.isEmpty() || (total && out.openids.size() >= total->toLongLong())) {
            listing = false;
            batchUp(true);
            return std::nullopt;
        }
        // A list that comes back to a place it has been, or grows past
        // any account's size, does not end: refused.
        if (nexts.contains(following) || pages >= MaxFollowerPages || out.openids.size() >= MaxFollowers)
            return Refusal{ NoAnswer };
        nexts.insert(following);
        next = following;
        return std::nullopt;
    };
    // A batch the platform refused with `code`: asked again after a token
    // renewal, or the refusal.
    const auto refused = [&](const Batch &batch, const QString &code) -> std::optional<Refusal> {
        if (retried(code, batch.generation, true)) {
            waiting.push_front(batch);
            return std::nullopt;
        }
        return Refusal{ code, true };
    };
    // A batch's answer goes to the staging to be read; its batch waits
    // for the reading in `underWay`. An answer that may be a refusal is
    // looked at here, at once, so that no more batches are asked for
    // after a refusal than were under way beside it.
    const auto takeBatch = [&](qint64 tag, const Result<QString> &text) -> std::optional<Refusal> {
        if (!text)
            return Refusal{ NoAnswer, true };
        if (text->contains(u"\"errcode\"")) {
            const auto answer = JsonObject::parse(*text);
            if (!answer)
                return Refusal{ NoAnswer, true };
            if (const QString code = CWxApi::errorCode(*answer); !code.isEmpty())
                return refused(underWay.take(tag), code);
        }
        const Batch &batch = underWay[tag];
        staging.read(tag, batch.first, batch.openids, *text);
        return std::nullopt;
    };
    const auto takeRead = [&](const FanStaging::Read &read) -> std::optional<Refusal> {
        const Batch batch = underWay.take(read.tag);
        if (!read.readable)
            return Refusal{ NoAnswer, true };
        if (!read.code.isEmpty())
            return refused(batch, read.code);
        received += batch.openids.size();
        return std::nullopt;
    };

    // Fills the places in flight: the list's next page first, then the
    // batches waiting; nothing while a renewal waits.
    const auto launch = [&]() -> std::optional<Refusal> {
        if (renewal)
            return std::nullopt;
        if (listing && !pageUnderWay) {
            const auto address = api.followerListUrl(account.token, next);
            if (!address || !requests.start(PageTag, CWxApi::withCacheBuster(*address)))
                return Refusal{ NoAnswer };
            pageUnderWay = true;
            pageGeneration = generation;
        }
        while (!waiting.empty() && requests.inFlight() < core::ParallelRequests::MaxInFlight
            && !(listing && endless)) {
            const auto address = api.profileBatchUrl(account.token);
            Batch batch = std::move(waiting.front());
            waiting.pop_front();
            if (!address
                || !requests.start(
                    nextTag, CWxApi::withCacheBuster(*address), CWxApi::batchBody(batch.openids.join(u','))))
                return Refusal{ NoAnswer, true };
            for (const QString &openid : std::as_const(batch.openids))
                out.asked.insert(openid);
            batch.generation = generation;
            underWay.insert(nextTag++, std::move(batch));
        }
        return std::nullopt;
    };

    QElapsedTimer described;
    for (;;) {
        if (auto refusal = launch())
            return *refusal;
        // Nothing under way, on the network or in the staging: the token
        // is renewed now if it has to be, or the list is done.
        if (requests.inFlight() == 0 && staging.unread() == 0) {
            if (renewal) {
                if (!renew(account, ownerNumber, renewal->code, refreshed))
                    return *renewal;
                ++generation;
                renewal.reset();
                continue;
            }
            if (!listing && waiting.empty())
                break;
        }
        if (requests.inFlight() == 0)
            staging.waitForRead();
        // The answers that came in are all taken before any place is
        // filled again: a batch's answer only goes to the staging, so this
        // is quick, and a refusal among them ends the synchronisation
        // before more is asked. A request started with a token the answers
        // turn out to have outlived is asked again after the renewal.
        for (const auto &answer : requests.next()) {
            std::optional<Refusal> refusal;
            if (answer.tag == PageTag) {
                pageUnderWay = false;
                refusal = takePage(answer.text);
            } else {
                refusal = takeBatch(answer.tag, answer.text);
            }
            if (refusal)
                return *refusal;
        }
        for (const auto &read : staging.takeReads()) {
            if (auto refusal = takeRead(read))
                return *refusal;
        }
        if (!described.isValid() || described.elapsed() >= NoteEveryMs || requests.inFlight() == 0) {
            m_services.waiter.describe(progressNote(received, found));
            described.start();
        }
    }
    return out;
}

Result<void> CWxTongBu::storeFollowers(FanStaging &staging, const Account &account, const QString &ownerNumber,
    Followers &listed, QStringList *missing, QSet<QString> *spent)
{
    // A first synchronisation compares and writes up to a whole account's
    // fans: on the staging's worker, so that the client's windows go on
    // answering meanwhile. The worker's CWxUse uses nothing but its
    // connection.
    return staging.finish([&](core::LocalDb &db) -> Result<void> {
        const WechatServices services{ db, m_services.settings, m_services.network, m_services.waiter,
            m_services.locks };
        auto written = writeFollowers(services, staging, account, ownerNumber, listed, missing);
        // Released here too: a large account's lists take a while to free.
        if (spent)
            *spent = QSet<QString>();
        if (!missing || missing->isEmpty())
            listed = Followers();
        return written;
    });
}

Result<void> CWxTongBu::writeFollowers(const WechatServices &services, FanStaging &staging, const Account &account,
    const QString &ownerNumber, const Followers &listed, QStringList *missing)
{
    // The write lock from the start: the comparison holds until the commit.
    core::StoreTransaction transaction(services.db);
    if (auto begun = transaction.begin(true); !begun)
        return begun.error();
    // The account may have been removed while this synchronisation waited
    // for WeChat; its fans are not brought back then.
    {
        QSqlQuery exists(services.db.database());
        exists.setForwardOnly(true);
        if (auto found = core::execBound(exists,
                u"SELECT 1 FROM WxMyFg WHERE Fuserid=? AND Fn=? AND MI=? LIMIT 1"_s,
                { account.userId, account.number, core::sqlNumber(ownerNumber).value_or(QVariant()) });
            !found) {
            return found.error();
        }
        if (!exists.next())
            return core::Error{ u"no-account"_s, u"The account was removed meanwhile"_s };
    }
    CWxUse fans(services);
    fans.writeDirectly();
    const auto changes = fans.followerChanges(account.userId, account.number, listed.openids, ownerNumber);
    if (!changes)
        return changes.error();
    if (missing) {
        for (const QString &openid : changes->fresh) {
            if (!listed.asked.contains(openid))
                missing->append(openid);
        }
        // Nothing is written until their profiles are there.
        if (!missing->isEmpty())
            return {};
    }
    // A fan the page added or removed meanwhile is found by AddWxUse, or
    // comes with the next synchronisation.
    if (auto applied = fans.applyFollowerChanges(*changes); !applied)
        return applied.error();
    // The new followers with their staged profiles, in list order. None of
    // them has a row: the comparison above holds the write lock.
    if (auto added = staging.moveIn(services.db, account.userId, account.number, ownerNumber, changes->fresh);
        !added) {
        return added.error();
    }
    return transaction.commit();
}

Result<bool> CWxTongBu::GetWxFs(const JsonObject &account)
{
    const auto entries = listOf(JsonObject::parse(CWxApi(m_services).GetWxFs(account)), u"Wxdatalist");
    // The unread marks change only once the answer is known to be one.
    if (!entries)
        return false;
    core::StoreTransaction transaction(m_services.db);
    if (auto begun = transaction.begin(); !begun)
        return begun.error();
    CWxUse fans(m_services);
    if (auto cleared = fans.UpdateLMsgState(account); !cleared && isStoreFailure(cleared.error()))
        return cleared.error();
    CWxChats chats(m_services);
    for (const QJsonValue &entry : std::as_const(*entries)) {
        const QString unreadText = fieldOf(entry, u"weidutxt");
        const JsonObject record(QJsonObject{ { u"Wxuserid"_s, account.textOr(u"Wxuserid") },
            { u"Iid"_s, account.textOr(u"Iid") }, { u"Wxn"_s, fieldOf(entry, u"n") },
            { u"Wxopenid"_s, fieldOf(entry, u"openid") }, { u"Wxaddtime"_s, fieldOf(entry, u"dhtime") },
            { u"weidutxt"_s, unreadText }, { u"weidutime"_s, fieldOf(entry, u"weidutime") } });
        // An entry whose values cannot be stored is skipped, a failing
        // store undoes the whole step.
        if (auto marked = fans.UpdateDhtimeState(record); !marked && isStoreFailure(marked.error()))
            return marked.error();
        if (auto written = chats.tbWxChats(record, unreadText); !written && isStoreFailure(written.error()))
            return written.error();
    }
    if (auto committed = transaction.commit(); !committed)
        return committed.error();
    return true;
}

QString CWxTongBu::GetWdWxChats(const JsonObject &data)
{
    return CWxApi(m_services).GetWd(data);
}

QString CWxTongBu::storeToken(const QString &answer, const QString &userId, const QString &account)
{
    const auto object = JsonObject::parse(answer);
    if (!object)
        return QString();
    // The service host answers the token as "access_token" of the object.
    const auto token = object->value(u"access_token");
    if (!token || !token->isString() || token->toString().trimmed().isEmpty())
        return QString();
    const QString fresh = token->toString().trimmed();
    if (!openStore(m_services.db))
        return QString();
    QSqlQuery query(m_services.db.database());
    if (!core::execBound(query, u"UPDATE WxMyFg SET FWxCode=? WHERE Fuserid=? AND Fn=?"_s, { fresh, userId, account }))
        return QString();
    return fresh;
}

QString CWxTongBu::UpdateToken(const QString &account, const QString &userId, const QString &ownerNumber)
{
    return storeToken(CWxApi(m_services).Wxtoken(account, userId, ownerNumber), userId, account);
}

QString CWxTongBu::BkUpdateToken(const JsonObject &request)
{
    const auto account = request.text(u"n");
    const auto ownerNumber = request.text(u"Iid");
    // The owner: the picture upload's request names it userid, the
    // profile refresh's both; either will do for both steps.
    const auto owner = request.text(u"Wxuserid") ? request.text(u"Wxuserid") : request.text(u"userid");
    const auto storedOwner = request.text(u"userid") ? request.text(u"userid") : owner;
    if (!account || !ownerNumber || !owner || !storedOwner)
        return QString();
    return storeToken(CWxApi(m_services).Wxtoken(*account, *owner, *ownerNumber), *storedOwner, *account);
}

} // namespace quindo::wechat
