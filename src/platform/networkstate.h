#pragma once

#include <QObject>

#include <memory>

namespace quindo::platform {

// Whether the machine reaches the network, as the system tells it (no
// polling: the system reports changes).
class NetworkState : public QObject
{
    Q_OBJECT

public:
    enum class Reach {
        Unknown, // the system does not tell
        Down, // no connection at all
        Up,
    };
    Q_ENUM(Reach)

    using QObject::QObject;
    ~NetworkState() override = default;

    virtual Reach reach() const = 0;

Q_SIGNALS:
    void reachChanged(quindo::platform::NetworkState::Reach reach);
};

// The system's, through QNetworkInformation (NetworkManager on Linux, the
// network list manager on Windows); Unknown when no backend loads.
std::unique_ptr<NetworkState> createNetworkState();

} // namespace quindo::platform
