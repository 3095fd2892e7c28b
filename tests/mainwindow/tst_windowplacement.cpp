// Window modes, edge hiding and the hot key, on a frameless window of the
// offscreen platform, a screen of 1600 x 1000 pixels that does not exist,
// a fake page and a fake hot key. The hooks record what the placement
// asked of the rest of the main window.

#include "windowkit/twips.h"
#include "core/settings/peizhi.h"
#include "core/settings/programstore.h"
#include "fakes/fakeautostart.h"
#include "fakes/fakehotkey.h"
#include "fakes/fakehtmlview.h"
#include "fakes/fakescreen.h"
#include "optionsfixture.h"
#include "mainwindow/optionmenus.h"
#include "mainwindow/windowplacement.h"

#include <QAction>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <memory>

using namespace Qt::StringLiterals;
using namespace quindo;
using windowkit::Twips;
using mainwindow::WindowPlacement;

namespace {

// At 96 dots per inch, one pixel is 15 twips, so this screen is 24000 x 15000 twips. FarFromWindow
// lies outside the 400 x 300 window at every position these tests move it to.
const QRect ScreenArea(0, 0, 1600, 1000);
const QPoint FarFromWindow(1500, 950);
// A window of 400 x 300 pixels is 6000 x 4500 twips at 96 dots per inch.
const QSize WindowPixels(400, 300);

} // namespace

// init builds, for each test, a fresh frameless window, its option menus and a WindowPlacement at
// 96 dpi. build can replace the placement at another scale, and the placement's hooks record into
// m_calls what it asked of the rest of the main window.
class TestWindowPlacement : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void change_ms_data();
    void change_ms();
    void modeDefaultSize_data();
    void modeDefaultSize();
    void slidesAwayAndBack();
    void dockState_data();
    void dockState();
    void showform1BringsSlidWindowDown();
    void edgeHidingOff_data();
    void edgeHidingOff();
    void windowStyles();
    void Form_Resize_data();
    void Form_Resize();
    void resizeLeavesTheLoginWindowsKeys();
    void chooseHotKey_data();
    void chooseHotKey();
    void hotKeyAction_data();
    void hotKeyAction();

private:
    void build(qreal dpi);
    // Converts twips to pixels at the current scale, for example 4500 twips to 300 px at 96 dpi.
    int pixels(int twips) const { return Twips::toPixels(twips, m_dpi); }
    QSize pixels(QSize twips) const { return Twips::toPixels(twips, m_dpi); }
    // The window at the top edge, edge hiding on, the pointer away.
    void dockAtTop();
    QList<int> slideTops();

    tests::OptionsFixture m_options;
    std::unique_ptr<fakes::FakeHotKey> m_hotKey;
    std::shared_ptr<const windowkit::ScreenMetrics> m_screen;
    std::unique_ptr<QWidget> m_window;
    mainwindow::OptionMenus *m_menus = nullptr; // owned by the window
    WindowPlacement *m_placement = nullptr; // owned by the window
    qreal m_dpi = 96;
    // The value the cursorPos hook returns; tests move it to drive what Timer8 sees.
    QPoint m_cursor;
    bool m_loginShown = false;
    // The names of the hooks the placement called, in order.
    QStringList m_calls;
};

void TestWindowPlacement::init()
{
    QVERIFY(m_options.reset());
    m_hotKey = std::make_unique<fakes::FakeHotKey>();
    m_window = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint);
    m_window->resize(WindowPixels);
    // The menus are a child of the window, so m_window.reset deletes them, and it deletes the
    // placement in the same way.
    m_menus = new mainwindow::OptionMenus(*m_options.file, *m_options.view, *m_options.autostart, *m_options.store, m_window.get());
    m_menus->entries().OnTop->setChecked(false);
    m_cursor = FarFromWindow;
    m_calls.clear();
    // Every test starts at 96 dpi unless it calls build again itself.
    build(96);
}

void TestWindowPlacement::cleanup()
{
    // Deleting the window also deletes its child menus and placement, so those pointers are only
    // cleared here.
    m_window.reset();
    m_menus = nullptr;
    m_placement = nullptr;
}

