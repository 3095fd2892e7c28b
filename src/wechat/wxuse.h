#pragma once

#include "core/result.h"
#include "core/store/jsonread.h"
#include "core/store/tablesupport.h"
#include "wechat/wechatservices.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <array>
#include <optional>

namespace quindo::wechat {

// CWxUse: the fans (followers) of the owner's WeChat accounts, table
// WxMyFenSi, one row per owner, account number, openid and owner number.
// Apart from UpdateDhtimeState, a failing step is skipped and the
// operation goes on; store failures come back as errors where a
// synchronisation must undo its work.
class CWxUse
{
public:
    explicit CWxUse(const WechatServices &services);

    // Bridge target "VBWxUse". `context` is the page's MyData text (the
    // remark of "UpdateBk").
    [[nodiscard]] core::Result<QString> Actions(
        const QString &act, const std::optional<core::JsonObject> &data, const QString &context);

    // Adds the fan of a profile record (userid, n, openid, nickname, sex,
    // city, province, country, headimgurl, subscribe_time, unionid, remark,
    // groupid, Iid): "1" when a row was inserted, "0" when the fan existed.
    // A store failure is an error.
    [[nodiscard]] core::Result<QString> AddWxUse(const core::JsonObject &record);
    // A fan to add: the key, and nickname, sex, city, province, country,
    // headimgurl, subscribe_time, unionid, remark, groupid in this order
    // (null where there is none).
    using Profile = std::array<QVariant, 10>;
    struct NewFan
    {
        QString userId;
        QString account;
        QString openid;
        QString ownerNumber;
        Profile profile;
    };
    // Adds the fan unless it has a row: true when added. A store failure,
    // or an owner number that is none, is an error.
    [[nodiscard]] core::Result<bool> insertFan(const NewFan &fan);
    // The values a fan's row stores of `profile`, in its order: texts cut
    // to their longest, the sex a number or null.
    static QVariantList storedProfileValues(const Profile &profile);
    // "INSERT INTO WxMyFenSi (…) SELECT ?, ?, `fan`, ?, 0, '', 0, ? `rest`":
    // a new fan, bound as the owner's user id and account number first,
    // then whatever `fan` binds (its openid and profile, eleven values in
    // the order of NewFan), then the owner number twice.
    static QString newFanInsert(QStringView fan, QStringView rest);
    [[nodiscard]] core::Result<QString> DelWxUse(const core::JsonObject &request);
    // "{}" when the fan (Wxuserid, WxBgFg, Wxopenid) has a row or the query
    // fails, else "".
    QString MyWxUse(const core::JsonObject &request);
    // Refreshes one fan's profile from WeChat (see the Part); a refresh
    // that fails never overwrites a stored fan.
    QString GeditWxUse(const core::JsonObject &request);
    [[nodiscard]] core::Result<QString> UpdateDhtime(const core::JsonObject &request);
    [[nodiscard]] core::Result<QString> UpdateDhtimeState(const core::JsonObject &request);
    [[nodiscard]] core::Result<QString> UpdateLMsgState(const core::JsonObject &request);
    [[nodiscard]] core::Result<QString> UpdateTypes(const core::JsonObject &request);
    [[nodiscard]] core::Result<QString> UpdateKf(const core::JsonObject &request);
    [[nodiscard]] core::Result<QString> UpdateBk(const core::JsonObject &request, const QString &remark);
    // Compares WeChat's follower list (comma-separated openids) with the
    // account's rows: marks fans that left (FStypes 1) and came back (0),
    // and answers the openids without a row, in list order, once each.
    [[nodiscard]] core::Result<QString> GetNewOpenid(
        const QString &userId, const QString &account, const QString &list, const QString &ownerNumber);
    // What a follower list changes for an account: the openids without a
    // row (in list order), the rows of fans that left and of fans that
    // came back. The list holds each openid once and no empty one.
    struct FollowerChanges
    {
        QStringList fresh;
        QVariantList left;
        QVariantList back;
    };
    [[nodiscard]] core::Result<FollowerChanges> followerChanges(
        const QString &userId, const QString &account, const QStringList &list, const QString &ownerNumber);
    // Marks the fans that left and came back.
    [[nodiscard]] core::Result<void> applyFollowerChanges(const FollowerChanges &changes);
    // Bulk writes straight on the connection (Statements::writeDirectly):
    // only for an instance that lives within one stretch of store work.
    void writeDirectly() { m_statements.writeDirectly(); }
    QString LimitSel(const core::JsonObject &request);
    QString SelWxUse(const core::JsonObject &request);
    QString GetFsInfo(const core::JsonObject &request);

private:
    // The fan list records of the rows that `statement` selects.
    QString fanList(const QString &statement, const QVariantList &values);
    // The single fan record of the listed fan, or nullopt.
    std::optional<QString> storedFan(const QString &userId, const QString &account, const QString &openid,
        const QString &ownerNumber);
    // Overwrites the stored fan with a profile WeChat sent.
    [[nodiscard]] core::Result<void> overwrite(const core::JsonObject &fan, const core::JsonObject &request);
    core::Result<QString> simpleUpdate(const QString &statement, const core::JsonObject &request,
        std::initializer_list<core::Column> columns);

    WechatServices m_services;
    core::Statements m_statements;
};

} // namespace quindo::wechat
