#pragma once

#include "core/bridge/scriptbridge.h"
#include "core/bridge/storetargets.h"
#include "core/iplocation/qqwrydatabase.h"
#include "core/settings/clientsettings.h"
#include "core/store/ownerlocks.h"
#include "core/waiter.h"
#include "core/visitorfixture.h"
#include "fakes/fakepageaccess.h"
#include "support/standin.h"
#include "wechat/wechatservices.h"
#include "wechat/wechattargets.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSqlQuery>

#include <memory>

namespace quindo::tests {

// The stand-in's owner of WeChat accounts.
inline const QString Owner = QStringLiteral("demo");
inline constexpr int OwnerNumber = 1;

inline QString json(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

inline core::JsonObject object(const QJsonObject &members)
{
    return core::JsonObject(members);
}

// Talks to the stand-in's control routes.
class StandInControl
{
public:
    explicit StandInControl(const StandIn &standIn) : m_standIn(standIn) { }

    QJsonObject post(const QString &path, const QJsonObject &settings)
    {
        QNetworkRequest request(m_standIn.url(path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        return finish(m_network.post(request, QJsonDocument(settings).toJson()));
    }
    QJsonObject get(const QString &path) { return finish(m_network.get(QNetworkRequest(m_standIn.url(path)))); }

    // The WeChat platform and service host of the stand-in.
    QJsonObject wechat(const QJsonObject &settings) { return post(QStringLiteral("/__standin/wechat"), settings); }
    QJsonObject wechat() { return get(QStringLiteral("/__standin/wechat")); }

private:
    QJsonObject finish(QNetworkReply *reply)
    {
        std::unique_ptr<QNetworkReply> owned(reply);
        core::EventLoopWaiter waiter;
        if (!waiter.waitUntil([reply] { return reply->isFinished(); }, 10000) || reply->error() != QNetworkReply::NoError)
            qFatal("the stand-in's control route did not answer");
        return QJsonDocument::fromJson(reply->readAll()).object();
    }

    const StandIn &m_standIn;
    QNetworkAccessManager m_network;
};

// The bridge with every target over a temporary store, a page, and the
// WeChat hosts pointed at the stand-in.
struct WechatFixture : VisitorFixture
{
    QString chosenFile;
    QUrl base;

    explicit WechatFixture(const StandIn &standIn, int timeoutMs = 10000)
        : VisitorFixture([this] { return chosenFile; })
    {
        base = standIn.base();
        settings.hosts.wechatApiHost = base;
        settings.hosts.wechatMediaHost = base;
        settings.requestTimeoutMs = timeoutMs;
    }

    wechat::WechatServices services() { return {*db, settings, network, waiter, locks}; }

    // The stand-in's address as the service host's dm gives it.
    QString host() const
    {
        QString text = base.toString();
        if (text.endsWith(u'/'))
            text.chop(1);
        return text;
    }

    // The owner members every request carries, with `members` added.
    static QJsonObject owned(QJsonObject members = {})
    {
        members.insert(QStringLiteral("Wxuserid"), Owner);
        members.insert(QStringLiteral("Iid"), OwnerNumber);
        return members;
    }

    // "TongBu": the owner's accounts from the stand-in's service host.
    void syncAccounts(const QString &keep = QStringLiteral("11,12"))
    {
        call(QStringLiteral("VBTongBu"), QStringLiteral("TongBu"),
             owned({{QStringLiteral("Surl"), host()}, {QStringLiteral("SFglist"), keep}}));
    }

    // "TBNOpenid" of an account: its status text.
    QString syncFans(const QString &account = QStringLiteral("1"))
    {
        return call(QStringLiteral("VBTongBu"), QStringLiteral("TBNOpenid"), owned({{QStringLiteral("Wxn"), account}}));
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

    // Every row of the WeChat tables, as text, to compare before and after.
    QString snapshot()
    {
        QStringList rows;
        for (const QString &table : {QStringLiteral("WxMyFg"), QStringLiteral("WxMyFenSi"), QStringLiteral("WxMyChats")}) {
            rows.append(table + QStringLiteral(": ")
                        + column(QStringLiteral("SELECT json_array(*) FROM (SELECT * FROM ") + table
                                 + QStringLiteral(" ORDER BY rowid)"))
                              .join(u'\n'));
        }
        return rows.join(QStringLiteral("\n\n"));
    }

    qint64 count(const QString &statement) { return column(statement).value(0).toLongLong(); }

    // Runs a statement on the store, opened for it when a request closed it.
    void exec(const QString &statement)
    {
        if (!db->isOpen() && !db->open())
            qFatal("cannot open the test store");
        QSqlQuery query(db->database());
        if (!query.exec(statement))
            qFatal("statement failed: %s", qPrintable(statement));
    }
};

} // namespace quindo::tests
