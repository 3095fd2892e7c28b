/*
 * Runs the upkeep around the sign-in: the version check and sign-in notice read from a notices
 * page, pushed notices and news shown in NoticePopup windows, the feedback form, the
 * cache-clearing prompt, and operations that pages can call. Three hidden views back the notices
 * page, pushed notices (form3) and the feedback form. A manual check and a sign-in share one
 * notices fetch. m_manualPending and m_signinPending record who is waiting, and noticesReady or
 * noticesFailed serves both. signedIn holds off until the sign-in's own fetch has answered.
 * Timer10 delays the sign-in notice by the page's Delay. Outward actions go through
 * MaintenanceHooks, and each hook is checked before use.
 */
#include "maintenance.h"

#include "upkeep/clearingcountdown.h"
#include "alerts/tanchu.h"
#include "core/store/jsonread.h"
#include "core/visitors/boundedtransfer.h"
#include "core/waiter.h"
#include "platform/desktopopener.h"
#include "platform/syncbridge.h"
#include "platform/browserengine.h"
#include "platform/lazyhtmlview.h"
#include "upkeep/feedbackform.h"
#include "upkeep/versioncheck.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QLabel>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QPushButton>
#include <QUrlQuery>

namespace quindo::upkeep {

using namespace Qt::StringLiterals;

// With QtInfoMsg as the default level, debug messages of this category stay off unless logging
// rules enable them.
Q_LOGGING_CATEGORY(lcUpkeep, "quindo.signin.upkeep", QtInfoMsg)

namespace {

// The upper bound for a notice's Delay: 10 × 60 × 1000 = 600000 ms, ten minutes.
constexpr int MaxNoticeDelayMs = 10 * 60 * 1000;
constexpr int AnswerNoticeChars = 74;
constexpr int NewsTitleChars = 16;
// Downloads are capped at 512 MiB.
constexpr qint64 MaxDownloadBytes = 512LL * 1024 * 1024;

// Keeps the host's scheme, host and port, and replaces only the path.
QUrl onHost(const QUrl &host, const QString &path)
{
    QUrl url = host;
    url.setPath(path);
    return url;
}

// Only http or https addresses with a host pass. Relative addresses and other schemes are refused.
bool isWebAddress(const QUrl &url)
{
    return url.isValid() && (url.scheme() == u"http" || url.scheme() == u"https") && !url.host().isEmpty();
}

// A page of its own, made when it is first loaded.
std::unique_ptr<platform::LazyHtmlView> hiddenView(platform::Browser &browser)
{
    // The view is silent, hidden and has no parent; the returned unique_ptr owns it.
    auto view = std::make_unique<platform::LazyHtmlView>(browser, nullptr);
    view->setSilent(true);
    view->setVisible(false);
    return view;
}

} // namespace

Maintenance::Maintenance(Services services, MaintenanceHooks hooks, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_hooks(std::move(hooks))
    , m_WebBrowser4(hiddenView(m_services.browser))
    , m_form3View(hiddenView(m_services.browser))
    , m_feedbackView(hiddenView(m_services.browser))
{
    // The notices page is the login host's /ad.jsp, read in the WebBrowser4 view.
    m_notices = new NoticesPage(*m_WebBrowser4, onHost(m_services.hosts.loginHost, u"/ad.jsp"_s), this);
    connect(m_notices, &NoticesPage::ready, this, &Maintenance::noticesReady);
    connect(m_notices, &NoticesPage::failed, this, &Maintenance::noticesFailed);

    // The popups and, below, the feedback form have no parent, so the destructor deletes them.
    m_form1 = new NoticePopup(u"QUINDO通知"_s);
    m_form3 = new NoticePopup(u"友情提醒"_s);
    connect(m_form1, &NoticePopup::linkClicked, this, [this](NoticePopup::Link link) { linkClicked(*m_form1, link); });
    connect(m_form3, &NoticePopup::linkClicked, this, [this](NoticePopup::Link link) { linkClicked(*m_form3, link); });
    // Only a top-level completion of the form3 view triggers reading a pushed notice.
    connect(m_form3View.get(), &platform::HtmlView::documentComplete, this, [this](const QUrl &url, bool topLevel) {
        if (topLevel)
            form3Completed(url);
    });

    m_feedback = new FeedbackForm(*m_feedbackView, onHost(m_services.hosts.loginHost, u"/save_error.jsp"_s));
    // The countdown exists only when there is a popup service; clearCache checks for it.
    if (m_services.tanchu)
        m_countdown = std::make_unique<ClearingCountdown>(*m_services.tanchu);

    m_Timer10.setSingleShot(true);
    connect(&m_Timer10, &QTimer::timeout, this, &Maintenance::Timer10_Timer);
}

// data() is null for a popup already destroyed elsewhere, and deleting null does nothing.
Maintenance::~Maintenance()
{
    delete m_form1.data();
    delete m_form3.data();
    delete m_feedback;
}

platform::HtmlView *Maintenance::WebBrowser4() const
{
    return m_WebBrowser4.get();
}

platform::HtmlView *Maintenance::form3View() const
{
    return m_form3View.get();
}

// --- Version check ---

void Maintenance::manualCheck()
{
    // A sign-in's fetch under way is restarted for both: one answer serves
    // each check, and each gets its own outcome.
    m_manualPending = true;
    m_notices->fetch(true);
}

// The view's page is released before the answer is handled. exchange reads and clears the manual
// flag in one step. Clearing m_signinPending before signedIn lets a sign-in that already happened
// go on with this answer.
void Maintenance::noticesReady(const AdNotice &notice)
{
    // Read: the page and its renderer go until the next fetch.
    m_WebBrowser4->release();
    const bool manual = std::exchange(m_manualPending, false);
    m_signinPending = false;
    if (manual)
        manualOutcome(notice);
    if (m_signedIn)
        signedIn();
}

// A newer version is asked about once, and m_asked keeps signedIn from asking again. An equal or
// older version gets the "latest" message, in the popup if there is one, otherwise in the strip.
// An unreadable version reports failure only through the strip.
void Maintenance::manualOutcome(const AdNotice &notice)
{
    switch (compareVersions(notice.last_version, m_services.version)) {
    case VersionVerdict::Newer:
        if (m_services.tanchu) {
            // This run's question about the new version: the sign-in does not ask again.
            m_asked = true;
            m_services.tanchu->ask(newerQuestion(notice.last_version), [this, notice](bool yes) {
                if (yes)
                    startUpdate(notice);
            });
        }
        return;
    case VersionVerdict::Same:
    case VersionVerdict::Older:
        // The service's version is not newer: nothing to offer. Good news
        // is no error: it comes as a message, not in the error strip.
        if (m_services.tanchu)
            m_services.tanchu->showMessage(QString::fromUtf16(LatestMessage) + m_services.version,
                                           alerts::Tanchu::Modality::Modeless);
        else if (m_hooks.stripMessage)
            m_hooks.stripMessage(QString::fromUtf16(LatestMessage) + m_services.version);
        return;
    case VersionVerdict::Unreadable:
        if (m_hooks.stripMessage)
            m_hooks.stripMessage(QString::fromUtf16(FailedMessage));
        return;
    }
}

// The version is trimmed and cut to MaxVersionChars, so an oversized version string cannot bloat
// the question.
QString Maintenance::newerQuestion(const QString &version)
{
    return u"有最新版本 v"_s + version.trimmed().left(MaxVersionChars) + u"，是否升级？"_s;
}

// Both waiters are cleared. A waiting sign-in then goes on with whatever last() still holds from
// an earlier fetch.
void Maintenance::noticesFailed()
{
    m_WebBrowser4->release();
    const bool manual = std::exchange(m_manualPending, false);
    const bool signin = std::exchange(m_signinPending, false);
    qCInfo(lcUpkeep) << "the notices page did not come in time";
    if (manual && m_hooks.stripMessage)
        m_hooks.stripMessage(QString::fromUtf16(FailedMessage));
    // What an earlier fetch of this run brought, if any.
    if (signin && m_signedIn)
        signedIn();
}

QString Maintenance::updaterName()
{
#ifdef Q_OS_WIN
    return u"update.exe"_s;
#else
    return u"quindo-update"_s;
#endif
}

// The steps run in order. First a local updater in updaterFolder, which must be an executable file
// and start detached with that folder as its working directory. Next the notice's own web address.
// Then an offer to open the service's site. Last a plain message. Resetting the popup's choice to
// "0" comes first.
void Maintenance::startUpdate(const AdNotice &notice)
{
    if (m_services.tanchu)
        m_services.tanchu->setXuanze(u"0"_s);
    const QString updater = QDir(m_services.updaterFolder).filePath(updaterName());
    const QFileInfo info(updater);
    if (info.isFile() && info.isExecutable() && QProcess::startDetached(info.absoluteFilePath(), {}, m_services.updaterFolder)) {
        // The updater replaces the program's files: the program goes.
        if (m_hooks.exitForUpdate)
            m_hooks.exitForUpdate();
        return;
    }
    // No updater here: the agent fetches the new version in the browser.
    // The client itself never downloads and runs code.
    const QUrl offered(notice.upgrade_url.trimmed(), QUrl::StrictMode);
    if (isWebAddress(offered) && m_services.desktop) {
        m_services.desktop->openUrl(offered);
        return;
    }
    qCWarning(lcUpkeep) << "no updater and no web address to fetch the new version from";
    if (!m_services.tanchu)
        return;
    // The way on: the service's site, where the new version is.
    const QUrl site = m_services.hosts.webHost;
    if (isWebAddress(site) && m_services.desktop) {
        // The answer may come after Maintenance is gone; the QPointer turns the callback into a
        // no-op then.
        QPointer<Maintenance> self(this);
        m_services.tanchu->ask(NoUpdaterQuestion, [self, site](bool yes) {
            if (self && yes && self->m_services.desktop)
                self->m_services.desktop->openUrl(site);
        });
        return;
    }
    m_services.tanchu->showMessage(u"无法启动升级程序，请到官网下载最新版本。"_s, alerts::Tanchu::Modality::Modeless);
}

// --- Around the sign-in ---

void Maintenance::signinStarted()
{
    m_form1->clearLines(3);
    // The notices are fetched at most once per run (until m_noticeDone) and never twice at once. A
    // manual fetch already in flight serves the sign-in too, since noticesReady clears both flags.
    if (!m_noticeDone && !m_signinPending) {
        m_signinPending = true;
        // A manual check under way fetches the same page, with the version.
        if (!m_manualPending)
            m_notices->fetch(false);
    }
}

void Maintenance::noticeRead(const QString &title, const QString &text)
{
    // The text is cut to 74 characters, and "..." is added even when it was shorter.
    m_form1->fillText(u"   "_s + text.left(AnswerNoticeChars) + u"..."_s);
    m_form1->setTitle(title);
}

void Maintenance::signedIn()
{
    // m_signedIn is set first, so noticesReady or noticesFailed can call back in once the pending
    // fetch answers.
    m_signedIn = true;
    // The notices fetched for this sign-in come first: it calls again.
    if (m_signinPending)
        return;
    const auto &notice = m_notices->last();
    if (!notice)
        return;
    if (!m_asked && compareVersions(notice->last_version, m_services.version) == VersionVerdict::Newer
        && m_services.tanchu) {
        m_asked = true;
        const AdNotice offered = *notice;
        m_services.tanchu->ask(u"有新版本,是否升级？"_s, [this, offered](bool yes) {
            if (yes)
                startUpdate(offered);
        });
    }
    // Example: Delay "120000" waits two minutes, "-5" clamps to 0, "9999999" clamps to 600000, and
    // unreadable text gives 0, which fires on the next pass of the event loop.
    if (!m_noticeDone && !m_Timer10.isActive()) {
        bool ok = false;
        const int delay = notice->Delay.trimmed().toInt(&ok);
        m_Timer10.start(ok ? std::clamp(delay, 0, MaxNoticeDelayMs) : 0);
    }
}

void Maintenance::Timer10_Timer()
{
    m_Timer10.stop();
    const auto &notice = m_notices->last();
    if (m_noticeDone || !notice)
        return;
    // Setting the flag before the asynchronous account read keeps the sign-in notice to one
    // showing per run.
    m_noticeDone = true;
    if (m_hooks.runInWorkbench)
        m_hooks.runInWorkbench(u"DcReady('VB_Web')"_s);
    const AdNotice shown = *notice;
    readAccount([this, shown] {
        m_links1 = {shown.ad_url, shown.more_url, {}};
        m_form1->gonggaoID = shown.ad_id;
        fillNotice(*m_form1, shown);
        showPopup(*m_form1);
    });
}

// Without the hook, then runs at once with m_account as it was. Otherwise the three values are
// gathered into a shared NoticeAccount, with a missing value becoming empty. The weblgurl
// callback, requested last, copies them into m_account and runs then, unless Maintenance is gone.
void Maintenance::readAccount(std::function<void()> then)
{
    if (!m_hooks.workbenchValue) {
        then();
        return;
    }
    auto account = std::make_shared<NoticeAccount>();
    QPointer<Maintenance> self(this);
    m_hooks.workbenchValue(u"kuse"_s, [account](std::optional<QString> value) { account->kuse = value.value_or(QString()); });
    m_hooks.workbenchValue(u"use"_s, [account](std::optional<QString> value) { account->use = value.value_or(QString()); });
    m_hooks.workbenchValue(u"weblgurl"_s, [self, account, then](std::optional<QString> value) {
        account->weblgurl = value.value_or(QString());
        if (!self)
            return;
        self->m_account = *account;
        then();
    });
}

void Maintenance::fillNotice(NoticePopup &popup, const AdNotice &notice)
{
    popup.setOffer(notice.isOffer());
    // The content is cut to NoticeChars and indented by three spaces.
    popup.fillText(u"   "_s + notice.content.left(NoticePopup::NoticeChars));
    popup.setTitle(notice.ad_title);
}

void Maintenance::showPopup(NoticePopup &popup)
{
    popup.placeInCorner();
    popup.show();
    popup.raise();
}

// --- Notices ---

void Maintenance::tuisong(const QString &id, const QString &kind)
{
    // A new push closes the previous one and forgets its links first.
    m_form3->close();
    m_links3 = {};
    bool ok = false;
    const double number = kind.trimmed().toDouble(&ok);
    // Example: kind "2" loads the service notice with that id; kind "0", "" or "abc" treats id as
    // a news address. The query carries the percent-encoded id and the current time, so each
    // request has a distinct address.
    if (ok && number != 0) {
        m_form3->gonggaoID = id;
        QUrl address = onHost(m_services.hosts.loginHost, u"/ad1.jsp"_s);
        QUrlQuery query;
        query.addQueryItem(u"I"_s, QString::fromUtf8(QUrl::toPercentEncoding(id)));
        query.addQueryItem(u"x"_s, QString::fromUtf8(QUrl::toPercentEncoding(
                                       QDateTime::currentDateTime().toString(u"yyyy/M/d H:mm:ss"_s))));
        address.setQuery(query);
        m_form3View->navigate(address);
        return;
    }
    // A news page of any web address; nothing else is loaded.
    const QUrl address(id.trimmed(), QUrl::StrictMode);
    if (!isWebAddress(address)) {
        qCWarning(lcUpkeep) << "a pushed notice names no web address";
        return;
    }
    m_form3View->navigate(address);
}

// Only a relative address starting with "/" is resolved against a valid login host. A bare
// "page.jsp" or an absolute address comes back unchanged.
QString Maintenance::noticeAddress(const QString &address, const QUrl &loginHost)
{
    // A notice may name a page of its own host by its path alone.
    const QUrl asked(address.trimmed());
    if (!address.trimmed().isEmpty() && asked.isRelative() && address.trimmed().startsWith(u'/') && loginHost.isValid())
        return loginHost.resolved(asked).toString();
    return address;
}

bool Maintenance::sameOrigin(const QUrl &page, const QUrl &host)
{
    // A notice of the service comes from the login host itself: the same
    // scheme, host and port, not an address that merely contains its name.
    const auto port = [](const QUrl &url) { return url.port(url.scheme().toLower() == u"https" ? 443 : 80); };
    return !host.host().isEmpty() && page.scheme().compare(host.scheme(), Qt::CaseInsensitive) == 0
        && page.host().compare(host.host(), Qt::CaseInsensitive) == 0 && port(page) == port(host);
}

// Pages of the login host are read as service notices; any other page is read as news from its
// NewsContent and NewsTitle elements. Every asynchronous step checks self, because the answers may
// arrive after Maintenance is gone.
void Maintenance::form3Completed(const QUrl &url)
{
    const bool service = sameOrigin(url, m_services.hosts.loginHost);
    QPointer<Maintenance> self(this);
    if (service) {
        readAdNotice(*m_form3View, [self](std::optional<AdNotice> notice) {
            if (!self || !notice)
                return;
            self->readAccount([self, shown = *notice] {
                if (!self)
                    return;
                self->m_links3 = {shown.ad_url, shown.more_url, {}};
                self->fillNotice(*self->m_form3, shown);
                self->m_form3->Label6()->setText(u"友情提醒"_s);
                self->showPopup(*self->m_form3);
            });
        });
        return;
    }
    // A news page: its own title and text. The text is taken as plain text,
    // never as markup.
    m_form3View->elementProperty(u"NewsContent"_s, platform::ElementProperty::InnerText,
                                 [self, url](std::optional<QString> content) {
        if (!self)
            return;
        self->m_form3View->elementProperty(u"NewsTitle"_s, platform::ElementProperty::InnerText,
                                           [self, url, content](std::optional<QString> title) {
            if (!self)
                return;
            self->readAccount([self, url, text = content.value_or(QString()).simplified(),
                               heading = title.value_or(QString()).trimmed().left(NewsTitleChars)] {
                if (!self)
                    return;
                self->m_links3 = {{}, {}, url.toString()};
                self->m_form3->setNews();
                self->m_form3->fillText(u"   "_s + text.left(NoticePopup::NoticeChars));
                self->m_form3->setTitle(heading);
                self->showPopup(*self->m_form3);
            });
        });
    });
}

void Maintenance::linkClicked(NoticePopup &popup, NoticePopup::Link link)
{
    // The links come from whichever popup was clicked: form1's for the sign-in notice, otherwise
    // form3's.
    const Links &links = &popup == m_form1 ? m_links1 : m_links3;
    // News links: Label3 opens the item in a workbench frame; any other link shows the main window
    // and runs the more-news script.
    if (!links.newsUrl.isEmpty()) {
        if (link == NoticePopup::Link::Label3) {
            if (m_hooks.openWbFrm)
                m_hooks.openWbFrm(u"新闻详细"_s, links.newsUrl);
        } else {
            if (m_hooks.showMainWindow)
                m_hooks.showMainWindow();
            if (m_hooks.runInWorkbench)
                m_hooks.runInWorkbench(u"Top_MoreNews()"_s);
        }
        return;
    }
    // linkAction yields either an address, opened after a path-only one is resolved against the
    // login host, or a message for the popup.
    const NoticeLinkAction action
        = NoticePopup::linkAction(link, popup.isOffer(), m_account, popup.gonggaoID, links.adUrl, links.moreUrl);
    if (action.address) {
        if (m_hooks.shellweb)
            m_hooks.shellweb(noticeAddress(*action.address, m_services.hosts.loginHost));
    } else if (!action.message.isEmpty() && m_services.tanchu) {
        m_services.tanchu->showMessage(action.message, alerts::Tanchu::Modality::Modeless);
    }
}

void Maintenance::closeNotice()
{
    m_form1->close();
}

// --- Feedback and upkeep ---

void Maintenance::feedback()
{
    // Without a signedIn hook the feedback form opens anyway.
    if (m_hooks.signedIn && !m_hooks.signedIn()) {
        if (m_services.tanchu)
            m_services.tanchu->showMessage(u"没有登录，无法提交"_s, alerts::Tanchu::Modality::Modeless);
        return;
    }
    send_error(u"1"_s, {}, {}, {});
}

// Any kind other than "0" is sent as "1". With no mainFrame hook the frame is invalid, and the
// form keeps its position. keepPlace is true only when the hook reports the main window out of
// sight.
void Maintenance::send_error(const QString &kind, const QString &file, const QString &line, const QString &description)
{
    const QRect frame = m_hooks.mainFrame ? m_hooks.mainFrame() : QRect();
    const bool keep = m_hooks.mainOutOfSight && m_hooks.mainOutOfSight();
    m_feedback->send_error(kind == u"0" ? u"0"_s : u"1"_s, m_hooks.account ? m_hooks.account() : QString(), file,
                           line, description, frame, keep);
}

// Nothing happens without a popup service. ask returns before the answer, so Command1 is
// relabelled for this question right after it is set up. On "yes", the countdown starts and the
// engine's HTTP cache is cleared.
void Maintenance::clearCache()
{
    alerts::Tanchu *popup = m_services.tanchu;
    if (!popup)
        return;
    popup->ask(u"软件报错先清理缓存可解决95%问题"_s, [this](bool yes) {
        if (!yes)
            return;
        if (m_countdown)
            m_countdown->start();
        // The web engine's own HTTP cache; the countdown only paces the popup.
        if (platform::BrowserEngine *engine = m_services.browser.engine())
            engine->clearHttpCache();
    });
    popup->Command1()->setText(u"开始"_s);
}

// Example: "C:\\tmp\\a?b.txt" keeps only its last part "a?b.txt", and dropping the listed
// characters gives "ab.txt". "..name" loses its leading dots and becomes "name". The result is
// capped at 200 characters, and an empty result makes DownloadFile refuse.
QString Maintenance::safeBaseName(const QString &localFile)
{
    QString name = localFile;
    name.replace(u'\\', u'/');
    name = name.section(u'/', -1);
    QString cleaned;
    for (const QChar c : std::as_const(name)) {
        if (c.category() == QChar::Other_Control || QStringView(u"<>:\"|?*").contains(c))
            continue;
        cleaned.append(c);
    }
    cleaned = cleaned.trimmed();
    while (cleaned.startsWith(u'.'))
        cleaned.remove(0, 1);
    return cleaned.left(200);
}

// The download goes through the waiter, with a network manager that lives only for this call.
// false means a refused address or name, a folder that could not be made, no waiter, or a failed
// transfer.
bool Maintenance::DownloadFile(const QString &address, const QString &localFile)
{
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    const QString name = safeBaseName(localFile);
    if (!isWebAddress(url) || name.isEmpty()) {
        qCWarning(lcUpkeep) << "refused a download: only web addresses, into the download folder";
        return false;
    }
    if (!QDir().mkpath(m_services.downloadFolder) || !m_services.waiter)
        return false;

    QNetworkAccessManager network;
    const auto done = core::downloadFile(network, *m_services.waiter, url, m_services.downloadFolder, name,
                                         core::DownloadLimits{MaxDownloadBytes, m_services.requestTimeoutMs});
    if (!done)
        qCInfo(lcUpkeep) << "a download failed:" << done.error().code;
    return bool(done);
}

// Each operation reads its arguments by position as text through jsonItemText. send_error and
// tuisong answer with a null value; DownloadFile answers with its bool result.
void Maintenance::registerPageOperations(platform::SyncBridge &bridge)
{
    using Args = const QJsonArray &;
    using Page = core::PageAccess &;
    const auto text = [](Args args, qsizetype index) { return core::jsonItemText(args, index); };
    bridge.addOperation(u"send_error"_s, [this, text](Args args, Page) {
        send_error(text(args, 0), text(args, 1), text(args, 2), text(args, 3));
        return QJsonValue();
    });
    bridge.addOperation(u"tuisong"_s, [this, text](Args args, Page) {
        tuisong(text(args, 0), text(args, 1));
        return QJsonValue();
    });
    bridge.addOperation(u"DownloadFile"_s, [this, text](Args args, Page) {
        return QJsonValue(DownloadFile(text(args, 0), text(args, 1)));
    });
}

} // namespace quindo::upkeep
