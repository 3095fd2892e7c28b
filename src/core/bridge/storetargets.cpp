/*
 * Registers the object-form targets VBWbFk, VBWbTalker and VBIpTArea; each call builds a fresh
 * CWbFk, CWbTalker or CIP over the shared services.
 */
#include "core/bridge/storetargets.h"

#include "core/iplocation/cip.h"
#include "core/visitors/fkapi.h"
#include "core/bridge/scriptbridge.h"
#include "core/visitors/wbfk.h"
#include "core/visitors/wbtalker.h"

namespace quindo::core {

using namespace Qt::StringLiterals;

void addStoreTargets(ScriptBridge &bridge, const StoreServices &services)
{
    // Copying the struct copies only its references, so every lambda below refers to the same
    // services rather than to the argument.
    const StoreServices s = services;
    // The service host's visitor data for an owner, read once.
    const TalkerInfoFetch fetch = [s](const JsonObject &request) {
        return CFkApi(s.db, s.settings, s.network, s.waiter).talkerInfo(request);
    };

    // VBWbFk reads MyData for Gedit and QPFK; VBWbTalker reads it only for QPFK.
    bridge.addTarget(u"VBWbFk"_s, [s, fetch](const BridgeRequest &request) {
        return CWbFk(s.db, fetch, s.locks).Actions(request.act, request.data, request.context);
    }, {u"Gedit"_s, u"QPFK"_s});
    bridge.addTarget(u"VBWbTalker"_s, [s, fetch](const BridgeRequest &request) {
        return CWbTalker(s.db, fetch, s.locks).Actions(request.act, request.data, request.context);
    }, {u"QPFK"_s});
    // The action is the address to locate.
    bridge.addTarget(u"VBIpTArea"_s, [s](const BridgeRequest &request) {
        return CIP(s.ipDatabase).areaText(request.act);
    });
}

} // namespace quindo::core
