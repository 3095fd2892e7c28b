/*
 * Tests the Showtishi tip window on a fixed fake screen, with recording hooks in place of the main
 * window and page, an injected cursor and an injected compositing answer. Most tests call
 * fadeStep, lifetimeEnded, blinkTick and mouseWatchTick by hand, so each step of fading, blinking
 * and mouse watching is deterministic; timersRunWithInjectedIntervals instead waits on the real
 * timers with short intervals. A test shows a card, steps it along, then checks opacity,
 * visibility, which timers run and which hooks were counted. Replaced or closed card widgets go
 * through deferred deletion, so tests flush DeferredDelete before checking a QPointer to them.
 */
#include "alerts/desktopcompositing.h"
#include "alerts/showtishi.h"
#include "windowkit/tipplacement.h"
#include "windowkit/twips.h"
#include "fakes/fakescreen.h"
#include "support/pointerevents.h"

#include <QEnterEvent>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QTimer>

using namespace quindo;
using namespace quindo::alerts;
using namespace quindo::windowkit;
using namespace Qt::StringLiterals;

// Lets QTest data columns and QFETCH carry the Background enum.
Q_DECLARE_METATYPE(Showtishi::Background)

using tests::sendEnter;
using tests::sendLeave;

namespace {

// Every fixture's screen; right() is 1919 and bottom() 1039, which cornerPlace and the
// avoid-window test measure from.
const QRect fullHd(0, 0, 1920, 1040);

// What the tip window asked of the main window and the page.
struct Calls
{
    QStringList js;
    int stopIm = 0;
    int presence = 0;
    int showMain = 0;
    int clearPrompt = 0;
    int resetCount = 0;
    bool exiting = false;

    // The lambdas must follow the member order of Showtishi::Hooks: script statement, stopIm,
    // presence, showMain, clearPrompt, resetCount, then the exiting query. Each captures this, so
    // the Calls must outlive the window holding them.
    Showtishi::Hooks hooks()
    {
        return { [this](const QString &statement) { js.append(statement); }, [this] { ++stopIm; },
            [this] { ++presence; }, [this] { ++showMain; }, [this] { ++clearPrompt; }, [this] { ++resetCount; },
            [this] {
                // Read on every call, so a test can set exiting after the window is built and have
                // it take effect at once.
                return exiting;
            } };
    }
};

// A tip window on a fixed screen, with a cursor the test moves and the
// desktop's compositing as the test says.
struct Fixture
{
    // Declared before tip so it is built before tip copies its hooks and destroyed after it.
    Calls calls;
    QPoint cursor{ 0, 0 };
    // Like cursor, read through a lambda on every check, so it must be declared before tip and
    // outlive it.
    bool composites;
    Showtishi tip;

    explicit Fixture(bool compositing = true)
        : composites(compositing)
        , tip(calls.hooks())
    {
        // Fake screen metrics, so card placement never depends on the machine running the test.
        tip.setScreenMetrics(fakes::FakeScreen::make(fullHd));
        // Returns the current value of cursor each time, so a test moves the mouse by assigning
        // f.cursor before the next mouseWatchTick.
        tip.setCursorSource([this] { return cursor; });
        tip.setCompositingCheck([this] { return composites; });
    }
};

// Runs the fade timer's work by hand; 64 steps take a fade all the way in or out, since 63 steps
// of 4 reach 252 and the 64th clamps at 255.
void stepFade(Showtishi &tip, int steps)
{
    for (int i = 0; i < steps; ++i)
        tip.fadeStep();
}


// Selects one of the three show calls, so data-driven tests can cover every card type with one
// body.
enum class Shown { FixedText, WeChat, Waiting };

void show(Showtishi &tip, Shown which)
{
    switch (which) {
    case Shown::FixedText:
        tip.showFixedTextCard(Showtishi::Background::Call);
        break;
    case Shown::WeChat:
        tip.showWeChatCard();
        break;
    case Shown::Waiting:
        // cards() checks these values back in the count and nickname labels.
        tip.showWaitingCard(3, u"小王"_s);
        break;
    }
}

} // namespace

// Registers Shown so it can sit in a data column.
Q_DECLARE_METATYPE(Shown)

class TestTipWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void backgroundFor_data();
    void backgroundFor();
    void platformComposites_data();
    void platformComposites();

    void cards_data();
    void cards();
    void fadeInLifetimeFadeOut_data();
    void fadeInLifetimeFadeOut();
    void blinking_data();
    void blinking();
    void mouseWatch();
    void furtherTipOnlyRaisesCount();
    void clicks_data();
    void clicks();
    void closeMarkFollowsCloseArea();
    void promptTakesTheCorner();
    void cardKeepsOffTheMainWindow();
    void timersRunWithInjectedIntervals();
    void nothingActsWhileExiting();
};

// Counts of one get the generic caption while larger counts are kept; text without the exact 有N…！
// form, such as a missing number or missing '！', maps to None with an empty caption.
void TestTipWindow::backgroundFor_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Showtishi::Background>("background");
    QTest::addColumn<QString>("caption");

    QTest::newRow("current user") << u"当前用户有新消息！"_s << Showtishi::Background::Message << u"您有新消息！"_s;
    QTest::newRow("user") << u"用户有新消息！"_s << Showtishi::Background::Message << u"您有新消息！"_s;
    QTest::newRow("one message") << u"有1条新消息！"_s << Showtishi::Background::Message << u"您有新消息！"_s;
    // The card keeps the count it is given.
    QTest::newRow("three messages") << u"有3条新消息！"_s << Showtishi::Background::Message << u"有3条新消息！"_s;
    QTest::newRow("visitor") << u"有1个访客上线！"_s << Showtishi::Background::VisitorOnline << u"有新访客上线！"_s;
    QTest::newRow("twelve visitors") << u"有12个访客上线！"_s << Showtishi::Background::VisitorOnline << u"有12个访客上线！"_s;
    QTest::newRow("call") << u"有1个新电话！"_s << Showtishi::Background::Call << u"有新电话！"_s;
    QTest::newRow("two calls") << u"有2个新电话！"_s << Showtishi::Background::Call << u"有2个新电话！"_s;
    QTest::newRow("begins with 微信") << u"微信新消息"_s << Showtishi::Background::None << QString();
    QTest::newRow("near miss") << u"有1个新电话"_s << Showtishi::Background::None << QString();
    QTest::newRow("no number") << u"有个新电话！"_s << Showtishi::Background::None << QString();
    QTest::newRow("empty") << QString() << Showtishi::Background::None << QString();
}

void TestTipWindow::backgroundFor()
{
    QFETCH(QString, text);
    QFETCH(Showtishi::Background, background);
    QCOMPARE(Showtishi::backgroundFor(text), background);
    // QTEST compares directly against the current row's caption column.
    QTEST(Showtishi::captionFor(text), "caption");
}

// The compositor column only matters for xcb; every other platform answers from its name alone.
void TestTipWindow::platformComposites_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<bool>("compositor");
    QTest::addColumn<bool>("composites");

    QTest::newRow("windows") << u"windows"_s << false << true;
    QTest::newRow("wayland") << u"wayland"_s << false << true;
    QTest::newRow("wayland-egl") << u"wayland-egl"_s << false << true;
    QTest::newRow("cocoa") << u"cocoa"_s << false << true;
    QTest::newRow("x11 with a compositor") << u"xcb"_s << true << true;
    QTest::newRow("x11 without") << u"xcb"_s << false << false;
    QTest::newRow("offscreen") << u"offscreen"_s << true << false;
    QTest::newRow("minimal") << u"minimal"_s << true << false;
}

void TestTipWindow::platformComposites()
{
    QFETCH(QString, platform);
    QFETCH(bool, compositor);
    QFETCH(bool, composites);

    // Counts how often the compositor callback is asked, to check it is asked only under xcb and
    // only once.
    int asked = 0;
    QCOMPARE(alerts::platformComposites(platform,
                 [&] {
                     ++asked;
                     return compositor;
                 }),
        composites);
    QCOMPARE(asked, platform == u"xcb"_s ? 1 : 0);
    // Under the test platform the real check answers without a window system.
    QVERIFY(!desktopComposites());
}

