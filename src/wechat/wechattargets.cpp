#include "wechat/wechattargets.h"

#include "core/bridge/scriptbridge.h"
#include "core/bridge/storetargets.h"
#include "wechat/wxmyfg.h"

namespace quindo::wechat {

using namespace Qt::StringLiterals;

void addWechatTargets(core::ScriptBridge &bridge, const core::StoreServices &services)
{
    const core::StoreServices s = services;
    bridge.addTarget(u"VBWxMyFg"_s, [s](const core::BridgeRequest &request) {
        return core::CWxMyFg(s.db).Actions(request.act, request.data);
    });
}

} // namespace quindo::wechat
