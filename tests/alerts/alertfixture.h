/*
 * Builds a Trayico, an AlertDispatch and a TrayHandler over one AlertContext. Every callback in
 * that context reads or writes this fixture's own fields. A test sets fields, calls into the
 * dispatcher or fires a fake signal, then compares what the callbacks recorded. Because the timers
 * never fire, each timer slot is called by hand and the state between ticks can be checked.
 */
#pragma once

#include "alerts/alertcontext.h"
#include "alerts/alertdispatch.h"
#include "alerts/trayhandler.h"
#include "alerts/trayico.h"
#include "fakes/fakehtmlview.h"
#include "fakes/faketrayicon.h"

#include <QAction>
#include <QStringList>
#include <QWidget>

#include <memory>

namespace quindo::tests {

// The alert classes wired as the main window wires them, with a fake icon,
// a fake page, a plain window, and the other parts' marks, prompt and tip
// window as plain values that record what they are asked. The timers get
// intervals that never run out during a test: tests step the ticks.
struct AlertFixture
{
    // One day in milliseconds (86,400,000), which still fits in an int.
    static constexpr int Never = 24 * 3600 * 1000;

    fakes::FakeTrayIcon tray;
    fakes::FakeHtmlView view;
    QWidget window;
    QAction ts1{ QStringLiteral("弹窗") }, ts2{ QStringLiteral("提示") }, ts3{ QStringLiteral("闪动") },
        ts4{ QStringLiteral("提闪") }, ShowMessage{ QStringLiteral("访客进入提醒") },
        openmusic{ QStringLiteral("音效开关") }, AutoHide{ QStringLiteral("靠边自动隐藏") },
        autoy{ QStringLiteral("自动隐身") }, autohuifu{ QStringLiteral("切换离开") },
        AutoLogins{ QStringLiteral("打开自动登录") }, repeatAlert{ QStringLiteral("新对话每30秒重复提醒") },
        awaySummary{ QStringLiteral("回来时汇总离开期间的消息") };

    // Marks of other parts.
    bool appExiting = false;
    bool EXits = false;
    bool Unloame = false;
    bool dakai = true;
    QString NetstatStr = QStringLiteral("9");
    QString YNOline = QStringLiteral("1");
    int MessageSho = 0;
    bool Chushi = true;
    bool NewsUser = false;
    bool showcaidan = true;
    bool tanchumax = false;
    bool historyFile = true;

    // What was asked of the window, the prompt and the tip window.
    int flashes = 0;
    int presenceRestores = 0;
    int idleTimerStarts = 0;
    QStringList calls; // "qk_dh", "openFromTray", "tip.close", "unloadf", ...
    QList<QStringList> promptRows;
    int promptRowCount = 0;
    bool promptShown = false;
    bool waitingCardUp = false;
    bool blinking = false;
    // Stays -1 until tip.setCount is called. Rows expecting -1 check that no count was sent.
    int tipCount = -1;

    // Declaration order matters: each object takes the one above it by reference. Members are
    // destroyed in reverse order, so the handler and the dispatcher go before the icon object they
    // point to. The fakes and the window, declared earlier still, outlive all three.
    std::unique_ptr<alerts::Trayico> trayico;
    std::unique_ptr<alerts::AlertDispatch> alerts;
    std::unique_ptr<alerts::TrayHandler> handler;