void TestWindowPlacement::build(qreal dpi)
{
    // The old placement is deleted before a new one is made, so one window never has two
    // placements. On the first call, from init, it is null.
    delete m_placement;
    m_dpi = dpi;
    m_screen = fakes::FakeScreen::make(ScreenArea, dpi);

    mainwindow::PlacementHooks hooks;
    hooks.cursorPos = [this] { return m_cursor; };
    // Makes a hook that appends the given name to m_calls. startPresenceRefresher is recorded as
    // "Timer2" and setTrayForState as "tray".
    auto record = [this](const QString &name) { return [this, name] { m_calls << name; }; };
    hooks.dismissPrompt = record(u"dismissPrompt"_s);
    hooks.startPresenceRefresher = record(u"Timer2"_s);
    hooks.setTrayForState = record(u"tray"_s);
    hooks.loginLayoutShown = [this] { return m_loginShown; };
    m_placement = new WindowPlacement(*m_window, *m_options.view, *m_screen, *m_menus, *m_hotKey, std::move(hooks));
}

void TestWindowPlacement::dockAtTop()
{
    // At (200, 0) the window touches only the top edge, so moveEnded docks it there. The pointer
    // is then sent away, so the next Timer8 tick starts a slide.
    m_window->move(200, 0);
    m_window->show();
    m_placement->setEdgeHiding(true);
    m_placement->moveEnded();
    QCOMPARE(m_placement->dockState(), int(WindowPlacement::DockedTop));
    m_cursor = FarFromWindow;
}

// Runs the slide to its end; the tops it went through, in twips.
QList<int> TestWindowPlacement::slideTops()
{
    QList<int> tops;
    // The cap of 50 ticks ends the loop even if the slide timer never stops.
    for (int tick = 0; tick < 50 && m_placement->Timer7()->isActive(); ++tick) {
        m_placement->Timer7_Timer();
        tops << m_placement->topTwips();
    }
    return tops;
}

void TestWindowPlacement::change_ms_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("sizeEntry");
    QTest::addColumn<qreal>("dpi");
    QTest::addColumn<QSize>("windowTwips"); // width x height; empty: unchanged
    QTest::addColumn<QSize>("coverTwips");

    // Each row gives the mode, which size entry is checked, the scale, the window size expected in
    // twips and the cover's size. An empty window size means the window keeps its size, and an
    // empty cover size means the cover's size is not checked.
    QTest::newRow("workbench, default window") << u"2"_s << u"mrck"_s << 96.0 << QSize(14400, 9820)
                                               << QSize(14400, 9820);
    QTest::newRow("simple, default window, larger scale") << u"1"_s << u"mrck"_s << 144.0 << QSize(8580, 6880)
                                                          << QSize(10610, 8820);
    // The screen's 24000 x 15000 twips less 800 each way.
    QTest::newRow("workbench, full screen") << u"2"_s << u"dck"_s << 96.0 << QSize(23200, 14200)
                                            << QSize(16100, 11600);
    QTest::newRow("simple, full screen") << u"1"_s << u"dck"_s << 96.0 << QSize(23200, 14200) << QSize(12840, 10000);
    QTest::newRow("neither size entry") << u"2"_s << QString() << 96.0 << QSize() << QSize();
}

void TestWindowPlacement::change_ms()
{
    QFETCH(QString, mode);
    QFETCH(QString, sizeEntry);
    QFETCH(qreal, dpi);
    QFETCH(QSize, windowTwips);
    QFETCH(QSize, coverTwips);

    build(dpi);
    const auto &e = m_menus->entries();
    e.mrck->setChecked(sizeEntry == u"mrck");
    e.dck->setChecked(sizeEntry == u"dck");
    m_window->show();
    const QSize before = m_window->size();
    const QUrl address(u"http://w.example.test/workbench?m="_s + mode);

    // One call must navigate the view to the address, store the mode as ms, check gzt or jjms, and
    // show the Picture4 cover with Timer19 running at 1500 ms.
    m_placement->change_ms(address.toString(), mode);

    QCOMPARE(m_options.view->navigations, std::vector<QUrl>{address});
    QCOMPARE(m_placement->currentMode(), mode.toInt());
    QCOMPARE(m_options.file->Get_Value(u"ms"_s), mode);
    QCOMPARE(e.gzt->isChecked(), mode == u"2");
    QCOMPARE(e.jjms->isChecked(), mode == u"1");
    QCOMPARE(m_window->size(), windowTwips.isEmpty() ? before : pixels(windowTwips));
    QWidget *cover = m_placement->Picture4();
    QVERIFY(cover->isVisible());
    if (!coverTwips.isEmpty())
        QCOMPARE(cover->size(), pixels(coverTwips));
    QVERIFY(m_placement->Timer19()->isActive());
    QCOMPARE(m_placement->Timer19()->interval(), 1500);

    // The Timer19 tick must hide the cover, stop itself, and call only the dismissPrompt hook.
    m_placement->Timer19_Timer();
    QVERIFY(!cover->isVisible());
    QVERIFY(!m_placement->Timer19()->isActive());
    QCOMPARE(m_calls, QStringList{u"dismissPrompt"_s});
}

