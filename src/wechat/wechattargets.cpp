/*
 * Registers the WeChat handlers with the script bridge. Each target's lambda holds a copy of the
 * service references and builds a fresh CWxMyFg, CWxUse, CWxChats, CWxTongBu or CWxApi for every
 * request, handing on the request's action, data and context. "VBWxFileUp" asks the chooser for a
 * path, uploads through CWxApi and adds that path to WeChat's answer.
 */
#include "wechat/wechattargets.h"

#include "core/bridge/scriptbridge.h"
#include "core/bridge/storetargets.h"
#include "core/store/recordjson.h"
#include "wechat/wechatservices.h"
#include "wechat/wxapi.h"
#include "wechat/wxchats.h"
#include "wechat/wxmyfg.h"
#include "wechat/wxtongbu.h"
#include "wechat/wxuse.h"

namespace quindo::wechat {

using namespace Qt::StringLiterals;

WechatServices WechatServices::from(const core::StoreServices &services)
{
    // Each reference member is bound to the matching member of `services`, so the result stays
    // valid only while those objects live.
    return WechatServices{ services.db, services.settings, services.network, services.waiter, services.locks };
}

namespace {

// WeChat's answer object with one more member, ImgUrl, the file's path;
// "" when WeChat's answer is not an object.
QString withPicturePath(const QString &answer, const QString &path)
{
    // The answer is extended as text rather than rebuilt, so WeChat's own members keep their form:
    // `{"media_id":"m"}` with path p becomes `{"media_id":"m","ImgUrl":"p"}`, and `{}` becomes
    // `{"ImgUrl":"p"}` because the comma is added only when the object has members.
    const auto object = core::JsonObject::parse(answer);
    if (!object)
        return QString();
    QString out = answer.trimmed();
    out.chop(1); // the closing brace
    if (!object->raw().isEmpty())
        out.append(u',');
    out.append(u"\"ImgUrl\":\"");
    core::appendJsonEscaped(out, path);
    out.append(u"\"}");
    return out;
}

} // namespace

void addWechatTargets(core::ScriptBridge &bridge, const core::StoreServices &services, FileChooser chooseFile)
{
    // `s` is captured by value in every lambda, but its members are references, so every handler
    // reaches the same database, settings, network, waiter and locks.
    const WechatServices s = WechatServices::from(services);

    bridge.addTarget(u"VBWxMyFg"_s, [s](const core::BridgeRequest &request) {
        return CWxMyFg(s.db).Actions(request.act, request.data);
    });
    bridge.addTarget(u"VBWxUse"_s, [s](const core::BridgeRequest &request) {
        return CWxUse(s).Actions(request.act, request.data, request.context);
    }, { u"UpdateBk"_s });
    bridge.addTarget(u"VBWxChats"_s, [s](const core::BridgeRequest &request) {
        return CWxChats(s).Actions(request.act, request.data, request.context);
    }, { u"add"_s, u"TB"_s });
    bridge.addTarget(u"VBTongBu"_s, [s](const core::BridgeRequest &request) {
        return CWxTongBu(s).Actions(request.act, request.request);
    });
    // Whether WeChat answers at all: the fan list without a token.
    bridge.addTarget(u"VBIsWx"_s, [s](const core::BridgeRequest &) -> core::Result<QString> {
        CWxApi api(s);
        const auto address = api.bareFollowerListUrl();
        // The answer is not parsed, so any non-empty text (even an error object) counts as WeChat
        // answering and gives "0". An unconfigured host or an empty answer gives "1".
        return (address && !api.WxOpenidList(*address).isEmpty()) ? u"0"_s : u"1"_s;
    });
    bridge.addTarget(u"VBWxFileUp"_s, [s, chooseFile](const core::BridgeRequest &request) -> core::Result<QString> {
        // With no chooser, or when nothing is chosen, "" comes back before the request data is
        // even checked.
        const QString path = chooseFile ? chooseFile() : QString();
        if (path.isEmpty())
            return QString();
        if (!request.data)
            return core::Error{ u"no-data"_s, u"The request data is not a JSON object"_s };
        const auto answer = CWxApi(s).ImgPostData(*request.data, path);
        if (!answer)
            return answer.error();
        // When the upload's answer is not a JSON object, the path is dropped and "" is answered.
        return withPicturePath(*answer, path);
    });
    // Fields: 2 owner user ID, 3 owner number, 4 account number, 5 openid.
    bridge.addListTarget(u"VBWxChats"_s, [s](const QStringList &fields) {
        // The fields are taken out of order: lastchats wants the owner number last, so field 3
        // goes after field 5.
        return CWxChats(s).lastchats(fields.value(2), fields.value(4), fields.value(5), fields.value(3));
    }, u"AddLastChats"_s);
}

} // namespace quindo::wechat
