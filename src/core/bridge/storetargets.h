#pragma once

class QNetworkAccessManager;

namespace quindo::core {

class LocalDb;
class OwnerLocks;
class QQWryDatabase;
class ScriptBridge;
class Waiter;
struct ClientSettings;

// What the table classes behind the bridge need for the life of the program.
struct StoreServices
{
    LocalDb &db;
    const ClientSettings &settings;
    QNetworkAccessManager &network;
    Waiter &waiter;
    QQWryDatabase &ipDatabase;
    OwnerLocks &locks;
};

// Adds the targets of the local store's visitor-side tables and of the IP
// location to the bridge. `services` must outlive it. The WeChat targets
// come from the WeChat library (wechat::addWechatTargets).
void addStoreTargets(ScriptBridge &bridge, const StoreServices &services);

} // namespace quindo::core