void TestWindowPlacement::modeDefaultSize_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<qreal>("dpi");
    QTest::addColumn<QSize>("expected"); // width x height in twips

    QTest::newRow("simple, standard") << 1 << 96.0 << QSize(10610, 8820);
    QTest::newRow("workbench, standard") << 2 << 96.0 << QSize(14400, 9820);
    QTest::newRow("simple, larger") << 1 << 144.0 << QSize(8580, 6880);
    QTest::newRow("workbench, larger") << 2 << 120.0 << QSize(11000, 7880);
    // Mode 3 has no default, so the size set just before, 1234 x 567, is kept.
    QTest::newRow("no such mode keeps the size") << 3 << 96.0 << QSize(1234, 567);
}

void TestWindowPlacement::modeDefaultSize()
{
    QFETCH(int, mode);
    QFETCH(qreal, dpi);
    QFETCH(QSize, expected);

    build(dpi);
    // The default is set to a size no mode uses, so a mode without a default shows as unchanged.
    m_placement->setDefaultSize(QSize(1234, 567));
    m_placement->setCurrentMode(mode);
    m_placement->useModeDefaultSize();
    QCOMPARE(m_placement->defaultSize(), expected);
}

void TestWindowPlacement::slidesAwayAndBack()
{
    dockAtTop();
    QVERIFY(m_placement->Timer8()->isActive());

    // The pointer leaves: up by 320, 480, 640 ... twips until 60 of the
    // window's 4500 stay on the screen.
    m_placement->Timer8_Timer();
    QVERIFY(m_placement->Timer7()->isActive());
    // The steps grow by 160 twips each tick: 320, 480, 640, 800, 960, 1120. The next step would
    // reach -5600, so the slide stops at 60 - 4500 = -4440, leaving a 60-twip strip.
    QCOMPARE(slideTops(), (QList<int>{-320, -800, -1440, -2240, -3200, -4320, -4440}));
    QVERIFY(!m_placement->Timer7()->isActive());
    QCOMPARE(m_window->y(), pixels(-4440));
    QVERIFY(m_window->isVisible());

    // The pointer stays away: nothing more.
    m_placement->Timer8_Timer();
    QVERIFY(!m_placement->Timer7()->isActive());

    // The pointer on the strip that is left brings it back to the edge.
    m_cursor = QPoint(300, m_window->frameGeometry().bottom());
    m_placement->Timer8_Timer();
    // The same growing steps run downwards from -4440; the next one would pass the edge, so it
    // stops at 0.
    QCOMPARE(slideTops(), (QList<int>{-4120, -3640, -3000, -2200, -1240, -120, 0}));
    QCOMPARE(m_window->y(), 0);
    QVERIFY(!m_placement->Timer7()->isActive());
}

