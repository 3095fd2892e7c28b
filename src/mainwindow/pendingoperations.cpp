#include "pendingoperations.h"

#include "platform/syncbridge.h"

#include <QJsonValue>
#include <QLoggingCategory>
#include <QSet>

#include <memory>

namespace quindo::mainwindow {

namespace {

Q_LOGGING_CATEGORY(lcPending, "quindo.signin.pending", QtInfoMsg)

} // namespace

void addPendingOperations(platform::SyncBridge &bridge)
{
    using namespace Qt::StringLiterals;
    static const char16_t *const names[] = {
        // The window-message hook: no window messages reach a page here.
        u"c_Subclass_GetWindowMessage",
        // Downloads, pushed notices and problem reports.
        u"DownloadFile", u"tuisong", u"send_error",
        // Screen capture and file upload.
        u"jietu1", u"closejietu", u"showupload", u"Timer12_Timer",
        // Secondary web windows and the system browser.
        u"ShowWbFrm", u"Showwebdiaoyong", u"Showwebdiaoyong3", u"closeX", u"gngl_lookdaili", u"openliulanqi",
        u"shellweb",
    };
    auto logged = std::make_shared<QSet<QString>>();
    for (const char16_t *name : names) {
        const QString operation = QString::fromUtf16(name);
        bridge.addOperation(operation, [operation, logged](const QJsonArray &, core::PageAccess &) {
            if (!logged->contains(operation)) {
                logged->insert(operation);
                qCInfo(lcPending) << "the page called" << operation << "which this client does not offer yet";
            }
            return QJsonValue();
        });
    }
}

} // namespace quindo::mainwindow