void TestTipWindow::cards_data()
{
    QTest::addColumn<Shown>("which");
    QTest::addColumn<int>("index");
    QTest::addColumn<QSize>("sizeTwips");

    QTest::newRow("fixed text") << Shown::FixedText << int(Showtishi::FixedTextCard) << Showtishi::FixedTextCardTwips;
    QTest::newRow("wechat") << Shown::WeChat << int(Showtishi::WeChatCard) << Showtishi::WeChatCardTwips;
    QTest::newRow("waiting") << Shown::Waiting << int(Showtishi::WaitingCard) << Showtishi::WaitingCardTwips;
}

void TestTipWindow::cards()
{
    QFETCH(Shown, which);
    QFETCH(int, index);
    QFETCH(QSize, sizeTwips);

    // A waiting card is shown first even for the waiting row, so the test proves that showing the
    // same kind again also replaces the old widget.
    Fixture f;
    const fakes::FakeScreen screen(fullHd, 96.0);
    // Whatever was up before goes: each card starts the window afresh.
    f.tip.showWaitingCard(9, u"旧"_s);
    QPointer<QWidget> previous = f.tip.Picture1(Showtishi::WaitingCard);
    show(f.tip, which);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(previous.isNull());

    QCOMPARE(f.tip.aa1(), index);
    // Of the three card slots, only the card under test is visible.
    for (int card = 0; card < 3; ++card)
        QCOMPARE(f.tip.Picture1(card)->isVisible(), card == index);
    QWidget *card = f.tip.Picture1(index);
    QVERIFY(card->isWindow());
    QVERIFY(card->windowFlags().testFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint));
    // Size comes from the card's twips constant at the fake screen's 96 DPI, position from
    // cornerPlace for that size.
    QCOMPARE(card->size(), Twips::toPixels(sizeTwips, 96.0));
    QCOMPARE(card->pos(), cornerPlace(card->size(), screen));
    QVERIFY(f.tip.showfrm());
    // The default fixture composites, so the card starts transparent and the fade-in timer is
    // running.
    QCOMPARE(f.tip.opacity(), 0);
    QCOMPARE(card->windowOpacity(), 0.0);
    QVERIFY(f.tip.Timer1()->isActive());

    // The waiting card runs Timer2 and Timer4 instead of the lifetime timer Timer3; the other
    // cards do the reverse.
    const bool waiting = which == Shown::Waiting;
    QCOMPARE(f.tip.Timer3()->isActive(), !waiting);
    QCOMPARE(f.tip.Timer2()->isActive(), waiting);
    QCOMPARE(f.tip.Timer4()->isActive(), waiting);
    QCOMPARE(f.tip.waitingCardUp(), waiting);
    QCOMPARE(f.tip.bb(), waiting ? -1 : 1);
    if (waiting) {
        QCOMPARE(f.tip.Label5()->text(), u"3"_s);
        QCOMPARE(f.tip.Label4()->text(), u"QUINDO昵称：小王"_s);
        QCOMPARE(f.tip.Label2()->text(), Showtishi::WaitingText);
        // Plain text, so a nickname holding markup shows literally.
        QCOMPARE(f.tip.Label4()->textFormat(), Qt::PlainText);
    }

    // Closing unloads: the card slot empties and the fade, blink and lifetime timers stop.
    f.tip.close();
    QVERIFY(!f.tip.isLoaded());
    QVERIFY(!f.tip.Picture1(index));
    QVERIFY(!f.tip.Timer1()->isActive() && !f.tip.Timer2()->isActive() && !f.tip.Timer3()->isActive());
}

void TestTipWindow::fadeInLifetimeFadeOut_data()
{
    QTest::addColumn<bool>("composites");
    QTest::newRow("composited desktop") << true;
    QTest::newRow("plain desktop") << false;
}

