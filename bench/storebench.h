#pragma once

// The local store and the page's bridge with every table target, wired as
// the client wires them, over a fresh store in a temporary folder.

#include "core/bridge/scriptbridge.h"
#include "core/bridge/storetargets.h"
#include "core/iplocation/qqwrydatabase.h"
#include "core/settings/clientsettings.h"
#include "core/store/localdb.h"
#include "core/store/ownerlocks.h"
#include "core/waiter.h"
#include "fakes/fakepageaccess.h"
#include "wechat/wechattargets.h"

#include <QByteArray>
#include <QFile>
#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <cstdlib>

namespace quindo::bench {

// Dates as the client reads them (see app/main.cpp): in the zone the
// system is set to.
inline void useLocalTimeZone()
{
    if (qEnvironmentVariableIsEmpty("TZ") && QFile::exists(QStringLiteral("/etc/localtime")))
        qputenv("TZ", ":/etc/localtime");
}

struct StoreBench
{
    QTemporaryDir dir;
    core::LocalDb db{dir.filePath(QStringLiteral("ldb.dll"))};
    core::ClientSettings settings;
    QNetworkAccessManager network;
    core::EventLoopWaiter waiter;
    core::QQWryDatabase ipDatabase{dir.filePath(QStringLiteral("qdp.dat"))};
    core::OwnerLocks locks;
    // A bridge failure makes every later figure meaningless.
    core::ScriptBridge bridge{db, [](const core::Error &) { std::exit(1); }};
    const core::StoreServices services{db, settings, network, waiter, ipDatabase, locks};
    tests::FakePageAccess page;

    // Opens the store and adds the targets; false when it cannot be opened.
    bool open()
    {
        if (!db.open())
            return false;
        core::addStoreTargets(bridge, services);
        wechat::addWechatTargets(bridge, services);
        return true;
    }
};

} // namespace quindo::bench
