#include "webwindow.h"

#include "alerts/confirmpopup.h"
#include "windowkit/twips.h"
#include "core/store/jsonread.h"
#include "platform/lazyhtmlview.h"
#include "webwin/webwindows.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QJsonArray>
#include <QScreen>

namespace quindo::webwin {

using namespace Qt::StringLiterals;

QString windowName(WindowKind kind)
{
    switch (kind) {
    case WindowKind::WbFrm:
        return u"WbFrm"_s;
    case WindowKind::Webdiaoyong:
        return u"webdiaoyong"_s;
    case WindowKind::Webdiaoyong3:
        break;
    }
    return u"webdiaoyong3"_s;
}

std::optional<WindowKind> windowKindNamed(const QString &name)
{
    for (WindowKind kind : {WindowKind::WbFrm, WindowKind::Webdiaoyong, WindowKind::Webdiaoyong3}) {
        if (name == windowName(kind))
            return kind;
    }
    return std::nullopt;
}

WebWindow::WebWindow(WindowKind kind, WebWindows &windows, const core::ServiceHosts &hosts)
    : QWidget(nullptr)
    , m_kind(kind)
    , m_windows(windows)
    , m_bridge(hosts)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(kind == WindowKind::WbFrm ? u"quindo新窗口"_s : u"quindo"_s);
    m_view = std::make_unique<platform::LazyHtmlView>(windows.browser(), this, &m_bridge,
                                                      platform::LazyHtmlView::Start::Eager);
    m_view->setSilent(true);
    m_view->setDropEnabled(false);

    resize(windowkit::Twips::toPixels(QSize(WebWindows::DefaultWidthTwips, WebWindows::DefaultHeightTwips), dpi()));
    if (kind == WindowKind::Webdiaoyong) {
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
    }
    if (kind == WindowKind::WbFrm) {
        // WbFrm puts itself in front whenever it loads.
        setWindowFlag(Qt::WindowStaysOnTopHint, true);
        m_qitaqueren = new alerts::ConfirmPopup(alerts::ConfirmPopup::Kind::Qitaqueren, this,
                                                [this](const QString &script) { WbFrmJs(script); });
    }

    connect(m_view.get(), &platform::HtmlView::documentComplete, this, [this](const QUrl &url, bool topLevel) {
        if (topLevel)
            m_pageUrl = url;
        bind(topLevel);
    });
    // A renderer that ends brings the page back once; ending again within a
    // minute, or with no page to bring back, closes the window.
    connect(m_view.get(), &platform::HtmlView::renderProcessEnded, this, [this] {
        constexpr qint64 AgainWithinMs = 60000;
        if (m_pageUrl.isEmpty() || (m_lastEnding.isValid() && !m_lastEnding.hasExpired(AgainWithinMs))) {
            QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection);
            return;
        }
        m_lastEnding.start();
        m_view->navigate(m_pageUrl);
    });
    // window.close() of the page closes the window, close scripts and all.
    connect(m_view.get(), &platform::HtmlView::windowCloseRequested, this, &QWidget::close, Qt::QueuedConnection);
    // Before the page is made: its client object offers these.
    registerOperations();
    placeView();
}

WebWindow::~WebWindow()
{
    // The page goes before the bridge that answers its calls.
    m_view.reset();
}

platform::HtmlView *WebWindow::WebBrowser1() const
{
    return m_view.get();
}

qreal WebWindow::dpi() const
{
    const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const qreal dpi = screen ? screen->logicalDotsPerInch() : 0.0;
    return dpi > 0.0 ? dpi : windowkit::Twips::FallbackDpi;
}

void WebWindow::WbFrmJs(const QString &script)
{
    m_view->runScript(script, platform::ScriptLanguage::JavaScript);
}