void TestTipWindow::fadeInLifetimeFadeOut()
{
    QFETCH(bool, composites);

    // Both rows run the same checks, with and without compositing.
    Fixture f(composites);
    f.tip.showFixedTextCard(Showtishi::Background::Message);
    QWidget *card = f.tip.Picture1(Showtishi::FixedTextCard);
    QVERIFY(card->isVisible());

    if (composites) {
        // 4 in 255 a step: 63 steps reach 252, the 64th makes it opaque.
        stepFade(f.tip, 63);
        QCOMPARE(f.tip.opacity(), 252);
        QVERIFY(f.tip.Timer1()->isActive());
        f.tip.fadeStep();
        QCOMPARE(f.tip.opacity(), 255);
        QCOMPARE(card->windowOpacity(), 1.0);
        QVERIFY(!f.tip.Timer1()->isActive());
    } else {
        // Shown whole at once, with no fade to run.
        QCOMPARE(f.tip.opacity(), 255);
        QVERIFY(!f.tip.Timer1()->isActive());
    }

    // The lifetime timer stops and showfrm clears; only with compositing does a fade-out start,
    // otherwise the card goes at once.
    f.tip.lifetimeEnded();
    QVERIFY(!f.tip.Timer3()->isActive());
    QVERIFY(!f.tip.showfrm());
    if (composites) {
        QVERIFY(f.tip.Timer1()->isActive());
        stepFade(f.tip, 63);
        QVERIFY(card->isVisible());
        // Fading out from 255, 63 steps of 4 leave 3; the next step clamps at 0 and hides the
        // card.
        QCOMPARE(f.tip.opacity(), 3);
        f.tip.fadeStep();
    }
    QCOMPARE(f.tip.opacity(), 0);
    QVERIFY(!f.tip.Timer1()->isActive());
    // Off the screen: nothing invisible is left to catch clicks.
    QVERIFY(!card->isVisible());
    // The fade-out only takes the card off the screen; the window stays loaded.
    QVERIFY(f.tip.isLoaded());
}

void TestTipWindow::blinking_data()
{
    fadeInLifetimeFadeOut_data();
}

void TestTipWindow::blinking()
{
    QFETCH(bool, composites);

    Fixture f(composites);
    f.tip.showWaitingCard(2, u"n"_s);
    QWidget *card = f.tip.Picture1(Showtishi::WaitingCard);
    // Remembered to check that each blink brings the card back to the same spot.
    const QPoint corner = card->pos();
    stepFade(f.tip, 64);
    QCOMPARE(f.tip.opacity(), 255);

    // Two rounds show the blink cycle repeats rather than running once.
    for (int round = 0; round < 2; ++round) {
        f.tip.blinkTick(); // stays 6 s, then fades out
        QCOMPARE(f.tip.bb(), 1);
        QVERIFY(!f.tip.showfrm());
        stepFade(f.tip, 64);
        QVERIFY(!card->isVisible());

        f.tip.blinkTick(); // and comes back after another 6 s
        QCOMPARE(f.tip.bb(), -1);
        QVERIFY(f.tip.showfrm());
        QVERIFY(card->isVisible());
        QCOMPARE(card->pos(), corner);
        stepFade(f.tip, 64);
        QCOMPARE(f.tip.opacity(), 255);
    }
    // The blink timer keeps running after any number of rounds.
    QVERIFY(f.tip.Timer2()->isActive());
}

void TestTipWindow::mouseWatch()
{
    Fixture f;
    f.tip.showWaitingCard(2, u"n"_s);
    QWidget *card = f.tip.Picture1(Showtishi::WaitingCard);
    // 10 steps in reach 40; the blink tick then starts a fade-out and 5 steps take it down to 20,
    // so the mouse arrives mid-fade.
    stepFade(f.tip, 10);
    f.tip.blinkTick(); // fading out when the mouse arrives
    stepFade(f.tip, 5);

    // Hovering restores full opacity at once and stops both the fade and the blink timer.
    f.cursor = card->geometry().center();
    f.tip.mouseWatchTick();
    QCOMPARE(f.tip.hover(), Showtishi::Hover::Over);
    QCOMPARE(f.tip.opacity(), 255);
    QCOMPARE(card->windowOpacity(), 1.0);
    QVERIFY(!f.tip.Timer1()->isActive());
    QVERIFY(!f.tip.Timer2()->isActive());
    QVERIFY(f.tip.waitingCardUp()); // the watch goes on

    // The card's edge is not inside.
    f.cursor = card->geometry().topLeft();
    f.tip.mouseWatchTick();
    QCOMPARE(f.tip.hover(), Showtishi::Hover::Left);
    // Leaving restarts the blink timer with the card still showing.
    QCOMPARE(f.tip.bb(), -1);
    QVERIFY(f.tip.Timer2()->isActive());
    QVERIFY(card->isVisible());

    // Leaving again changes nothing; the next blink fades it out.
    f.tip.mouseWatchTick();
    QCOMPARE(f.tip.hover(), Showtishi::Hover::Left);
    f.tip.blinkTick();
    QVERIFY(!f.tip.showfrm());
    stepFade(f.tip, 64);
    QVERIFY(!card->isVisible());

    // A card off the screen cannot be under the mouse.
    f.cursor = card->geometry().center();
    f.tip.mouseWatchTick();
    QCOMPARE(f.tip.hover(), Showtishi::Hover::Left);
}

