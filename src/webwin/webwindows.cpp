/*
 * Keeps at most one window of each of the three kinds in an array of guarded pointers indexed by
 * kind, building each on first use. open() takes the rule for the opener and kind pair, stores the
 * close script where that rule says, sizes and places the window over its opener, then loads the
 * address resolved against the opener's page. When a window closes, windowClosing runs its kept
 * scripts in the other windows that still exist. Addresses for the desktop pass only as http,
 * https or mailto, and registerPageOperations exposes the main window's operations to a page
 * bridge.
 */
#include "webwindows.h"

#include "windowkit/qtscreenmetrics.h"
#include "windowkit/twips.h"
#include "core/store/jsonread.h"
#include "platform/desktopopener.h"
#include "platform/htmlview.h"
#include "platform/syncbridge.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QLoggingCategory>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace quindo::webwin {

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcWebwin, "quindo.webwin", QtInfoMsg)

namespace {

// The enum's order WbFrm, Webdiaoyong, Webdiaoyong3 gives indices 0, 1 and 2, matching the three
// slots of m_windows.
constexpr std::size_t indexOf(WindowKind kind)
{
    return static_cast<std::size_t>(kind);
}

// The asked size and place are the outer ones, frame included.
void setOuterGeometry(QWidget &window, const QRect &outer)
{
    // Decoration is frame size less client size: with a frame of 820x640 around an 800x600 client
    // it is 20x40, so an outer 1000x700 resizes the client to 980x660.
    const QSize decoration = window.frameGeometry().size() - window.size();
    window.resize(outer.size() - decoration);
    window.move(outer.topLeft());
}

} // namespace

WebWindows::WebWindows(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
{
}

// A window already destroyed leaves its QPointer null, and deleting null does nothing.
WebWindows::~WebWindows()
{
    // The windows have no parent: they go with the program's windows.
    for (QPointer<WebWindow> &window : m_windows)
        delete window.data();
}

WebWindow *WebWindows::window(WindowKind kind) const
{
    // Null while the slot is empty or its window has been destroyed, since QPointer clears itself.
    return m_windows[indexOf(kind)].data();
}

WebWindow *WebWindows::ensure(WindowKind kind)
{
    QPointer<WebWindow> &slot = m_windows[indexOf(kind)];
    // Only a shown and minimised window is replaced; a hidden one is reused and keeps its kuans,
    // gaos and close scripts.
    if (slot && !slot->isHidden() && slot->windowState().testFlag(Qt::WindowMinimized)) {
        // A minimised window is closed; a fresh one takes its place.
        slot->close();
        // Clearing the slot makes the next step build a new window whether or not close() deleted
        // the old one.
        slot = nullptr;
    }
    if (!slot) {
        slot = new WebWindow(kind, *this, m_services.hosts);
        // Emitted only when a window is built, so listeners see each window once.
        Q_EMIT windowCreated(slot.data());
    }
    return slot.data();
}

QWidget *WebWindows::opener(std::optional<WindowKind> from) const
{
    if (!from)
        return m_services.mainWindow;
    // Falls back to the main window while the opener's kind has no window.
    QWidget *window = this->window(*from);
    return window ? window : m_services.mainWindow;
}

OpenRule WebWindows::rule(std::optional<WindowKind> from, WindowKind kind)
{
    // Starts from OpenRule's defaults; each branch changes only what differs for that opener and
    // kind.
    OpenRule rule;
    if (!from) {
        // The main window's variants leave a visible window that is big
        // enough where it is, and remember what they asked for.
        rule.sizeAlways = false;
        rule.recordsSize = true;
        rule.slot = kind == WindowKind::WbFrm ? OpenRule::Slot::None : OpenRule::Slot::PbJs;
        return rule;
    }
    if (*from == WindowKind::Webdiaoyong3) {
        // For example, webdiaoyong opened from webdiaoyong3 opens at the opener's top, keeps no
        // close script and is not kept on top.
        rule.defaultTopTwips = 0;
        // The close script of a webdiaoyong opened here has no window to
        // run in; it is not kept.
        if (kind == WindowKind::Webdiaoyong) {
            rule.slot = OpenRule::Slot::None;
            rule.topmost = false;
        }
    }
    if (*from == WindowKind::Webdiaoyong && kind == WindowKind::Webdiaoyong3)
        rule.slot = OpenRule::Slot::PbJs1;
    return rule;
}

int WebWindows::sizeTwips(const QString &text, int fallback)
{
    bool ok = false;
    // Decimals round: "10360.6" gives 10361. Empty, non-numeric or infinite text, or a magnitude
    // above 1e7, gives the fallback, so the cast to int cannot overflow; negatives pass through.
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value) || std::abs(value) > 1e7)
        return fallback;
    return static_cast<int>(std::lround(value));
}

