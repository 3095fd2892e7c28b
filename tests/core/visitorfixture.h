#pragma once

#include "core/settings/clientsettings.h"
#include "core/store/ownerlocks.h"
#include "core/iplocation/qqwrydatabase.h"
#include "core/bridge/scriptbridge.h"
#include "core/bridge/storetargets.h"
#include "core/waiter.h"
#include "fakes/fakepageaccess.h"
#include "storefixture.h"
#include "wechat/wechattargets.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>

namespace quindo::tests {

// The bridge with every store target over a temporary store, and a page.
// `chooseFile` answers the WeChat picture upload's file dialog.
struct VisitorFixture : StoreFixture
{
    core::ClientSettings settings;
    QNetworkAccessManager network;
    core::EventLoopWaiter waiter;
    core::QQWryDatabase ipDatabase{dir.filePath(QStringLiteral("qdp.dat"))};
    core::OwnerLocks locks;
    core::ScriptBridge bridge{*db, [](const core::Error &error) { qFatal("store failed: %s", qPrintable(error.message)); }};
    FakePageAccess page;

    explicit VisitorFixture(wechat::FileChooser chooseFile = {})
    {
        // The targets read the settings when they run, so a fixture may
        // still point the hosts elsewhere.
        const core::StoreServices services{*db, settings, network, waiter, ipDatabase, locks};
        core::addStoreTargets(bridge, services);
        wechat::addWechatTargets(bridge, services, std::move(chooseFile));
    }

    static QString json(const QJsonObject &object)
    {
        return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
    }

    // Runs one object-form request and answers what reached VbData, without
    // the brackets.
    QString call(const QString &target, const QString &act, const QJsonObject &data, const QString &context = {})
    {
        page.elements[QStringLiteral("MyData")] = context;
        page.elements[QStringLiteral("VbData")] = QStringLiteral("not delivered");
        bridge.VBMache(json({{QStringLiteral("Tname"), target}, {QStringLiteral("Act"), act},
                             {QStringLiteral("JData"), json(data)}, {QStringLiteral("WbData"), QStringLiteral("1")},
                             {QStringLiteral("WbEle"), QString()}}),
                       page);
        const QString delivered = page.elements.value(QStringLiteral("VbData"));
        if (!delivered.startsWith(u'[') || !delivered.endsWith(u']'))
            qFatal("the answer was not delivered");
        return delivered.mid(1, delivered.size() - 2);
    }

    // The answer's records, parsed as the page would parse them.
    static QJsonArray records(const QString &answer)
    {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson((u'[' + answer + u']').toUtf8(), &error);
        if (error.error != QJsonParseError::NoError)
            qFatal("the answer is not valid JSON: %s", qPrintable(error.errorString()));
        return document.array();
    }
};

} // namespace quindo::tests
