#pragma once

#include "core/settings/clientsettings.h"
#include "platform/syncbridge.h"

#include <QPointer>
#include <QString>
#include <QElapsedTimer>
#include <QUrl>
#include <QWidget>

#include <memory>
#include <optional>

namespace quindo::platform {
class HtmlView;
class LazyHtmlView;
}

namespace quindo::alerts {
class ConfirmPopup;
}

namespace quindo::webwin {

// The three kinds of secondary web window; each exists at most once.
enum class WindowKind {
    WbFrm, // the general window, "quindo新窗口"
    Webdiaoyong, // webdiaoyong: centred on the screen
    Webdiaoyong3, // webdiaoyong3: keeps a second close script
};

// The window's name as pages give it ("WbFrm", "webdiaoyong", "webdiaoyong3").
QString windowName(WindowKind kind);
std::optional<WindowKind> windowKindNamed(const QString &name);

class WebWindows;

// One secondary web window: a plain window filled by one HTML view, bound
// into its page as `quindovb` after every completed document (pages of the
// service only), with the window operations of its kind.
class WebWindow final : public QWidget
{
    Q_OBJECT

public:
    // Design width of the view's margins: the view is the window less these
    // (webdiaoyong and webdiaoyong3).
    static constexpr int ViewMarginWidthTwips = 60;
    static constexpr int ViewMarginHeightTwips = 500;

    WebWindow(WindowKind kind, WebWindows &windows, const core::ServiceHosts &hosts);
    ~WebWindow() override;

    WindowKind kind() const { return m_kind; }
    platform::HtmlView *WebBrowser1() const; // the window's view
    platform::SyncBridge &bridge() { return m_bridge; }
    // qitaqueren: the confirmation popup over WbFrm (null for the others).
    alerts::ConfirmPopup *qitaqueren() const { return m_qitaqueren; }

    // kuans, gaos: the size in twips the main window's opening operations
    // last asked for; 0 before.
    int kuans = 0;
    int gaos = 0;
    // pb_js: the close script; pb_js1: the second one (webdiaoyong3 only).
    QString pb_js;
    QString pb_js1;

    // WbFrmJs: runs a script in this window's page.
    void WbFrmJs(const QString &script);
    // Places the view for the window's present size, as its kind does.
    void placeView();
    // Where the view goes in a window of these outer (frame included) and
    // inner sizes, in pixels.
    static QRect viewGeometry(WindowKind kind, const QSize &outerSize, const QSize &innerSize, qreal dpi);
    qreal dpi() const;

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void registerOperations();
    void bind(bool topLevel);

    WindowKind m_kind;
    WebWindows &m_windows;
    platform::SyncBridge m_bridge;
    std::unique_ptr<platform::LazyHtmlView> m_view;
    // The page's address, for loading it again after its renderer ended.
    QUrl m_pageUrl;
    QElapsedTimer m_lastEnding;
    alerts::ConfirmPopup *m_qitaqueren = nullptr;
    bool m_closing = false;
};

} // namespace quindo::webwin
