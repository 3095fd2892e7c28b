#include "portalscreengrabber.h"

#include "portalrequest.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QScopeGuard>
#include <QScreen>
#include <QTimer>
#include <QUrl>

#include <optional>

namespace quindo::platform {

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcPortalGrab, "quindo.platform.screengrabber.portal", QtInfoMsg)

namespace {

// The call itself is answered at once; the picture may wait for a dialog.
// This bounds the call's part of the wait.
constexpr int CallTimeoutMs = 25000;

// Internal codes: the session has no portal; the portal said no without a
// dialog.
const QString NoPortal = u"no-portal"_s;
const QString Refused = u"refused"_s;

const QString ForbiddenMessage
    = u"the desktop lets no program read the screen: it offers no screenshot portal (install "
      "xdg-desktop-portal and the portal of the desktop, e.g. xdg-desktop-portal-gnome, -kde or -wlr) "
      "and no X11 screen; or sign in to an X11 session"_s;

bool meansNoPortal(const QString &errorName)
{
    static const QStringList absent{ u"org.freedesktop.DBus.Error.ServiceUnknown"_s,
        u"org.freedesktop.DBus.Error.NameHasNoOwner"_s, u"org.freedesktop.DBus.Error.UnknownMethod"_s,
        u"org.freedesktop.DBus.Error.UnknownInterface"_s, u"org.freedesktop.DBus.Error.UnknownObject"_s,
        u"org.freedesktop.DBus.Error.Disconnected"_s };
    return absent.contains(errorName);
}

} // namespace

PortalScreenGrabber::PortalScreenGrabber(
    const QDBusConnection &bus, std::unique_ptr<ScreenGrabber> fallback, int answerTimeoutMs)
    : m_bus(bus)
    , m_fallback(std::move(fallback))
    , m_answerTimeoutMs(answerTimeoutMs)
{ }

PortalScreenGrabber::~PortalScreenGrabber() = default;

core::Result<QString> PortalScreenGrabber::ask(bool interactive)
{
    if (!m_bus.isConnected())
        return core::Error{ NoPortal, u"no session bus"_s };
    const QString token = u"quindo%1_%2"_s.arg(QCoreApplication::applicationPid()).arg(++m_requests);
    QDBusMessage call = QDBusMessage::createMethodCall(Service, Path, Interface, u"Screenshot"_s);
    call << QString()
         << QVariantMap{ { u"handle_token"_s, token }, { u"modal"_s, true }, { u"interactive"_s, interactive } };
    // The answer is awaited here, with the event loop running for the
    // client's timers; the portal's dialog is another program's window, so
    // the client's own windows take no input meanwhile. A request left
    // unanswered is closed as it goes.
    PortalRequest request(m_bus, Service);
    std::optional<uint> code;
    QVariantMap results;
    QEventLoop wait;
    QObject::connect(&request, &PortalRequest::answered, &wait, [&](uint answerCode, const QVariantMap &answer) {
        code = answerCode;
        results = answer;
        wait.quit();
    });
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, &wait, &QEventLoop::quit);
    request.send(call, token);
    giveUp.start(CallTimeoutMs + m_answerTimeoutMs);
    if (!code)
        wait.exec(QEventLoop::ExcludeUserInputEvents);
    if (!code)
        return core::Error{ u"portal-failed"_s, u"the screenshot portal did not answer"_s };
    // The call itself failed.
    if (results.contains(u"error-name"_s)) {
        const QString error = results.value(u"error"_s).toString();
        if (meansNoPortal(results.value(u"error-name"_s).toString()))
            return core::Error{ NoPortal, error };
        return core::Error{ u"portal-failed"_s, u"the screenshot portal failed: "_s + error };
    }
    if (*code == PortalRequest::Cancelled)
        return core::Error{ u"cancelled"_s, u"the screenshot was cancelled"_s };
    if (*code != PortalRequest::Done)
        return core::Error{ Refused, u"the screenshot portal refused"_s };
    const QUrl uri(results.value(u"uri"_s).toString());
    if (!uri.isLocalFile())
        return core::Error{ u"portal-failed"_s, u"the screenshot portal gave no picture file"_s };
    return uri.toLocalFile();
}

core::Result<QList<ScreenShot>> PortalScreenGrabber::grabScreens()
{
    // A grab waits for the portal with the event loop running; a second
    // grab from there is not started.
    if (m_busy)
        return core::Error{ u"busy"_s, u"a screenshot is under way"_s };
    m_busy = true;
    auto idle = qScopeGuard([this] { m_busy = false; });

    core::Result<QString> file = ask(false);
    // Some desktops only take screenshots through their dialog.
    if (!file && file.error().code == Refused) {
        qCInfo(lcPortalGrab) << "the screenshot portal wants its dialog";
        file = ask(true);
    }
    if (!file) {
        if (file.error().code == NoPortal) {
            if (m_fallback) {
                qCInfo(lcPortalGrab) << "no screenshot portal in this session; the window system reads the screen";
                return m_fallback->grabScreens();
            }
            return core::Error{ u"forbidden"_s, ForbiddenMessage };
        }
        if (file.error().code == Refused)
            return core::Error{ u"forbidden"_s,
                u"the desktop refused the screenshot: allow screenshots for this program in the desktop's "
                "privacy settings"_s };
        return file.error();
    }
    // Read, then removed at once: the desktop may have put it among the
    // agent's own pictures.
    const QImage desktop(*file);
    if (!QFile::remove(*file))
        qCWarning(lcPortalGrab) << "the screenshot's file could not be removed";
    if (desktop.isNull())
        return core::Error{ u"portal-failed"_s, u"the screenshot portal's picture could not be read"_s };

    QList<ScreenPlace> places;
    for (QScreen *screen : QGuiApplication::screens())
        places.append(ScreenPlace{ screen, screen->geometry(), screen->devicePixelRatio() });
    QList<ScreenShot> shots = cutIntoScreens(desktop, places);
    if (shots.isEmpty())
        return core::Error{ u"no-screen"_s, u"no screen could be read"_s };
    return shots;
}

QList<ScreenShot> PortalScreenGrabber::cutIntoScreens(const QImage &desktop, const QList<ScreenPlace> &screens)
{
    QRect box;
    for (const ScreenPlace &place : screens)
        box |= place.geometry;
    if (box.isEmpty() || desktop.isNull())
        return {};
    // The desktop's own scale: the largest of its screens', as a rule.
    const qreal scaleX = desktop.width() / qreal(box.width());
    const qreal scaleY = desktop.height() / qreal(box.height());
    QList<ScreenShot> shots;
    for (const ScreenPlace &place : screens) {
        if (place.geometry.isEmpty())
            continue;
        const QRect part = QRectF((place.geometry.x() - box.x()) * scaleX, (place.geometry.y() - box.y()) * scaleY,
            place.geometry.width() * scaleX, place.geometry.height() * scaleY)
                               .toAlignedRect()
                               .intersected(desktop.rect());
        QImage picture = desktop.copy(part).convertToFormat(QImage::Format_RGB32);
        const QSize pixels = (QSizeF(place.geometry.size()) * place.ratio).toSize();
        if (picture.size() != pixels)
            picture = picture.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        picture.setDevicePixelRatio(place.ratio);
        shots.append(ScreenShot{ place.screen, place.geometry, std::move(picture) });
    }
    return shots;
}

} // namespace quindo::platform

#include "portalscreengrabber.moc"
