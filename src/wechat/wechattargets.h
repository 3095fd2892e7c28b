#pragma once

namespace quindo::core {
class ScriptBridge;
struct StoreServices;
} // namespace quindo::core

namespace quindo::wechat {

// Adds the WeChat targets to the bridge. `services` must outlive it.
void addWechatTargets(core::ScriptBridge &bridge, const core::StoreServices &services);

} // namespace quindo::wechat
