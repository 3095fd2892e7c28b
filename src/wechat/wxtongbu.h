#pragma once

#include "core/result.h"
#include "core/store/jsonread.h"
#include "wechat/wechatservices.h"
#include "wechat/wxuse.h"

#include <QHash>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace quindo::core {
class StoreWorker;
} // namespace quindo::core

namespace quindo::wechat {

class FanStaging;

// CWxTongBu: brings the WeChat tables up to date, step by step as the page
// asks: the owner's accounts from the service host ("TongBu"), an
// account's followers from the WeChat public platform ("TBNOpenid") with
// the fans' activity and unread texts from the service host, and fresh
// access tokens for the other classes.
//
// Every synchronisation asks first and checks the answer, then replaces
// rows in one transaction: an error page, broken JSON, another shape or a
// time-out leaves the rows as they were.
class CWxTongBu
{
public:
    // The largest number of follower-list pages one synchronisation reads.
    static constexpr int MaxFollowerPages = 10000;
    // The most followers one synchronisation takes: a list without a
    // total that keeps growing is refused there.
    static constexpr qsizetype MaxFollowers = 1000000;

    explicit CWxTongBu(const WechatServices &services);

    // Bridge target "VBTongBu" with the whole bridge request, whose JData
    // holds the data: "TongBu", "TBuWxUse", "TBNOpenid", "GetWdWxChats".
    [[nodiscard]] core::Result<QString> Actions(const QString &act, const core::JsonObject &request);

    // Replaces the owner's accounts (Surl, Wxuserid, Iid, SFglist): "0".
    QString TongBuState(const core::JsonObject &request);
    // The owner's accounts that have a token, with their latest fan.
    QString TBuWxUse(const core::JsonObject &request);
    // Synchronises the followers of account Wxn and their activity; a
    // status text: "0", "MyFg|0", "token|0", "WxOpenidList|" + code or
    // "WxKhlistinfo|" + code (-1 when WeChat or the service host did not
    // answer usably, or the follower list did not end), "TBNOpenid|busy"
    // (another synchronisation of the account is under way),
    // "WxMyFenSi|-1" (the store failed; nothing changed) or "GetPcWxFs|-1"
    // (the followers were synchronised, the activity was not).
    QString TBNOpenid(const core::JsonObject &request);
    // Applies the service host's fan activity of the account (Wxuserid,
    // Wxn, Iid): unread marks and the day records of the unread texts.
    // false when the service host gave no usable answer (nothing changed).
    [[nodiscard]] core::Result<bool> GetWxFs(const core::JsonObject &account);
    // The service host's "GetWdWxChats" answer for the JData object.
    QString GetWdWxChats(const core::JsonObject &request);
    // Fetches and stores a fresh token for the account of a request with
    // n, Wxuserid (or userid), Iid; answers it, or "".
    QString BkUpdateToken(const core::JsonObject &request);
    // Fetches and stores a fresh token for every row of the owner's account
    // number; answers it, or "" when the service host gave none.
    QString UpdateToken(const QString &account, const QString &userId, const QString &ownerNumber);

private:
    struct Account
    {
        QString userId;
        QString number;
        QString token;
    };
    struct Refusal
    {
        QString code;
        // Refused by a profile batch rather than by the follower list.
        bool profiles = false;
    };
    struct Followers
    {
        // The whole list, each openid once, in list order.
        QStringList openids;
        // The openids whose profiles were asked for; the profiles that
        // came back for them (only those) went to the staging.
        QSet<QString> asked;
    };
    // The account row of TBNOpenid, or nullopt.
    std::optional<Account> account(const core::JsonObject &data);
    // Every page of the follower list and the profiles of the followers
    // the store does not know yet, each batch asked for as soon as its page
    // has arrived, several at once. With `only`, no list: the profiles of
    // those openids. A refusal's code when WeChat refused or did not
    // answer, "48001" included.
    std::variant<Followers, Refusal> fetchFollowers(Account &account, const QString &ownerNumber, bool &refreshed,
        const QSet<QString> &known, FanStaging &staging, const std::optional<QStringList> &only = std::nullopt);
    // The account's stored openids, read on `worker`.
    [[nodiscard]] core::Result<QSet<QString>> storedOpenids(core::StoreWorker &worker, const Account &account,
        const QString &ownerNumber);
    // Renews the token after a token error, once per synchronisation.
    bool renew(Account &account, const QString &ownerNumber, const QString &code, bool &refreshed);
    // Compares the listed followers with the account's rows, marks the
    // fans that left and came back and adds the new ones with their
    // staged profiles: one transaction, on the staging's connection. With `missing`, new
    // followers whose profiles were never asked for (rows the store lost
    // meanwhile) are put there and nothing is written; else `listed` is
    // emptied. `spent`, a large set the synchronisation no longer needs,
    // is emptied there too.
    [[nodiscard]] core::Result<void> storeFollowers(FanStaging &staging, const Account &account,
        const QString &ownerNumber, Followers &listed, QStringList *missing, QSet<QString> *spent = nullptr);
    [[nodiscard]] static core::Result<void> writeFollowers(const WechatServices &services, FanStaging &staging,
        const Account &account, const QString &ownerNumber, const Followers &listed, QStringList *missing);
    // The new token from a "GetToken" answer, stored for the owner and
    // account number; "" when the answer has none.
    QString storeToken(const QString &answer, const QString &userId, const QString &account);

    WechatServices m_services;
};

} // namespace quindo::wechat