void TestWindowPlacement::dockState_data()
{
    QTest::addColumn<QPoint>("earlierEnd"); // a move ended there first; null: none
    QTest::addColumn<QPoint>("end");
    QTest::addColumn<int>("dock");
    QTest::addColumn<int>("top"); // pixels, after the move
    QTest::addColumn<bool>("slides");

    // dock 2 is the top edge, as dockAtTop checks against DockedTop, and 0 is not docked. A window
    // that touches the left edge as well as the top, as at (0, 0), is not docked.
    QTest::newRow("top edge") << QPoint() << QPoint(200, 0) << 2 << 0 << true;
    QTest::newRow("top-left corner") << QPoint() << QPoint(0, 0) << 0 << 0 << false;
    QTest::newRow("left edge") << QPoint(200, 0) << QPoint(0, 300) << 0 << 300 << false;
    QTest::newRow("elsewhere keeps the state") << QPoint() << QPoint(200, 300) << 0 << 300 << false;
    // Docked at the top, then moved down: the slide ends instead of ticking on.
    QTest::newRow("down from the top edge") << QPoint(200, 0) << QPoint(200, 300) << 2 << 300 << false;
    // Dragged above the screen, it comes back to the edge.
    QTest::newRow("above the screen") << QPoint() << QPoint(200, -100) << 2 << 0 << true;
}

void TestWindowPlacement::dockState()
{
    QFETCH(QPoint, earlierEnd);
    QFETCH(QPoint, end);
    QFETCH(int, dock);
    QFETCH(int, top);
    QFETCH(bool, slides);

    m_window->show();
    m_placement->setEdgeHiding(true);
    if (!earlierEnd.isNull()) {
        m_window->move(earlierEnd);
        m_placement->moveEnded();
    }
    m_window->move(end);
    m_placement->moveEnded();
    QCOMPARE(m_placement->dockState(), dock);
    QCOMPARE(m_window->y(), top);

    m_cursor = FarFromWindow;
    // In every row, a Timer8 tick with the pointer away starts Timer7. Only a window docked at the
    // top is then moved up by the first Timer7 tick; otherwise the timer stops.
    m_placement->Timer8_Timer();
    QVERIFY(m_placement->Timer7()->isActive());
    m_placement->Timer7_Timer();
    QCOMPARE(m_window->y() < top, slides);
    QCOMPARE(m_placement->Timer7()->isActive(), slides);
}

void TestWindowPlacement::showform1BringsSlidWindowDown()
{
    dockAtTop();
    m_placement->Timer8_Timer();
    slideTops();
    QVERIFY(m_placement->topTwips() < -6);

    m_placement->showform1();
    // showform1 puts a slid window at -5 twips, stops both slide timers and starts the presence
    // refresher.
    QCOMPARE(m_placement->topTwips(), -5);
    QVERIFY(m_window->isVisible());
    QVERIFY(!m_placement->Timer7()->isActive());
    QVERIFY(!m_placement->Timer8()->isActive());
    QVERIFY(m_calls.contains(u"Timer2"_s));
}

void TestWindowPlacement::edgeHidingOff_data()
{
    QTest::addColumn<bool>("maximised");
    QTest::addColumn<int>("maxcw");

    QTest::newRow("slid away") << false << 0;
    QTest::newRow("maximised") << true << 1;
}

void TestWindowPlacement::edgeHidingOff()
{
    QFETCH(bool, maximised);
    QFETCH(int, maxcw);

    dockAtTop();
    m_placement->Timer8_Timer();
    slideTops();
    if (maximised)
        m_window->showMaximized();

    // Turning edge hiding off must uncheck AutoHide, stop Timer8, and make the window an ordinary
    // Window again. A slid window is back at y 0; a maximised one sets maxcw to 1.
    m_placement->setEdgeHiding(false);
    QVERIFY(!m_menus->entries().AutoHide->isChecked());
    QVERIFY(!m_placement->Timer8()->isActive());
    QCOMPARE(m_placement->maxcw(), maxcw);
    QVERIFY(m_window->isVisible());
    QCOMPARE(m_window->windowType(), Qt::Window);
    if (!maximised)
        QCOMPARE(m_window->y(), 0);
}

