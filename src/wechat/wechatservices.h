#pragma once

class QNetworkAccessManager;

namespace quindo::core {
class LocalDb;
class OwnerLocks;
class Waiter;
struct ClientSettings;
struct StoreServices;
} // namespace quindo::core

namespace quindo::wechat {

// What the WeChat classes need for the life of the program: the local
// store, the settings (hosts, query key, code page, time-out), the network
// and the waiter of the synchronous page calls, and the locks that keep two
// synchronisations of one account apart. Every member must outlive the
// classes that use it.
struct WechatServices
{
    core::LocalDb &db;
    const core::ClientSettings &settings;
    QNetworkAccessManager &network;
    core::Waiter &waiter;
    core::OwnerLocks &locks;

    static WechatServices from(const core::StoreServices &services);
};

} // namespace quindo::wechat