QRect WebWindows::placement(const QRect &openerFrame, int widthTwips, int heightTwips, int topTwips, qreal dpi,
                            const QRect &screen)
{
    // Each side is at least one pixel, even for zero or negative twips.
    QSize size(std::max(1, windowkit::Twips::toPixels(widthTwips, dpi)),
               std::max(1, windowkit::Twips::toPixels(heightTwips, dpi)));
    // The page asks for any size; a window larger than its screen cannot
    // be seen whole, and a huge one exhausts memory and the graphics stack.
    if (screen.isValid())
        size = size.boundedTo(screen.size());
    // Centred across the opener: frame left 100 and width 1000 with a 600-pixel window gives left
    // 300.
    int left = openerFrame.left() + (openerFrame.width() - size.width()) / 2;
    int top = openerFrame.top() + windowkit::Twips::toPixels(topTwips, dpi);
    if (screen.isValid()) {
        // Bounding the size to the screen first keeps the clamp's lower limit at or below its
        // upper one; a left of -50 on a screen starting at 0 becomes 0.
        left = std::clamp(left, screen.left(), screen.left() + screen.width() - size.width());
        top = std::clamp(top, screen.top(), screen.top() + screen.height() - size.height());
    }
    return QRect(QPoint(left, top), size);
}

WebWindow *WebWindows::open(WindowKind kind, std::optional<WindowKind> from, const OpenRequest &request)
{
    const OpenRule how = rule(from, kind);
    WebWindow *window = ensure(kind);
    window->setWindowTitle(request.caption);
    switch (how.slot) {
    case OpenRule::Slot::PbJs:
        window->pb_js = request.closeScript;
        break;
    case OpenRule::Slot::PbJs1:
        window->pb_js1 = request.closeScript;
        break;
    case OpenRule::Slot::None:
        break;
    }

    const int width = sizeTwips(request.width, DefaultWidthTwips);
    const int height = sizeTwips(request.height, DefaultHeightTwips);
    // Normal means not minimised, maximised or full screen.
    const bool normal = !(window->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
    std::optional<QRect> outer;
    // From the main window, a visible normal window last asked at 10360x8098 stays put for
    // 9000x8098 but is placed again for 11000x8098; kuans and gaos start at 0.
    const bool place = how.sizeAlways || window->isHidden()
                       || (normal && (window->kuans < width || window->gaos < height));
    if (place) {
        const int top = sizeTwips(request.top, how.defaultTopTwips);
        QWidget *y = opener(from);
        const QRect frame = y ? y->frameGeometry() : QRect();
        // The window opens over its opener, on the opener's screen.
        const QRect screen = windowkit::QtScreenMetrics::of(y).availableGeometry();
        outer = placement(frame, width, height, top, window->dpi(), screen);
        setOuterGeometry(*window, *outer);
        if (how.recordsSize) {
            window->kuans = width;
            window->gaos = height;
        }
    }
    // Runs whether or not the window was placed, so the view fits the present size.
    window->placeView();

    // A relative address resolves against the opener's current page, or the workbench page when
    // the opener has no window.
    const QUrl base = from && this->window(*from) ? this->window(*from)->WebBrowser1()->currentUrl()
                                                   : m_services.mainView->currentUrl();
    navigate(*window, base, request.address);
    if (how.topmost)
        window->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    window->show();
    // The frame is known once the window shows.
    if (outer && window->frameGeometry() != *outer)
        setOuterGeometry(*window, *outer);
    window->raise();
    return window;
}

void WebWindows::navigate(WebWindow &window, const QUrl &base, const QString &address)
{
    // Web pages only: a local file or a script address is not shown.
    const QUrl url = base.resolved(QUrl(address.trimmed()));
    // Checked after resolving, so a relative address takes the base's scheme; a refused address
    // leaves the window showing its previous page.
    if (url.scheme() != u"http" && url.scheme() != u"https") {
        qCWarning(lcWebwin) << "a secondary window was asked for an address that is not a web page:" << address.left(200);
        return;
    }
    window.WebBrowser1()->navigate(url);
}

void WebWindows::closeX()
{
    // Hiding is not closing, so no close script runs and each window keeps its page and state.
    for (const QPointer<WebWindow> &window : m_windows) {
        if (window)
            window->hide();
    }
}

void WebWindows::gngl_lookdaili(const QString &address)
{
    WebWindow *window = ensure(WindowKind::Webdiaoyong);
    // Changing the flags of a visible Qt widget hides it, which is why the window is shown again
    // afterwards.
    window->show();
    navigate(*window, m_services.mainView->currentUrl(), address);
    window->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    window->show();
    window->raise();
}

void WebWindows::TopWbFrm(const QString &script)
{
    // Runs in the workbench view of the main window, not in a secondary window.
    m_services.mainView->runScript(script, platform::ScriptLanguage::JavaScript);
}

void WebWindows::runIn(WindowKind kind, const QString &script, bool onlyVisible)
{
    WebWindow *target = window(kind);
    // Nothing runs for a missing window, an empty script, or a hidden window when onlyVisible is
    // set.
    if (!target || script.isEmpty() || (onlyVisible && !target->isVisible()))
        return;
    target->WbFrmJs(script);
}

void WebWindows::QtFrmJs(const QString &name, const QString &script)
{
    // A name that is not one of the three kinds is ignored.
    if (const auto kind = windowKindNamed(name))
        runIn(*kind, script, true);
}

std::optional<QUrl> WebWindows::desktopAddress(const QString &address)
{
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    // Strict parsing rejects malformed text, and a relative address has no scheme to judge.
    if (!url.isValid() || url.isRelative())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if ((scheme == u"http" || scheme == u"https") && !url.host().isEmpty())
        return url;
    if (scheme == u"mailto" && !url.path().isEmpty()) {
        // A message only: parameters such as attach= would have the mail
        // program pick up the agent's files.
        if (!url.hasQuery())
            return url;
        QStringList kept;
        // Pairs stay percent-encoded and are matched by name without case:
        // "mailto:a@b?subject=Hi&attach=x" becomes "mailto:a@b?subject=Hi".
        const QString query = url.query(QUrl::FullyEncoded);
        for (const QString &pair : query.split(u'&', Qt::SkipEmptyParts)) {
            const QString name = pair.section(u'=', 0, 0).toLower();
            if (name == u"subject" || name == u"body" || name == u"cc" || name == u"bcc")
                kept.append(pair);
        }
        QUrl message = url;
        // When every pair is dropped, the query is removed altogether.
        if (kept.isEmpty())
            message.setQuery(QString());
        else
            message.setQuery(kept.join(u'&'), QUrl::StrictMode);
        return message;
    }
    return std::nullopt;
}

int WebWindows::shellweb(const QString &address)
{
    if (const auto url = desktopAddress(address)) {
        if (!m_services.desktop->openUrl(*url))
            qCInfo(lcWebwin) << "the desktop did not open an address";
    } else {
        // Programs, files and other schemes would run on the agent's desktop.
        qCWarning(lcWebwin) << "refused to hand an address to the desktop:" << address.left(200);
    }
    // Answers 1 whether the address was opened, refused or failed.
    return 1;
}

void WebWindows::windowClosing(WebWindow &closing)
{
    // Skips the window being closed, kinds with no window and empty scripts.
    const auto runInOpen = [this, &closing](WindowKind kind, const QString &script) {
        WebWindow *target = window(kind);
        if (target && target != &closing && !script.isEmpty())
            target->WbFrmJs(script);
    };
    // WbFrm's script runs in webdiaoyong, webdiaoyong's in WbFrm, and webdiaoyong3's pb_js in
    // WbFrm and pb_js1 in webdiaoyong.
    switch (closing.kind()) {
    case WindowKind::WbFrm:
        runInOpen(WindowKind::Webdiaoyong, closing.pb_js);
        break;
    case WindowKind::Webdiaoyong:
        runInOpen(WindowKind::WbFrm, closing.pb_js);
        break;
    case WindowKind::Webdiaoyong3:
        runInOpen(WindowKind::WbFrm, closing.pb_js);
        runInOpen(WindowKind::Webdiaoyong, closing.pb_js1);
        break;
    }
}

void WebWindows::closeWebdiaoyong()
{
    WebWindow *window = this->window(WindowKind::Webdiaoyong);
    if (!window)
        return;
    // Closing runs its close script (windowClosing), once.
    window->close();
}

void WebWindows::registerPageOperations(platform::SyncBridge &bridge)
{
    using Args = const QJsonArray &;
    using Page = core::PageAccess &;
    const auto text = [](Args args, qsizetype index) { return core::jsonItemText(args, index); };

    // The main window's three openings; ShowWbFrm takes no close script.
    for (WindowKind kind : {WindowKind::WbFrm, WindowKind::Webdiaoyong, WindowKind::Webdiaoyong3}) {
        // Gives ShowWbFrm, Showwebdiaoyong and Showwebdiaoyong3.
        const QString name = kind == WindowKind::WbFrm ? u"ShowWbFrm"_s : u"Show"_s + windowName(kind);
        bridge.addOperation(name, [this, kind, text](Args args, Page) {
            // Argument positions: 0 caption, 1 top, 2 width, 3 height, 4 address, 5 close script.
            OpenRequest request{text(args, 0), text(args, 1), text(args, 2), text(args, 3), text(args, 4), {}};
            if (kind != WindowKind::WbFrm)
                request.closeScript = text(args, 5);
            // No opener kind, so the main window's rule applies and the asked size is recorded.
            open(kind, std::nullopt, request);
            return QJsonValue();
        });
    }
    bridge.addOperation(u"closeX"_s, [this](Args, Page) {
        closeX();
        return QJsonValue();
    });
    bridge.addOperation(u"gngl_lookdaili"_s, [this, text](Args args, Page) {
        gngl_lookdaili(text(args, 0));
        return QJsonValue();
    });
    for (const QString &name : {u"shellweb"_s, u"openliulanqi"_s}) {
        // Both names share one handler, which answers shellweb's number.
        bridge.addOperation(name, [this, text](Args args, Page) { return QJsonValue(shellweb(text(args, 0))); });
    }
}

} // namespace quindo::webwin
