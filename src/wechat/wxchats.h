#pragma once

#include "core/result.h"
#include "core/store/jsonread.h"
#include "core/store/tablesupport.h"
#include "wechat/wechatservices.h"

#include <QString>

#include <optional>

namespace quindo::wechat {

// CWxChats: the WeChat conversations with the fans, table WxMyChats, one
// record per fan and calendar day whose content holds that day's text.
//
// The operations have no error handling of their own: the first failing
// step ends the operation, leaving what earlier steps did, and the caller
// answers the page with an empty text.
class CWxChats
{
public:
    explicit CWxChats(const WechatServices &services);

    // Bridge target "VBWxChats": "add", "del", "sel", "TB". `context` is
    // the page's MyData text, the message or conversation text.
    [[nodiscard]] core::Result<QString> Actions(
        const QString &act, const std::optional<core::JsonObject> &data, const QString &context);

    // "TB": replaces the fan's text of the day of weidutime.
    [[nodiscard]] core::Result<QString> YtbWxChats(const core::JsonObject &request, const QString &text);
    // The same, for the synchronisation's unread text of a fan.
    [[nodiscard]] core::Result<QString> tbWxChats(const core::JsonObject &record, const QString &text);
    // "add": appends the text to the fan's text of the day of Wxaddtime;
    // with isload "1" the fan's conversation time is set and the service
    // host told that the fan's messages were read.
    [[nodiscard]] core::Result<QString> AddWxChats(const core::JsonObject &request, const QString &text);
    // "del": the records of userid whose cid is in the list.
    [[nodiscard]] core::Result<QString> DelWxChats(const core::JsonObject &request);
    // "sel": HTML table rows of the owner's records.
    [[nodiscard]] core::Result<QString> SelWxChats(const core::JsonObject &request);
    // The latest text of a fan; "" when there is none.
    [[nodiscard]] core::Result<QString> lastchats(
        const QString &userId, const QString &account, const QString &openid, const QString &ownerNumber);

private:
    enum class Mode { Append, Replace };
    core::Result<QString> store(const core::JsonObject &request, QStringView timeMember, Mode mode,
        const QString &text);

    WechatServices m_services;
    core::Statements m_statements;
};

} // namespace quindo::wechat