void TestTipWindow::furtherTipOnlyRaisesCount()
{
    Fixture f;
    f.tip.showWaitingCard(1, u"n"_s);
    QWidget *card = f.tip.Picture1(Showtishi::WaitingCard);
    QVERIFY(f.tip.waitingCardUp());
    // Repeated calls only update the count label; the last count wins and the card widget is the
    // same one.
    f.tip.setCount(2);
    f.tip.setCount(3);
    QCOMPARE(f.tip.Label5()->text(), u"3"_s);
    QCOMPARE(f.tip.Picture1(Showtishi::WaitingCard), card);
    // Blinking goes on until the mouse rests on the card.
    QVERIFY(f.tip.blinking());
    // The watch alone keeps it up while the mouse rests on it.
    f.cursor = card->geometry().center();
    f.tip.mouseWatchTick();
    QVERIFY(!f.tip.blinking());
    QVERIFY(f.tip.waitingCardUp());
}

enum class Target { Card, Label2, Label4, Label5, Label6, Image3, Label8, Label7, Label11 };
Q_DECLARE_METATYPE(Target)

void TestTipWindow::clicks_data()
{
    QTest::addColumn<Shown>("which");
    QTest::addColumn<Target>("target");
    QTest::addColumn<bool>("attends"); // clears the prompt, stops the flashing, puts the presence back
    QTest::addColumn<bool>("showsMain");
    QTest::addColumn<bool>("resetsCount");

    // The card body and the waiting line attend to the tip; the nickname and count only bring up
    // the main window; the close area and its mark reset the count; the fixed-text and WeChat
    // close labels and the WeChat text only unload.
    QTest::newRow("waiting card") << Shown::Waiting << Target::Card << true << true << false;
    QTest::newRow("waiting line") << Shown::Waiting << Target::Label2 << true << true << false;
    QTest::newRow("nickname") << Shown::Waiting << Target::Label4 << false << true << false;
    QTest::newRow("count") << Shown::Waiting << Target::Label5 << false << true << false;
    QTest::newRow("close area") << Shown::Waiting << Target::Label6 << false << false << true;
    QTest::newRow("close mark") << Shown::Waiting << Target::Image3 << false << false << true;
    QTest::newRow("fixed-text card") << Shown::FixedText << Target::Card << true << true << false;
    QTest::newRow("fixed-text close") << Shown::FixedText << Target::Label8 << false << false << false;
    QTest::newRow("wechat card") << Shown::WeChat << Target::Card << true << true << false;
    QTest::newRow("wechat close") << Shown::WeChat << Target::Label7 << false << false << false;
    QTest::newRow("wechat text") << Shown::WeChat << Target::Label11 << false << false << false;
}

