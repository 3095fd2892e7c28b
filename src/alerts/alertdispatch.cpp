/*
 * Carries out the workbench page's alert operations. registerPageOperations binds each page call
 * to a method, and those methods set the alert marks, call hooks in the AlertContext and start the
 * timers that do the lasting work. A flashing alert is a hand-over between TimeA and TimeB: each
 * tick sets the tray icon from flashLook and starts the other phase, while Timer2 keeps refreshing
 * presence only when no flash runs. A shake pairs Timerzd1, which steps the window through
 * ShakePlaces from a saved origin, with Timerzd2, which ends the shake and puts everything back.
 * Every entry point first asks halted(), which stops all six timers once the program is exiting.
 */
#include "alertdispatch.h"

#include "alerts/alertfollowup.h"
#include "alerts/messagetext.h"
#include "windowkit/qtscreenmetrics.h"
#include "alerts/tanchu.h"
#include "alerts/trayico.h"
#include "windowkit/twips.h"
#include "core/store/jsonread.h"
#include "platform/htmlview.h"
#include "platform/syncbridge.h"

#include <QApplication>
#include <QJsonArray>
#include <QScreen>
#include <QWidget>

#include <array>
#include <cmath>
#include <limits>
#include <utility>

namespace quindo::alerts {

using namespace Qt::StringLiterals;
using platform::TrayImage;

namespace {

// These three are the only values flashLook recognises in Tell, so shanshuo must assign one of
// these constants for the icon to change.
const QString Message = u"消息"_s;
const QString Call = u"电话"_s;
const QString Fans = u"群"_s;
const QString FansTip = u"收到微信粉丝消息"_s;

// Where the window or view stands after each of the four shake steps,
// counted from its place before the shake: right, down, left, up.
constexpr std::array<QPoint, 4> ShakePlaces{
    QPoint(0, 0),
    QPoint(AlertDispatch::ShakeDxTwips, 0),
    QPoint(AlertDispatch::ShakeDxTwips, AlertDispatch::ShakeDyTwips),
    QPoint(0, AlertDispatch::ShakeDyTwips),
};

// The page's integers arrive as numbers or as texts.
int integer(const QJsonArray &args, qsizetype index)
{
    // A missing argument reads as 0.
    if (index >= args.size())
        return 0;
    const QJsonValue value = args.at(index);
    // Anything that is not a JSON number is read through leadingNumber on its text.
    const double number = value.isDouble() ? value.toDouble() : leadingNumber(core::jsonValueText(value));
    // NaN or infinity would make lround undefined, so they become 0.
    if (!std::isfinite(number))
        return 0;
    // The value is clamped to int's range before rounding, so 1e12 gives INT_MAX instead of
    // overflowing. lround rounds halves away from zero, so 2.5 gives 3.
    return int(
        std::lround(qBound(double(std::numeric_limits<int>::min()), number, double(std::numeric_limits<int>::max()))));
}

} // namespace

// Delegates with default Intervals: 500 ms flash phases and refresher, 20 ms shake steps, a 400 ms
// shake and a 1500 ms clean-up.
AlertDispatch::AlertDispatch(Trayico &trayico, AlertContext context, QObject *parent)
    : AlertDispatch(trayico, std::move(context), Intervals{}, parent)
{ }

AlertDispatch::AlertDispatch(Trayico &trayico, AlertContext context, const Intervals &intervals, QObject *parent)
    : QObject(parent)
    , m_trayico(trayico)
    , m_context(std::move(context))
    , m_intervals(intervals)
{
    // TimeA and TimeB share one phase length, so a full on-off cycle of the icon takes two
    // flashMs, which is 1000 ms with the defaults.
    m_timeA.setInterval(m_intervals.flashMs);
    m_timeB.setInterval(m_intervals.flashMs);
    m_timer2.setInterval(m_intervals.refresherMs);
    m_timerzd1.setInterval(m_intervals.shakeStepMs);
    m_timerzd2.setInterval(m_intervals.shakeMs);
    m_timer19.setInterval(m_intervals.modeSwitchCleanupMs);
    // Each timer only calls its tick method; the tick methods decide whether to stop or hand over.
    connect(&m_timeA, &QTimer::timeout, this, &AlertDispatch::TimeA_Timer);
    connect(&m_timeB, &QTimer::timeout, this, &AlertDispatch::TimeB_Timer);
    connect(&m_timer2, &QTimer::timeout, this, &AlertDispatch::Timer2_Timer);
    connect(&m_timerzd1, &QTimer::timeout, this, &AlertDispatch::Timerzd1_Timer);
    connect(&m_timerzd2, &QTimer::timeout, this, &AlertDispatch::Timerzd2_Timer);
    connect(&m_timer19, &QTimer::timeout, this, &AlertDispatch::Timer19_Timer);
    // The refresher runs from start-up.
    m_timer2.start();

    // The repeat and the summary both go through this dispatcher, so they respect halted() and use
    // the same tray balloon.
    AlertFollowUp::Hooks followUp;
    followUp.repeat = [this](int waiting) { repeatConversationAlert(waiting); };
    followUp.summary = [this](const QString &text) {
        // No summary balloon is shown once the program is exiting.
        if (!halted())
            (void)m_trayico.TrayBalloon(BalloonTitle, text, platform::BalloonKind::Information, 5000);
    };
    // This object is the parent, so Qt deletes the follow-up. The two menu entries are read on
    // each use to tell whether the options are on.
    m_followUp = new AlertFollowUp(m_context.menu.repeatAlert, m_context.menu.awaySummary, std::move(followUp), this);
}

void AlertDispatch::repeatConversationAlert(int waiting)
{
    if (halted())
        return;
    // A stacked message alert: it leaves the tip's count as it is.
    if (!flashing())
        shanshuo(1, 1);
    (void)m_trayico.TrayBalloon(BalloonTitle, u"有 %1 个对话等待回复"_s.arg(waiting),
                                platform::BalloonKind::Information, 5000);
}

void AlertDispatch::presenceChanged(const QString &code)
{
    // Only forwarded; the follow-up keeps the presence itself.
    m_followUp->presenceChanged(code);
}

AlertDispatch::~AlertDispatch() = default;

// Not const, because the first call that sees the exiting mark stops every timer. Later calls only
// return true.
bool AlertDispatch::halted()
{
    if (!askHook(m_context.marks.appExiting))
        return false;
    for (QTimer *timer : { &m_timeA, &m_timeB, &m_timer2, &m_timerzd1, &m_timerzd2, &m_timer19 })
        timer->stop();
    return true;
}

bool AlertDispatch::networkDown() const
{
    // The network mark is compared as text, and only exactly "1" counts as down.
    return askHook(m_context.marks.NetstatStr) == u"1";
}

bool AlertDispatch::maximised() const
{
    // A null window reads as not maximised.
    return m_context.window && m_context.window->isMaximized();
}

int AlertDispatch::screenTop() const
{
    const QScreen *screen = m_context.window ? m_context.window->screen() : nullptr;
    // Without a window or a screen, the top edge is taken as 0.
    return screen ? screen->geometry().top() : 0;
}

qreal AlertDispatch::dpi() const
{
    // Without a window, Twips' fallback DPI is used.
    return m_context.window ? windowkit::QtScreenMetrics::of(m_context.window).logicalDpi() : windowkit::Twips::FallbackDpi;
}

void AlertDispatch::runInPage(const QString &statement)
{
    // Without a view, the statement is dropped.
    if (m_context.WebBrowser1)
        m_context.WebBrowser1->runScript(statement);
}

void AlertDispatch::setWebViewOffset(const QPoint &offset)
{
    // Only what the alerts moved is undone: the view may stand elsewhere on
    // purpose (off screen behind the login layout).
    if (!m_context.WebBrowser1 || offset == m_webViewOffset)
        return;
    // The view moves by the difference only. Going from (30,0) back to (0,0) translates it by
    // (-30,0), which restores wherever it stood before the alerts.
    m_context.WebBrowser1->setGeometry(m_context.WebBrowser1->geometry().translated(offset - m_webViewOffset));
    m_webViewOffset = offset;
}

void AlertDispatch::tishi(int ismsgVB)
{
    if (halted() || ismsgVB < 1 || ismsgVB > 4)
        return;
    const std::array<QAction *, 4> modes{ m_context.menu.ts1, m_context.menu.ts2, m_context.menu.ts3,
        m_context.menu.ts4 };
    for (int mode = 1; mode <= 4; ++mode) {
        // Null entries are skipped. Each entry that exists is checked only if it is the chosen
        // mode, so when all four exist exactly one stays ticked.
        if (QAction *entry = modes[size_t(mode - 1)])
            entry->setChecked(mode == ismsgVB);
    }
}

void AlertDispatch::xiaoxi_tishi(const QString &id, const QString &mingcheng, const QString &dizhi,
    const QString &laiyuan, const QString &neirong, const QString &if_dangqian)
{
    if (halted())
        return;
    // Modes 1 and 2 leave out the conversation that is open in the workbench.
    if (leadingNumber(if_dangqian) == 1 && (ticked(m_context.menu.ts1) || ticked(m_context.menu.ts2)))
        return;
    // The text is cleaned, then shortened, and kept in liaotian_neirong as well as passed to the
    // prompt.
    liaotian_neirong = shortenForPrompt(cleanMessageText(neirong));
    callHook(m_context.prompt.tishi, id, mingcheng, dizhi, laiyuan, liaotian_neirong);
    // The trimmed name is the conversation key, so two messages from the same name count as one
    // waiting conversation. The current presence mark decides whether the message counts toward
    // the away summary.
    m_followUp->messageArrived(mingcheng.trimmed(), askHook(m_context.marks.YNOline));
}

void AlertDispatch::showtishi1(int ztbj, const QString &neirong)
{
    if (halted())
        return;
    // With the waiting card up, a tip of either kind only raises the count (3 becomes 4, and
    // setCount gets 4); nothing is closed or replaced.
    if (askHook(m_context.tip.waitingCardUp)) {
        ++biaojitiaoshu;
        callHook(m_context.tip.setCount, biaojitiaoshu);
        return;
    }
    // Any tip is closed first, so at most one card is up afterwards. A ztbj other than 1 or 2 only
    // closes it.
    callHook(m_context.tip.close);
    if (ztbj == 1) {
        // "微信" after the first character marks a WeChat message.
        if (neirong.indexOf(u"微信") > 0)
            callHook(m_context.tip.showWeChatCard);
        else
            callHook(m_context.tip.showFixedTextCard, neirong);
    } else if (ztbj == 2) {
        // The waiting card shows the current count without raising it, together with the NaMeNI
        // mark.
        callHook(m_context.tip.showWaitingCard, biaojitiaoshu, askHook(m_context.marks.NaMeNI));
    }
}

QString AlertDispatch::visitorBalloonText(const QString &newssjsVB, const QString &newsippVB, const QString &newsurlVB)
{
    // Fixed text goes around the parts, and newsurlVB comes on its own line after CR LF.
    return u"来自 "_s + newsippVB + u" 的访客 "_s + newssjsVB + u" 进入网站!\r\n"_s + newsurlVB;
}

void AlertDispatch::showqipao(
    const QString &YNOline1, const QString &newssjsVB, const QString &newsippVB, const QString &newsurlVB)
{
    if (halted())
        return;
    // The presence mark is stored even when no balloon follows.
    callHook(m_context.marks.setYNOline, YNOline1);
    // While a flash runs, no visitor balloon is shown; only the mark above is set.
    if (flashing())
        return;
    if (biaojiqipao == 1) {
        // The balloon that is up ends both marks.
        biaojiqipao1 = 1;
        return;
    }
    // The marks and the paused refresher belong to a balloon that is shown:
    // one that is not would never end and would keep the presence picture
    // from coming back.
    const bool known = YNOline1 == u"1" || YNOline1 == u"0" || YNOline1 == u"2";
    // Only the ShowMessage option together with a presence code of "1", "0" or "2" leads on to a
    // balloon.
    if (!ticked(m_context.menu.ShowMessage) || !known)
        return;
    // The refresher is paused for the balloon. It is restarted here only if the balloon could not
    // be shown and the refresher had been running.
    const bool refresherWasOn = m_timer2.isActive();
    m_timer2.stop();
    if (!m_trayico.TrayBalloon(BalloonTitle, visitorBalloonText(newssjsVB, newsippVB, newsurlVB),
            platform::BalloonKind::Information, 5000)) {
        if (refresherWasOn)
            m_timer2.start();
        return;
    }
    // Both marks are set only after a successful balloon. StopIm leaves the refresher stopped
    // while biaojiqipao1 is 1.
    biaojiqipao1 = 1;
    biaojiqipao = 1;
}

void AlertDispatch::shanshuo(int shans1, int biaojidiejia)
{
    if (halted())
        return;
    // Kinds 1 to 3 flash; any other value clears the new-message mark instead.
    const bool kindOfFlash = shans1 >= 1 && shans1 <= 3;
    // A new flashing alert always starts afresh.
    if (kindOfFlash)
        biaojis = 0;
    // Because biaojis was just reset for kinds 1 to 3, this return only stops a non-flash call
    // while a flash runs. Such a call then neither touches the count nor clears MessageSho.
    if (biaojis == 1)
        return;
    if (askHook(m_context.tip.blinking)) {
        // The count rises only for a fresh, unstacked alert and not in mode 4. Either way, the
        // blinking tip gets the current count.
        if (biaojidiejia == 0 && !ticked(m_context.menu.ts4))
            ++biaojitiaoshu;
        callHook(m_context.tip.setCount, biaojitiaoshu);
    }
    if (!kindOfFlash) {
        callHook(m_context.marks.setMessageSho, 0);
        Nessages = 0;
        return;
    }
    Tell = shans1 == 1 ? Message : shans1 == 2 ? Call : Fans;
    Nessages = 1;
    callHook(m_context.marks.setMessageSho, 1);
    biaojis = 1;
    // The refresher stays stopped during the flash. StopIm or qing_kong starts it again.
    m_timer2.stop();
    StartFlash();
}

void AlertDispatch::StartFlash()
{
    // From the first phase: a second phase still running would make the
    // two timers hand over to each other twice and the icon stop blinking.
    m_timeB.stop();
    // The ticks call start(ms), which also sets the interval; both timers are set back to flashMs
    // here before the first phase.
    m_timeA.setInterval(m_intervals.flashMs);
    m_timeB.setInterval(m_intervals.flashMs);
    m_timeA.start();
}

std::optional<AlertDispatch::Look> AlertDispatch::flashLook(bool firstPhase, const QString &Tell)
{
    // For a call, phase one shows the telephone picture with its tip and phase two the online
    // picture with an empty tip. Fans keep FansTip in both phases, and a message alternates
    // between the online and blank pictures. Any other Tell, such as an empty one, gives nullopt.
    if (Tell == Call)
        return firstPhase ? Look{ TrayImage::Telephone, u"您有新的来电，请注意回电!"_s }
                          : Look{ TrayImage::Online, QString() };
    if (Tell == Fans)
        return Look{ firstPhase ? TrayImage::Fans : TrayImage::Online, FansTip };
    if (Tell == Message)
        return Look{ firstPhase ? TrayImage::Online : TrayImage::Blank, QString() };
    return std::nullopt;
}

void AlertDispatch::flashOnce()
{
    // A flash hook in the context replaces the default. Otherwise QApplication::alert runs for
    // half a phase, at least 1 ms; a 500 ms phase gives 250 ms.
    if (m_context.ops.flash) {
        m_context.ops.flash();
        return;
    }
    if (m_context.window)
        QApplication::alert(m_context.window, qMax(1, m_intervals.flashMs / 2));
}

void AlertDispatch::TimeA_Timer()
{
    // While exiting or with the network down, the tick returns without stopping TimeA, so TimeA
    // keeps firing and the icon stays as it is.
    if (halted() || networkDown())
        return;
    const auto look = flashLook(true, Tell);
    // With an unknown Tell this phase neither changes the icon nor hands over, so TimeA keeps
    // ticking to no effect.
    if (!look)
        return;
    // Under the Unloame mark the picture is left alone, but the phases still alternate.
    if (!askHook(m_context.marks.Unloame)) {
        flashOnce();
        m_trayico.TraySetIcon(look->image, look->tip);
    }
    // TimeA stops before TimeB starts, so only one phase timer runs at a time.
    m_timeA.stop();
    m_timeB.start(m_intervals.flashMs);
}

void AlertDispatch::TimeB_Timer()
{
    if (halted() || networkDown())
        return;
    if (!askHook(m_context.marks.Unloame)) {
        flashOnce();
        // A nullopt look only skips the icon here; unlike in TimeA's tick, the hand-over back to
        // TimeA still happens.
        if (const auto look = flashLook(false, Tell))
            m_trayico.TraySetIcon(look->image, look->tip);
    }
    m_timeB.stop();
    m_timeA.start(m_intervals.flashMs);
}

void AlertDispatch::Timer2_Timer()
{
    if (halted())
        return;
    // Outside a shake, each refresher tick sets the view's offset back to zero, undoing any offset
    // a maximised shake left.
    if (!shaking())
        setWebViewOffset(QPoint());
    // Started again by a part that does not know of the flashing: the
    // flashing keeps the icon.
    if (flashing())
        return;
    callHook(m_context.ops.gaibianchuangtai);
}

void AlertDispatch::StopIm()
{
    if (halted())
        return;
    // Stopping both phases makes flashing() false. The icon keeps whatever the last phase set
    // until the refresher runs.
    m_timeA.stop();
    m_timeB.stop();
    biaojis = 0;
    // This counts as attending: the follow-up forgets the waiting conversations and stops its
    // repeat.
    m_followUp->attended();
    if (askHook(m_context.marks.dakai))
        setWebViewOffset(QPoint());
    // The refresher restarts only with the network up and no shown visitor balloon pending.
    if (!networkDown() && biaojiqipao1 == 0)
        m_timer2.start();
}

void AlertDispatch::windowClicked()
{
    // While the tray menu is open (MenuStop 1), a click leaves the alerts running.
    if (MenuStop != 1)
        StopIm();
}

void AlertDispatch::qing_kong()
{
    if (halted())
        return;
    // If a flash is running, shanshuo stopped the refresher and StopIm might not restart it
    // (network down or balloon pending). Starting it here keeps it running in every case.
    if (flashing())
        m_timer2.start();
    StopIm();
    if (!networkDown())
        callHook(m_context.ops.gaibianchuangtai);
    callHook(m_context.tip.close);
    // The unanswered count returns to its start value, 1.
    biaojitiaoshu = 1;
    // Only with AutoHide on and a window that is not maximised and stands above the screen's top
    // edge is startTimer8 called.
    if (m_context.window && !maximised() && ticked(m_context.menu.AutoHide) && m_context.window->y() < screenTop())
        callHook(m_context.ops.startTimer8);
    runInPage(ClearSound);
}

void AlertDispatch::Zhendong1()
{
    if (halted())
        return;
    callHook(m_context.ops.showform1);
    StartShake();
}

void AlertDispatch::StartShake()
{
    QWidget *window = m_context.window;
    // This is read before the timers restart, because afterwards shaking() is always true.
    const bool running = shaking();
    // Both timers restart, so a second call lengthens the shake to a full shakeMs from now and
    // begins again at step 0.
    m_timerzd2.start(m_intervals.shakeMs);
    m_timerzd1.start(m_intervals.shakeStepMs);
    m_shakeStep = 0;
    if (!window || running)
        return; // a shake under way keeps the place it will end at
    // A window at or above the top edge is first pulled down to it, and zdhide records that.
    if (window->y() <= screenTop() && !maximised()) {
        window->move(window->x(), screenTop());
        zdhide = 1;
    }
    // The origin is taken after that move, so every step and the final return count from the edge.
    m_shakeOrigin = window->pos();
}

void AlertDispatch::Timerzd1_Timer()
{
    if (halted())
        return;
    QWidget *window = m_context.window;
    if (!window)
        return;
    const bool max = maximised();
    // With AutoHide on and the window not maximised, it is taken out of the taskbar during the
    // shake.
    if (ticked(m_context.menu.AutoHide) && !max)
        callHook(m_context.ops.ShownInTaskBar, false);
    callHook(m_context.ops.stopTimer7);
    window->show();
    // Each step is placed from where the shake began, so late or missed
    // ticks never add up to a drift.
    m_shakeStep = (m_shakeStep + 1) % int(ShakePlaces.size());
    // Twips are converted to pixels at the window's DPI; at 96 DPI, 90 twips make 6 px.
    const QPoint offset = windowkit::Twips::toPixels(ShakePlaces[size_t(m_shakeStep)], dpi());
    // A maximised window is not moved; only the view shifts, and only sideways.
    if (max)
        setWebViewOffset(QPoint(offset.x(), 0));
    else
        window->move(m_shakeOrigin + offset);
}

void AlertDispatch::Timerzd2_Timer()
{
    if (halted())
        return;
    // The step timer stops first, so no step runs after the window is put back.
    m_timerzd1.stop();
    zdhide = 0;
    callHook(m_context.ops.stopTimer7);
    callHook(m_context.ops.stopTimer8);
    setWebViewOffset(QPoint());
    // Back exactly where the shake began, however many steps ran.
    if (m_context.window && !maximised())
        m_context.window->move(m_shakeOrigin);
    m_shakeStep = 0;
    m_timerzd2.stop();
}

void AlertDispatch::Timer19_Timer()
{
    if (halted())
        return;
    callHook(m_context.prompt.Label3_Click);
    callHook(m_context.ops.hideModeCover);
    // Stopping itself means one tick per start.
    m_timer19.stop();
}

void AlertDispatch::fankui(const QString &id, const QString &)
{
    if (halted())
        return;
    callHook(m_context.prompt.del, id);
}

void AlertDispatch::openmusic1(int musicopenVB)
{
    if (halted() || !m_context.menu.openmusic)
        return;
    m_context.menu.openmusic->setChecked(musicopenVB == 1);
}

void AlertDispatch::chongfu()
{
    if (halted())
        return;
    callHook(m_context.tip.close);
}

void AlertDispatch::chongfu2()
{
    if (halted())
        return;
    callHook(m_context.ops.closeNotice);
    callHook(m_context.tip.close);
}

bool AlertDispatch::tanchuk(const QString &xianshi)
{
    // Answers false, with nothing shown, while exiting or when there is no popup.
    if (halted() || !m_context.tanchu)
        return false;
    m_context.tanchu->showMessage(xianshi);
    return true;
}

void AlertDispatch::registerPageOperations(platform::SyncBridge &bridge, core::Waiter &waiter)
{
    using Args = const QJsonArray &;
    using Page = core::PageAccess &;
    // Each operation reads its arguments by position (numbers through integer(), texts through
    // jsonItemText) and answers the page with an empty value.
    bridge.addOperation(u"tishi"_s, [this](Args args, Page) {
        tishi(integer(args, 0));
        return QJsonValue();
    });
    bridge.addOperation(u"xiaoxi_tishi"_s, [this](Args args, Page) {
        xiaoxi_tishi(core::jsonItemText(args, 0), core::jsonItemText(args, 1), core::jsonItemText(args, 2), core::jsonItemText(args, 3), core::jsonItemText(args, 4), core::jsonItemText(args, 5));
        return QJsonValue();
    });
    bridge.addOperation(u"showtishi1"_s, [this](Args args, Page) {
        showtishi1(integer(args, 0), core::jsonItemText(args, 1));
        return QJsonValue();
    });
    bridge.addOperation(u"showqipao"_s, [this](Args args, Page) {
        showqipao(core::jsonItemText(args, 0), core::jsonItemText(args, 1), core::jsonItemText(args, 2), core::jsonItemText(args, 3));
        return QJsonValue();
    });
    bridge.addOperation(u"shanshuo"_s, [this](Args args, Page) {
        shanshuo(integer(args, 0), integer(args, 1));
        return QJsonValue();
    });
    bridge.addOperation(u"Zhendong1"_s, [this](Args, Page) {
        Zhendong1();
        return QJsonValue();
    });
    bridge.addOperation(u"StopIm"_s, [this](Args, Page) {
        StopIm();
        return QJsonValue();
    });
    bridge.addOperation(u"qing_kong"_s, [this](Args, Page) {
        qing_kong();
        return QJsonValue();
    });
    bridge.addOperation(u"fankui"_s, [this](Args args, Page) {
        fankui(core::jsonItemText(args, 0), core::jsonItemText(args, 1));
        return QJsonValue();
    });
    bridge.addOperation(u"openmusic1"_s, [this](Args args, Page) {
        openmusic1(integer(args, 0));
        return QJsonValue();
    });
    bridge.addOperation(u"chongfu"_s, [this](Args, Page) {
        chongfu();
        return QJsonValue();
    });
    bridge.addOperation(u"chongfu2"_s, [this](Args, Page) {
        chongfu2();
        return QJsonValue();
    });
    // The waiter is captured by reference, so it must outlive the bridge's use of this operation.
    bridge.addOperation(u"tanchuk"_s, [this, &waiter](Args args, Page) {
        // The page goes on once the agent has closed the popup.
        if (tanchuk(core::jsonItemText(args, 0)))
            (void)m_context.tanchu->waitForAnswer(waiter, std::numeric_limits<int>::max());
        return QJsonValue();
    });
}

} // namespace quindo::alerts
