#pragma once

#include "core/settings/clientsettings.h"
#include "webwin/webwindow.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

#include <array>
#include <functional>
#include <optional>

namespace quindo::platform {
class Browser;
class DesktopOpener;
class HtmlView;
class SyncBridge;
}

namespace quindo::webwin {

// The arguments of an opening operation, as the page gives them: numbers
// written as text, an empty text for the default.
struct OpenRequest
{
    QString caption;
    QString top; // offset below the opener's top, twips
    QString width; // twips
    QString height; // twips
    QString address;
    QString closeScript;
};

// How an opening operation of one window treats the window it opens.
struct OpenRule
{
    enum class Slot { None, PbJs, PbJs1 };
    bool sizeAlways = true; // false: only a hidden window, or a normal one smaller than asked
    int defaultTopTwips = 400; // the top offset when none is given
    Slot slot = Slot::PbJs; // where the close script goes
    bool topmost = true;
    bool recordsSize = false; // kuans and gaos take the asked size
};

// The secondary web windows of the program: creates them on first use,
// opens them from the main window or from each other, runs their close
// scripts and hands addresses to the desktop.
class WebWindows final : public QObject
{
    Q_OBJECT

public:
    static constexpr int DefaultWidthTwips = 10360;
    static constexpr int DefaultHeightTwips = 8098;
    static constexpr int DefaultTopTwips = 400;

    struct Services
    {
        QWidget *mainWindow; // FrmMain
        platform::HtmlView *mainView; // the workbench view
        core::ServiceHosts hosts;
        platform::DesktopOpener *desktop;
        platform::Browser &browser; // the engine of the windows' pages
    };

    explicit WebWindows(Services services, QObject *parent = nullptr);
    ~WebWindows() override;

    // The window of a kind, or null while it does not exist.
    WebWindow *window(WindowKind kind) const;

    // Opens `kind` from the main window (`from` nullopt) or from another
    // secondary window, as the opener's operation does.
    WebWindow *open(WindowKind kind, std::optional<WindowKind> from, const OpenRequest &request);
    static OpenRule rule(std::optional<WindowKind> from, WindowKind kind);

    // closeX of the main window: hides all three.
    void closeX();
    // gngl_lookdaili: webdiaoyong shows the address, in front.
    void gngl_lookdaili(const QString &address);
    // TopWbFrm: a script in the workbench page.
    void TopWbFrm(const QString &script);
    // QtFrmJs: a script in the page of the named window while it is visible.
    void QtFrmJs(const QString &name, const QString &script);
    // shellweb (and openliulanqi): the address goes to the desktop when it
    // is an http, https or mailto address. Answers 1 as the page expects;
    // a refused address is logged.
    int shellweb(const QString &address);
    // The addresses shellweb lets out.
    static std::optional<QUrl> desktopAddress(const QString &address);
    platform::DesktopOpener &desktop() { return *m_services.desktop; }
    platform::Browser &browser() { return m_services.browser; }

    // The operations of the main window's client object.
    void registerPageOperations(platform::SyncBridge &bridge);

    // Called by a window that is being closed: its close scripts run in the
    // pages of the windows still open.
    void windowClosing(WebWindow &window);
    // closeX of webdiaoyong.
    void closeWebdiaoyong();

    // Where an opened window goes: its size and place in pixels, from the
    // opener's frame, the asked size in twips and the offset, fitted to the
    // available area of `screen` (none: not fitted).
    static QRect placement(const QRect &openerFrame, int widthTwips, int heightTwips, int topTwips, qreal dpi,
                           const QRect &screen);
    // Sizes in twips from the page's texts, the defaults for empty ones.
    static int sizeTwips(const QString &text, int fallback);

Q_SIGNALS:
    void windowCreated(quindo::webwin::WebWindow *window);

private:
    WebWindow *ensure(WindowKind kind);
    QWidget *opener(std::optional<WindowKind> from) const;
    void runIn(WindowKind kind, const QString &script, bool onlyVisible);
    void navigate(WebWindow &window, const QUrl &base, const QString &address);

    Services m_services;
    std::array<QPointer<WebWindow>, 3> m_windows;
};

} // namespace quindo::webwin