void TestTipWindow::clicks()
{
    QFETCH(Shown, which);
    QFETCH(Target, target);
    QFETCH(bool, attends);
    QFETCH(bool, showsMain);
    QFETCH(bool, resetsCount);

    // Without compositing the card is shown whole at once, so the click target is visible without
    // any fade steps.
    Fixture f(false);
    show(f.tip, which);
    QWidget *clicked = nullptr;
    switch (target) {
    case Target::Card:
        clicked = f.tip.Picture1(f.tip.aa1());
        break;
    case Target::Label2:
        clicked = f.tip.Label2();
        break;
    case Target::Label4:
        clicked = f.tip.Label4();
        break;
    case Target::Label5:
        clicked = f.tip.Label5();
        break;
    case Target::Label6:
        clicked = f.tip.Label6();
        break;
    case Target::Image3:
        // The pointer enters the close area first, as it would on its way to the mark inside it.
        sendEnter(f.tip.Label6());
        clicked = f.tip.Image3();
        break;
    case Target::Label8:
        clicked = f.tip.Label8();
        break;
    case Target::Label7:
        clicked = f.tip.Label7();
        break;
    case Target::Label11:
        clicked = f.tip.Label11();
        break;
    }
    QVERIFY(clicked && clicked->isVisible());
    // Guarded, to check after deferred deletion that the clicked card's widget is gone.
    QPointer<QWidget> card = f.tip.Picture1(f.tip.aa1());

    // (2, 2) lies inside every clicked widget.
    QTest::mouseClick(clicked, Qt::LeftButton, {}, QPoint(2, 2));

    // Whatever the target, a click plays ClearSound once, unloads the window and stops Timer2 and
    // Timer4; only the hook counts differ by row.
    QCOMPARE(f.calls.clearPrompt, attends ? 1 : 0);
    QCOMPARE(f.calls.stopIm, attends ? 1 : 0);
    QCOMPARE(f.calls.presence, attends ? 1 : 0);
    QCOMPARE(f.calls.showMain, showsMain ? 1 : 0);
    QCOMPARE(f.calls.resetCount, resetsCount ? 1 : 0);
    QCOMPARE(f.calls.js, QStringList{ Showtishi::ClearSound });
    QVERIFY(!f.tip.isLoaded());
    QVERIFY(!f.tip.Timer4()->isActive());
    QVERIFY(!f.tip.Timer2()->isActive());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(card.isNull());
}

void TestTipWindow::closeMarkFollowsCloseArea()
{
    Fixture f(false);
    f.tip.showWaitingCard(1, u"n"_s);
    // The mark is always in sight, and lit while the pointer is over the area.
    QVERIFY(f.tip.Image3()->isVisible());
    // autoFillBackground stands for the lit state of the mark.
    QVERIFY(!f.tip.Image3()->autoFillBackground());
    sendEnter(f.tip.Label6());
    QVERIFY(f.tip.Image3()->isVisible());
    QVERIFY(f.tip.Image3()->autoFillBackground());
    // The mark lies in the close area: the mouse reaches it without leaving the area.
    QCOMPARE(f.tip.Image3()->parentWidget(), f.tip.Label6());
    sendLeave(f.tip.Label6());
    QVERIFY(f.tip.Image3()->isVisible());
    QVERIFY(!f.tip.Image3()->autoFillBackground());
}

void TestTipWindow::cardKeepsOffTheMainWindow()
{
    Fixture f(false);
    f.tip.showFixedTextCard(Showtishi::Background::Message);
    // Where the card sits with no window to avoid.
    const QRect corner = f.tip.Picture1(0)->geometry();
    f.tip.close();

    // A main window standing in the lower right corner.
    QWidget window;
    // Window at (1419, 639), 480 by 380, so it reaches into the corner where the card would go.
    window.setGeometry(fullHd.right() - 500, fullHd.bottom() - 400, 480, 380);
    window.show();
    f.tip.setAvoidWindow(&window);
    f.tip.showFixedTextCard(Showtishi::Background::Message);
    const QRect card = f.tip.Picture1(0)->geometry();
    // The card moves up above the window, keeping its size and right edge.
    QVERIFY(!card.intersects(window.frameGeometry()));
    QCOMPARE(card.size(), corner.size());
    QCOMPARE(card.right(), corner.right());
    QVERIFY(card.bottom() < window.frameGeometry().top());

    // A window away from the corner leaves the card there.
    f.tip.close();
    // At (100, 100) the window is nowhere near the corner, so the card goes back to the same
    // geometry as before.
    window.move(100, 100);
    f.tip.showFixedTextCard(Showtishi::Background::Message);
    QCOMPARE(f.tip.Picture1(0)->geometry(), corner);
}

