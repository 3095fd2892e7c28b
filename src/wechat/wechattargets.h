#pragma once

#include <QString>

#include <functional>

namespace quindo::core {
class ScriptBridge;
struct StoreServices;
} // namespace quindo::core

namespace quindo::wechat {

// Asks the agent for a picture file to upload: its full path, or "" when
// the agent chose none.
using FileChooser = std::function<QString()>;

// Adds the WeChat targets to the bridge: "VBWxMyFg", "VBWxUse",
// "VBWxChats", "VBTongBu", "VBIsWx", "VBWxFileUp", and the list form
// "-VBWxChats" followed by the page's AddLastChats. `services` must outlive
// the bridge; without `chooseFile` "VBWxFileUp" uploads nothing.
void addWechatTargets(core::ScriptBridge &bridge, const core::StoreServices &services, FileChooser chooseFile = {});

} // namespace quindo::wechat