QRect WebWindow::viewGeometry(WindowKind kind, const QSize &outerSize, const QSize &innerSize, qreal dpi)
{
    if (kind == WindowKind::WbFrm)
        return QRect(QPoint(0, 0), innerSize);
    // The design margins stand for the window's frame and title bar: the
    // view is the window less them, and never more than the inner area. A
    // window whose frame is drawn elsewhere (or not at all) gives the view
    // its whole inner area.
    const int width = outerSize.width() - windowkit::Twips::toPixels(ViewMarginWidthTwips, dpi);
    const int height = outerSize.height() - windowkit::Twips::toPixels(ViewMarginHeightTwips, dpi);
    const bool framed = outerSize != innerSize;
    return QRect(0, 0, std::max(1, framed ? std::min(width, innerSize.width()) : innerSize.width()),
                 std::max(1, framed ? std::min(height, innerSize.height()) : innerSize.height()));
}

void WebWindow::placeView()
{
    m_view->setGeometry(viewGeometry(m_kind, frameGeometry().size(), size(), dpi()));
}

void WebWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeView();
    if (m_qitaqueren && m_qitaqueren->isVisible())
        m_qitaqueren->chuantiweizhi();
}

void WebWindow::closeEvent(QCloseEvent *event)
{
    if (!m_closing) {
        m_closing = true;
        m_windows.windowClosing(*this);
    }
    if (m_qitaqueren)
        m_qitaqueren->close();
    event->accept();
}

// After every completed document: the body fills the view, and pages of the
// service get the client object (the bridge never defines it for others).
void WebWindow::bind(bool topLevel)
{
    if (!topLevel)
        return;
    m_view->setBodyStyle(u"border"_s, u"0px"_s);
    m_view->setBodyStyle(u"overflow"_s, u"hidden"_s);
    m_view->setBodyStyle(u"margin"_s, u"0px"_s);
    m_view->exposeClientObject(u"quindovb"_s);
}

void WebWindow::registerOperations()
{
    using Args = const QJsonArray &;
    using Page = core::PageAccess &;
    const auto text = [](Args args, qsizetype index) { return core::jsonItemText(args, index); };
    const auto request = [text](Args args) {
        return OpenRequest{text(args, 0), text(args, 1), text(args, 2), text(args, 3), text(args, 4), text(args, 5)};
    };

    m_bridge.addOperation(u"TopWbFrm"_s, [this, text](Args args, Page) {
        m_windows.TopWbFrm(text(args, 0));
        return QJsonValue();
    });
    m_bridge.addOperation(u"WbFrmJs"_s, [text](Args args, Page page) {
        page.runScript(text(args, 0), core::ScriptLanguage::JavaScript);
        return QJsonValue();
    });
    m_bridge.addOperation(u"QtFrmJs"_s, [this, text](Args args, Page) {
        m_windows.QtFrmJs(text(args, 0), text(args, 1));
        return QJsonValue();
    });

    // Each window opens the two others.
    for (WindowKind other : {WindowKind::WbFrm, WindowKind::Webdiaoyong, WindowKind::Webdiaoyong3}) {
        if (other == m_kind)
            continue;
        const QString name = other == WindowKind::WbFrm ? u"ShowWbFrm"_s : u"Show"_s + windowName(other);
        m_bridge.addOperation(name, [this, other, request](Args args, Page) {
            // After the page's call has returned: the opening may close a
            // minimised window, and no page goes away inside its own call.
            const OpenRequest asked = request(args);
            QMetaObject::invokeMethod(this, [this, other, asked] { m_windows.open(other, m_kind, asked); },
                                      Qt::QueuedConnection);
            return QJsonValue();
        });
    }

    if (m_kind == WindowKind::WbFrm) {
        const auto confirm = [this, text](Args args, Page) {
            m_qitaqueren->ask(text(args, 0), text(args, 1));
            return QJsonValue();
        };
        m_bridge.addOperation(u"TopConfrim"_s, confirm);
        m_bridge.addOperation(u"WbFrmConfrim"_s, confirm);
    }
    if (m_kind == WindowKind::Webdiaoyong) {
        m_bridge.addOperation(u"closeX"_s, [this](Args, Page) {
            QMetaObject::invokeMethod(&m_windows, &WebWindows::closeWebdiaoyong, Qt::QueuedConnection);
            return QJsonValue();
        });
    }
}

} // namespace quindo::webwin
