#pragma once

#include "core/settings/clientsettings.h"
#include "platform/htmlview.h"
#include "upkeep/noticepopup.h"
#include "upkeep/noticespage.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>

namespace quindo::core {
class Waiter;
}

namespace quindo::platform {
class DesktopOpener;
class SyncBridge;
class Browser;
class LazyHtmlView;
}

namespace quindo::alerts {
class Tanchu;
}

namespace quindo::upkeep {

class ClearingCountdown;
class FeedbackForm;

// What the upkeep needs of the main window. A hook left empty does nothing.
struct MaintenanceHooks
{
    // The login window's message strip, with the gear icon.
    std::function<void(const QString &text)> stripMessage;
    // js: a statement in the workbench page.
    std::function<void(const QString &statement)> runInWorkbench;
    // The value of a workbench page element ("kuse", "use", "weblgurl").
    std::function<void(const QString &element, platform::HtmlView::TextCallback)> workbenchValue;
    // shellweb: an address to the system browser (only web and mail ones go).
    std::function<void(const QString &address)> shellweb;
    // ShowWbFrm of the main window with a title, the default size and an address.
    std::function<void(const QString &title, const QString &address)> openWbFrm;
    std::function<void()> showMainWindow;
    // The program ends so that the updater can replace it.
    std::function<void()> exitForUpdate;
    std::function<bool()> signedIn;
    std::function<QString()> account;
    // The main window's frame, and whether it is slid up or minimised.
    std::function<QRect()> mainFrame;
    std::function<bool()> mainOutOfSight;
};

// Version check, notices and upkeep around the sign-in: the notices page
// and the version question, the notice popups Form1 and Form3, the
// feedback form, the clearing of the browser cache and the page's file
// download.
class Maintenance final : public QObject
{
    Q_OBJECT

public:
    struct Services
    {
        core::ServiceHosts hosts;
        QString version; // the program's, major.minor.revision
        QString downloadFolder; // where DownloadFile writes
        QString updaterFolder; // where the updater ships (the executable's folder)
        alerts::Tanchu *tanchu;
        platform::DesktopOpener *desktop;
        core::Waiter *waiter;
        platform::Browser &browser; // the engine of the hidden pages, whose cache is cleared
        int requestTimeoutMs = 30000;
    };

    Maintenance(Services services, MaintenanceHooks hooks, QObject *parent = nullptr);
    ~Maintenance() override;

    // --- Version check ---
    // "在线升级": reads the notices page and answers in the strip or asks.
    void manualCheck();
    // Starts the update of a newer version: the updater beside the program,
    // or else the offered address in the browser.
    void startUpdate(const AdNotice &notice);
    // The updater's file name beside the executable.
    static QString updaterName();

    // --- Around the sign-in ---
    // A sign-in request: the notice lines are emptied and the notices page loads.
    void signinStarted();
    // The notice of the sign-in answer.
    void noticeRead(const QString &title, const QString &text);
    // The workbench page is bound: the version question (once per run) and
    // the notice popup after the page's delay (once per run).
    void signedIn();
    void Timer10_Timer();

    // --- Notices ---
    void tuisong(const QString &id, const QString &kind);
    void closeNotice();

    // --- Feedback and upkeep ---
    // The tray entry "问题反馈".
    void feedback();
    void send_error(const QString &kind, const QString &file, const QString &line, const QString &description);
    // "报错时清理缓存".
    void clearCache();
    // DownloadFile: an http or https address into the download folder,
    // under the base name of `localFile`.
    bool DownloadFile(const QString &address, const QString &localFile);
    // The file name a page's local file reduces to; empty when nothing is left.
    static QString safeBaseName(const QString &localFile);
    // Whether `page` comes from `host`'s origin (scheme, host, port).
    static bool sameOrigin(const QUrl &page, const QUrl &host);
    // A notice link's address; a path alone is a page of the login host.
    static QString noticeAddress(const QString &address, const QUrl &loginHost);

    void registerPageOperations(platform::SyncBridge &bridge);

    NoticesPage *noticesPage() const { return m_notices; }
    platform::HtmlView *WebBrowser4() const;
    NoticePopup *Form1() const { return m_form1; }
    NoticePopup *Form3() const { return m_form3; }
    platform::HtmlView *form3View() const;
    FeedbackForm *wentifankui() const { return m_feedback; }
    ClearingCountdown *countdown() const { return m_countdown.get(); }
    QTimer *Timer10() { return &m_Timer10; }
    alerts::Tanchu *tanchu() const { return m_services.tanchu; }
    bool askedThisRun() const { return m_asked; }
    const QString &downloadFolder() const { return m_services.downloadFolder; }

    static constexpr char16_t LatestMessage[] = u"您当前已经是最新版本！版本号 v";
    static constexpr char16_t FailedMessage[] = u"版本检查失败,请稍后再试！";
    static inline const QString NoUpdaterQuestion = QStringLiteral("无法启动升级程序，是否打开官网下载最新版本？");
    static constexpr int MaxVersionChars = 20;
    // "有最新版本 v…，是否升级？": the question of 在线升级 names the version.
    static QString newerQuestion(const QString &version);

private:

    void noticesReady(const AdNotice &notice);
    void manualOutcome(const AdNotice &notice);
    void noticesFailed();
    void fillNotice(NoticePopup &popup, const AdNotice &notice);
    void readAccount(std::function<void()> then);
    void linkClicked(NoticePopup &popup, NoticePopup::Link link);
    void form3Completed(const QUrl &url);
    void showPopup(NoticePopup &popup);

    Services m_services;
    MaintenanceHooks m_hooks;
    std::unique_ptr<platform::LazyHtmlView> m_WebBrowser4;
    std::unique_ptr<platform::LazyHtmlView> m_form3View;
    std::unique_ptr<platform::LazyHtmlView> m_feedbackView;
    NoticesPage *m_notices = nullptr;
    QPointer<NoticePopup> m_form1;
    QPointer<NoticePopup> m_form3;
    FeedbackForm *m_feedback = nullptr; // owned
    std::unique_ptr<ClearingCountdown> m_countdown;
    QTimer m_Timer10;
    // The checks waiting for the notices page: 在线升级 and the sign-in's.
    bool m_manualPending = false;
    bool m_signinPending = false;
    bool m_asked = false; // the version question of the sign-in
    bool m_signedIn = false;
    bool m_noticeDone = false; // Form1 was filled after sign-in
    NoticeAccount m_account;
    // The links of each popup.
    struct Links
    {
        QString adUrl;
        QString moreUrl;
        QString newsUrl; // Form3 showing a news page
    };
    Links m_links1;
    Links m_links3;
};

} // namespace quindo::upkeep