void TestWindowPlacement::windowStyles()
{
    // A window with a frame, which has a minimise box to lose.
    m_window->setWindowFlags(Qt::Window);
    m_window->show();

    // Edge hiding takes the window out of the taskbar and leaves it shown.
    m_placement->setEdgeHiding(true);
    // With edge hiding on, the window becomes a Tool window with no minimise button and stays
    // shown; turning it off restores both.
    QCOMPARE(m_window->windowType(), Qt::Tool);
    QVERIFY(!m_window->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(m_window->isVisible());
    m_placement->setEdgeHiding(false);
    QCOMPARE(m_window->windowType(), Qt::Window);
    QVERIFY(m_window->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(m_window->isVisible());

    // ShownInTaskBar leaves the window hidden; once out, it is left alone.
    m_placement->ShownInTaskBar(false);
    QCOMPARE(m_window->windowType(), Qt::Tool);
    QVERIFY(!m_window->isVisible());
    m_window->show();
    // On a window that is already a Tool, ShownInTaskBar(false) no longer hides it.
    m_placement->ShownInTaskBar(false);
    QVERIFY(m_window->isVisible());

    m_placement->SetTaskbarShown(true);
    QCOMPARE(m_window->windowType(), Qt::Window);
    QVERIFY(m_window->isVisible());
}

// The login window's strip comes and goes as the agent types, resizing the
// window: the keys stay in the login window's box, not in the page.
void TestWindowPlacement::resizeLeavesTheLoginWindowsKeys()
{
    m_window->showNormal();
    const int before = m_options.view->focusCount;
    m_loginShown = true;
    // While the login layout is shown, a resize must not give focus to the view; once it is gone,
    // one resize gives focus once.
    m_placement->Form_Resize();
    QCOMPARE(m_options.view->focusCount, before);
    m_loginShown = false;
    m_placement->Form_Resize();
    QCOMPARE(m_options.view->focusCount, before + 1);
}

void TestWindowPlacement::Form_Resize_data()
{
    QTest::addColumn<Qt::WindowState>("state");
    QTest::addColumn<int>("tanchumax");
    QTest::addColumn<QString>("script");
    QTest::addColumn<bool>("traySet");

    // Each row gives the new state, the tanchumax expected, the one script sent to the page and
    // whether the tray hook runs. Only minimising calls the tray hook.
    QTest::newRow("normal") << Qt::WindowNoState << 0 << u"qdclient.is_max=0"_s << false;
    QTest::newRow("maximised") << Qt::WindowMaximized << 1 << u"qdclient.is_max=1"_s << false;
    // Minimised keeps the mark of the state before.
    QTest::newRow("minimised") << Qt::WindowMinimized << 1 << u"qdclient.is_max=0"_s << true;
}

void TestWindowPlacement::Form_Resize()
{
    QFETCH(Qt::WindowState, state);
    QFETCH(int, tanchumax);
    QFETCH(QString, script);
    QFETCH(bool, traySet);

    // The window is first maximised and resized once, so the state before is maximised. The
    // scripts and calls are then cleared, so only the second resize is checked.
    m_window->showMaximized();
    m_placement->Form_Resize();
    m_options.view->scripts.clear();
    m_calls.clear();

    m_window->setWindowState(state);
    m_placement->Form_Resize();
    QCOMPARE(m_placement->tanchumax(), tanchumax);
    QCOMPARE(m_options.view->scripts.size(), std::size_t(1));
    QCOMPARE(m_options.view->scripts.front().code, script);
    QCOMPARE(m_calls.contains(u"tray"_s), traySet);
    if (state != Qt::WindowMinimized) {
        const QSize frame = m_window->frameGeometry().size();
        // Outside minimised, the view fills the frame less 60 twips in width and 500 twips in
        // height, converted at the current scale.
        QCOMPARE(m_options.view->rect.size(), QSize(frame.width() - pixels(60), frame.height() - pixels(500)));
    }
}

void TestWindowPlacement::chooseHotKey_data()
{
    QTest::addColumn<QString>("hot_key");
    QTest::addColumn<bool>("refuse");
    QTest::addColumn<int>("grab"); // 0: none asked for
    QTest::addColumn<QString>("openCaption");
    QTest::addColumn<QString>("hooksCaption");
    QTest::addColumn<bool>("allows"); // the desktop has global keys

    // grab 0 means no key was asked for. Keys 1 to 12 are grabbed, even when the desktop refuses
    // them. "13" and an empty choice grab nothing and keep the "F 8" captions.
    QTest::newRow("F12") << u"12"_s << false << 12 << u"打开主窗体(F12)"_s << u"启用F12热键"_s << true;
    QTest::newRow("F1") << u"1"_s << false << 1 << u"打开主窗体(F1)"_s << u"启用F1热键"_s << true;
    // The desktop keeps the key: nothing tells the agent.
    QTest::newRow("refused") << u"3"_s << true << 3 << u"打开主窗体(F3)"_s << u"启用F3热键"_s << true;
    QTest::newRow("no such key") << u"13"_s << false << 0 << u"打开主窗体(F 8)"_s << u"启用F8热键"_s << true;
    QTest::newRow("none") << QString() << false << 0 << u"打开主窗体(F 8)"_s << u"启用F8热键"_s << true;
    // A Wayland desktop without the global-shortcuts portal: said plainly.
    QTest::newRow("desktop without global keys")
        << u"8"_s << true << 0 << u"打开主窗体"_s << WindowPlacement::NoGlobalKeysCaption << false;
}

void TestWindowPlacement::chooseHotKey()
{
    QFETCH(QString, hot_key);
    QFETCH(bool, refuse);
    QFETCH(int, grab);
    QFETCH(QString, openCaption);
    QFETCH(QString, hooksCaption);
    QFETCH(bool, allows);

    m_hotKey->refuse = refuse;
    m_hotKey->allows = allows;
    m_placement->chooseHotKey(hot_key);
    // Only the first choice of the run counts.
    m_placement->chooseHotKey(u"5"_s);

    QCOMPARE(m_hotKey->grabs, grab ? std::vector<int>{grab} : std::vector<int>{});
    QCOMPARE(m_menus->entries().mnuTrayOpen->text(), openCaption);
    QCOMPARE(m_menus->entries().HOOKS->text(), hooksCaption);
    QCOMPARE(m_menus->entries().HOOKS->isEnabled(), allows);

    // UnloadKey must give back every grab, so grabbed() reads 0.
    m_placement->UnloadKey();
    QCOMPARE(m_hotKey->grabbed(), 0);
}

void TestWindowPlacement::hotKeyAction_data()
{
    QTest::addColumn<bool>("hooks"); // the HOOKS entry
    QTest::addColumn<Qt::WindowState>("state");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<bool>("visibleAfter");
    QTest::addColumn<bool>("alertsCleared"); // the page's sound stopped

    // With HOOKS off, the key shows a hidden maximised window and leaves the other states as they
    // are. With HOOKS on, it hides a visible window and shows a hidden one. Only showing a hidden
    // maximised window leaves the page's sound uncleared.
    QTest::newRow("off: hidden maximised comes back") << false << Qt::WindowMaximized << false << true << false;
    QTest::newRow("off: visible stays") << false << Qt::WindowNoState << true << true << true;
    QTest::newRow("off: hidden normal stays hidden") << false << Qt::WindowNoState << false << false << true;
    QTest::newRow("on: visible hides") << true << Qt::WindowNoState << true << false << true;
    QTest::newRow("on: hidden normal comes back") << true << Qt::WindowNoState << false << true << true;
    QTest::newRow("on: hidden maximised comes back") << true << Qt::WindowMaximized << false << true << false;
}

void TestWindowPlacement::hotKeyAction()
{
    QFETCH(bool, hooks);
    QFETCH(Qt::WindowState, state);
    QFETCH(bool, visible);
    QFETCH(bool, visibleAfter);
    QFETCH(bool, alertsCleared);

    m_menus->entries().HOOKS->setChecked(hooks);
    m_placement->chooseHotKey(u"12"_s);
    m_window->setWindowState(state);
    m_window->show();
    // Form_Resize runs while the window is shown in its state, so the placement records maximised
    // or not before the visibility is set.
    m_placement->Form_Resize();
    m_window->setVisible(visible);
    m_options.view->scripts.clear();

    m_hotKey->press();
    QCOMPARE(m_window->isVisible(), visibleAfter);
    if (visibleAfter)
        QCOMPARE(m_window->isMaximized(), state == Qt::WindowMaximized);
    const bool soundCleared
        = !m_options.view->scripts.empty() && m_options.view->scripts.back().code == u"qdclient.clear_sound()"_s;
    QCOMPARE(soundCleared, alertsCleared);
}

QTEST_MAIN(TestWindowPlacement)
#include "tst_windowplacement.moc"
