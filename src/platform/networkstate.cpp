#include "networkstate.h"

#include <QLoggingCategory>
#include <QNetworkInformation>

namespace quindo::platform {

namespace {

Q_LOGGING_CATEGORY(lcNetwork, "quindo.platform.network", QtInfoMsg)

NetworkState::Reach reachOf(QNetworkInformation::Reachability reachability)
{
    switch (reachability) {
    case QNetworkInformation::Reachability::Online:
        return NetworkState::Reach::Up;
    case QNetworkInformation::Reachability::Disconnected:
        return NetworkState::Reach::Down;
    // No route to the internet says nothing of the service: it may sit on
    // the local network (an intranet, the demo on this machine). The page
    // and the page's loads tell then.
    case QNetworkInformation::Reachability::Local:
    case QNetworkInformation::Reachability::Site:
    case QNetworkInformation::Reachability::Unknown:
        break;
    }
    return NetworkState::Reach::Unknown;
}

// The application-wide network information of Qt, followed.
class QtNetworkState final : public NetworkState
{
public:
    QtNetworkState()
    {
        // NetworkManager's own account first where it runs; else what Qt
        // finds (GLib's monitor of the routes, the network list manager).
        if (!QNetworkInformation::loadBackendByName(u"networkmanager")
            && !QNetworkInformation::loadDefaultBackend()
            && !QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
            qCInfo(lcNetwork) << "the system does not tell the network state";
            return;
        }
        QNetworkInformation *info = QNetworkInformation::instance();
        if (!info || !info->supports(QNetworkInformation::Feature::Reachability))
            return;
        qCInfo(lcNetwork) << "network state from" << info->backendName();
        m_reach = reachOf(info->reachability());
        connect(info, &QNetworkInformation::reachabilityChanged, this,
                [this](QNetworkInformation::Reachability reachability) {
            const Reach reach = reachOf(reachability);
            if (reach == m_reach)
                return;
            m_reach = reach;
            Q_EMIT reachChanged(reach);
        });
    }

    Reach reach() const override { return m_reach; }

private:
    Reach m_reach = Reach::Unknown;
};

} // namespace

std::unique_ptr<NetworkState> createNetworkState()
{
    return std::make_unique<QtNetworkState>();
}

} // namespace quindo::platform