void TestTipWindow::promptTakesTheCorner()
{
    Fixture f;
    f.tip.showWaitingCard(1, u"n"_s);
    QWidget *card = f.tip.Picture1(Showtishi::WaitingCard);
    stepFade(f.tip, 64);

    // Hiding for the prompt hides the card, but the blink ticks that follow keep running on it
    // unseen.
    f.tip.hideCardsForPrompt();
    QVERIFY(!card->isVisible());
    // The blink goes on unseen while the prompt has the corner.
    f.tip.blinkTick();
    stepFade(f.tip, 64);
    f.tip.blinkTick();
    QVERIFY(!card->isVisible());

    // Bringing the cards back shows the card and starts a fade-in.
    f.tip.showCardsAfterPrompt();
    QVERIFY(card->isVisible());
    QVERIFY(f.tip.showfrm());
    QVERIFY(f.tip.Timer1()->isActive());

    // A card shown while the prompt is up waits for it, then comes in its lifetime.
    f.tip.hideCardsForPrompt();
    // A card shown while the prompt holds the corner stays hidden until the prompt lets go.
    f.tip.showWeChatCard();
    QWidget *weChat = f.tip.Picture1(Showtishi::WeChatCard);
    QVERIFY(!weChat->isVisible());
    f.tip.showCardsAfterPrompt();
    QVERIFY(weChat->isVisible());
    QVERIFY(!f.tip.promptHasCorner());

    // After its lifetime it stays away.
    f.tip.showFixedTextCard(Showtishi::Background::Message);
    QWidget *fixed = f.tip.Picture1(Showtishi::FixedTextCard);
    f.tip.hideCardsForPrompt();
    f.tip.lifetimeEnded();
    stepFade(f.tip, 64);
    f.tip.showCardsAfterPrompt();
    QVERIFY(!fixed->isVisible());
}

void TestTipWindow::timersRunWithInjectedIntervals()
{
    Fixture f;
    // Short intervals let the real timers finish well within the QTRY macros' polling time.
    f.tip.setIntervals({ 1, 5, 5, 1 });
    f.tip.showFixedTextCard(Showtishi::Background::VisitorOnline);
    QWidget *card = f.tip.Picture1(Showtishi::FixedTextCard);
    // Fades in, lives, fades out and leaves the screen on its own timers.
    QTRY_VERIFY(!f.tip.showfrm());
    QTRY_VERIFY(!card->isVisible());
    QCOMPARE(f.tip.opacity(), 0);

    f.tip.showWaitingCard(1, u"n"_s);
    card = f.tip.Picture1(Showtishi::WaitingCard);
    // With the cursor over the waiting card, the real watch timer sees the hover, the card reaches
    // full opacity and blinking stops.
    f.cursor = card->geometry().center();
    QTRY_COMPARE(f.tip.hover(), Showtishi::Hover::Over);
    QTRY_COMPARE(f.tip.opacity(), 255);
    QVERIFY(!f.tip.blinking());
}

void TestTipWindow::nothingActsWhileExiting()
{
    Fixture f;
    f.tip.showWaitingCard(1, u"n"_s);
    QWidget *card = f.tip.Picture1(Showtishi::WaitingCard);
    // From here the exiting hook answers true, and every tick, show and click after it is ignored.
    f.calls.exiting = true;

    f.tip.blinkTick();
    stepFade(f.tip, 64);
    f.tip.lifetimeEnded();
    f.cursor = card->geometry().center();
    f.tip.mouseWatchTick();
    // State stays as the show left it: opacity still 0 and no hover recorded despite the cursor
    // over the card.
    QCOMPARE(f.tip.bb(), -1);
    QVERIFY(f.tip.showfrm());
    QCOMPARE(f.tip.opacity(), 0);
    QCOMPARE(f.tip.hover(), Showtishi::Hover::None);

    // A new show does not replace the waiting card, and a click neither unloads nor calls any
    // hook.
    f.tip.showFixedTextCard(Showtishi::Background::Call);
    QCOMPARE(f.tip.aa1(), int(Showtishi::WaitingCard));
    QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(2, 2));
    QVERIFY(f.tip.isLoaded());
    QVERIFY(f.calls.js.isEmpty());
    QCOMPARE(f.calls.showMain, 0);
}

// Builds the application the widgets need; the moc include is required because the test class is
// declared in this file.
QTEST_MAIN(TestTipWindow)
#include "tst_tipwindow.moc"