    AlertFixture()
    {
        // QAction::setChecked does nothing on an entry that is not checkable, so every entry is
        // made checkable before any is ticked.
        for (QAction *entry :
            { &ts1, &ts2, &ts3, &ts4, &ShowMessage, &openmusic, &AutoHide, &autoy, &autohuifu, &AutoLogins,
              &repeatAlert, &awaySummary })
            entry->setCheckable(true);
        // The first alert mode starts ticked, which is the "1000" that modes 0 and 5 leave
        // unchanged in alertMode.
        ts1.setChecked(true);
        ShowMessage.setChecked(true);
        AutoLogins.setChecked(true);
        // Known start geometry lets the shake tests check that the view and the window come back
        // exactly.
        view.rect = QRect(0, 0, 800, 600);
        window.setGeometry(200, 150, 640, 480);

        // Every lambda captures this, so the fixture must stay where it is for as long as the
        // alert objects live. Its QWidget member already makes it non-copyable.
        alerts::AlertContext c;
        c.window = &window;
        c.WebBrowser1 = &view;
        c.menu = { &ts1,  &ts2,      &ts3,       &ts4,        &ShowMessage, &openmusic,
                   &AutoHide, &autoy, &autohuifu, &AutoLogins, &repeatAlert, &awaySummary };
        c.marks.appExiting = [this] {
            return appExiting;
        };
        c.marks.EXits = [this] {
            return EXits;
        };
        c.marks.Unloame = [this] {
            return Unloame;
        };
        c.marks.dakai = [this] {
            return dakai;
        };
        c.marks.NetstatStr = [this] {
            return NetstatStr;
        };
        c.marks.YNOline = [this] {
            return YNOline;
        };
        c.marks.setYNOline = [this](const QString &code) {
            YNOline = code;
        };
        // A fixed nickname, which cornerTip expects to see in the waiting card call.
        c.marks.NaMeNI = [] {
            return QStringLiteral("小林");
        };
        c.marks.setMessageSho = [this](int value) {
            MessageSho = value;
        };
        c.marks.Chushi = [this] {
            return Chushi;
        };
        c.marks.NewsUser = [this] {
            return NewsUser;
        };
        c.marks.clearNewsUser = [this] {
            NewsUser = false;
        };
        c.marks.showcaidan = [this] {
            return showcaidan;
        };
        c.marks.tanchumax = [this] {
            return tanchumax;
        };
        // Counts the restores and sets a recognisable Online picture and tip that
        // attentionStopsAlerts compares after the refresher runs.
        c.ops.gaibianchuangtai = [this] {
            ++presenceRestores;
            tray.setIcon(platform::TrayImage::Online, QStringLiteral("QUINDO 在线"));
        };
        c.ops.showform1 = [this] {
            window.show();
        };
        c.ops.startTimer9 = [this] {
            ++idleTimerStarts;
        };
        c.ops.historyFileExists = [this] {
            return historyFile;
        };
        c.ops.flash = [this] {
            ++flashes;
        };
        c.ops.closeNotice = [this] {
            calls << QStringLiteral("closeNotice");
        };
        // Each prompt row is kept as a five-item list in argument order, which promptText compares
        // as a whole.
        c.prompt.tishi = [this](const QString &id, const QString &name, const QString &address, const QString &source,
                             const QString &text) {
            promptRows.append({ id, name, address, source, text });
        };
        c.prompt.del = [this](const QString &id) {
            calls << QStringLiteral("del:") + id;
        };
        c.prompt.qk_dh = [this] {
            calls << QStringLiteral("qk_dh");
        };
        c.prompt.n = [this] {
            return promptRowCount;
        };
        c.prompt.isShown = [this] {
            return promptShown;
        };
        c.prompt.openFromTray = [this] {
            calls << QStringLiteral("openFromTray");
        };
        c.tip.waitingCardUp = [this] {
            return waitingCardUp;
        };
        c.tip.blinking = [this] {
            return blinking;
        };
        c.tip.setCount = [this](int count) {
            tipCount = count;
        };
        c.tip.close = [this] {
            calls << QStringLiteral("tip.close");
        };
        c.tip.showFixedTextCard = [this](const QString &text) {
            calls << QStringLiteral("fixed:") + text;
        };
        c.tip.showWeChatCard = [this] {
            calls << QStringLiteral("wechat");
        };
        c.tip.showWaitingCard = [this](int count, const QString &nickname) {
            calls << QStringLiteral("waiting:%1:%2").arg(count).arg(nickname);
        };
        c.tip.hideCardsForPrompt = [this] {
            calls << QStringLiteral("hideCards");
        };
        c.tip.stopMouseWatch = [this] {
            calls << QStringLiteral("stopMouseWatch");
        };
        c.tip.unloadf = [this] {
            calls << QStringLiteral("unloadf");
        };

        // One interval per timer the dispatcher takes. All are Never here; timersDriveTheFlashing
        // passes short ones instead.
        alerts::AlertDispatch::Intervals never{ Never, Never, Never, Never, Never };
        trayico = std::make_unique<alerts::Trayico>(tray, c);
        alerts = std::make_unique<alerts::AlertDispatch>(*trayico, c, never);
        handler = std::make_unique<alerts::TrayHandler>(*trayico, *alerts, c);
        // Start-up adds the icon.
        (void)trayico->TrayBalloon(QStringLiteral("QUINDO"), QString(), platform::BalloonKind::Information, 5000);
    }

    // Matches a whole recorded entry, not a prefix, so parameterised entries such as "del:" need
    // their argument included.
    bool called(const QString &what) const { return calls.contains(what); }
};

} // namespace quindo::tests
