#pragma once

#include "core/settings/clientsettings.h"
#include "core/bridge/pageaccess.h"
#include "platform/prompthandler.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <functional>

namespace quindo::platform {

// The page's synchronous way into the client: the page-global client object
// (`quindovb`) whose methods run client operations and return their values
// before the page's next statement runs.
//
// Only pages of the service hosts get the object, and the client checks the
// origin of every call again.
class SyncBridge final : public PromptHandler
{
public:
    // An operation gets the page's arguments and a view of the page whose
    // writes and scripts take effect before the call returns.
    using Operation = std::function<QJsonValue(const QJsonArray &args, core::PageAccess &page)>;

    explicit SyncBridge(core::ServiceHosts hosts);

    // Whether a call with these arguments reads the operation's inputs.
    using InputsWanted = std::function<bool(const QJsonArray &args)>;

    // `elementInputs` are page elements whose values the operation reads.
    // The page sends them only when asked: a call that wants them (all
    // calls, without `wanted`) is answered with a request for them first.
    void addOperation(const QString &name, Operation operation, const QStringList &elementInputs = {},
                      InputsWanted wanted = {});

    std::optional<QString> handlePrompt(const QUrl &securityOrigin, const QString &message,
                                        const QString &defaultValue) override;

    // Whether a page's call is under way: the page waits for it, half
    // drawn if it came while the page was loading.
    bool answering() const { return m_callDepth > 0; }

    // The script that defines the client object.
    QString pageScript() const;
    const QString &marker() const { return m_marker; }

private:
    struct Entry
    {
        Operation run;
        QStringList inputs;
        InputsWanted wanted;
    };

    QString answer(const QString &request);

    core::ServiceHosts m_hosts;
    QString m_marker;
    QHash<QString, Entry> m_operations;
    int m_callDepth = 0;
};

} // namespace quindo::platform
