/*
 * Checks the popup and placement code: twip-to-pixel conversion, tray-corner placement of tip
 * cards, and the two popup kinds, Tanchu (messages and yes/no questions) and ConfirmPopup
 * (questions that hand a call-back string to a runner). Pure placement functions are checked
 * against a FakeScreen directly, then the same numbers are checked again on real widgets that get
 * the fake through setScreenMetrics. Clicks and keys go through QTest, so each popup runs its own
 * answer path. A ScriptedWaiter replaces the event loop of a synchronous wait. The clearing
 * countdown borrows a Tanchu and is stepped by hand through tick().
 */
#include "upkeep/clearingcountdown.h"
#include "alerts/confirmpopup.h"
#include "windowkit/elidedlabel.h"
#include "windowkit/screenmetrics.h"
#include "alerts/tanchu.h"
#include "windowkit/tipplacement.h"
#include "windowkit/twips.h"
#include "core/waiter.h"
#include "fakes/fakescreen.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QDialog>
#include <QApplication>
#include <QTest>

#include <memory>
#include <optional>

using namespace quindo;
using namespace quindo::alerts;
using namespace quindo::windowkit;
using namespace Qt::StringLiterals;

using OptionalPoint = std::optional<QPoint>;
// QTest data columns only take registered metatypes, so the optional point used for "no placement"
// rows and the popup kind both need declaring here.
Q_DECLARE_METATYPE(OptionalPoint)
Q_DECLARE_METATYPE(ConfirmPopup::Kind)

namespace {

// Widgets take their metrics as a shared pointer through setScreenMetrics, while the static
// placement functions are handed a FakeScreen value directly.
std::shared_ptr<const ScreenMetrics> screen(const QRect &available, qreal dpi)
{
    return fakes::FakeScreen::make(available, dpi);
}

// Stands in for the event loop of a synchronous page call: what the agent
// does meanwhile runs in `duringWait`.
class ScriptedWaiter final : public core::Waiter
{
public:
    // Runs once, inside waitUntil, before the result is read; leaving it empty simulates nobody
    // answering.
    std::function<void()> duringWait;
    int timeoutMs = 0;

    // Returns done() after a single pass, so waitForAnswer only sees an answer that duringWait
    // produced; the timeout is only recorded and checked by the test, never waited out.
    bool waitUntil(const std::function<bool()> &done, int timeout) override
    {
        timeoutMs = timeout;
        if (duringWait)
            duringWait();
        return done();
    }
};

// Counts how often a widget is hidden: becoming a window of its own hides it.
class HideCount final : public QObject
{
public:
    int count = 0;
    // Returns false so the Hide event still reaches the widget; only the count is taken.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Hide)
            ++count;
        return false;
    }
};

// Title means a click on the caption label (Label3), which only some popup kinds treat as closing.
enum class Action { First, Second, Title, Escape, Close };

// Gives every answer test the same five ways of ending a popup, so one data table can cover
// buttons, keys and window closing.
void perform(PopupFrame &popup, QPushButton *first, QPushButton *second, QLabel *title, Action action)
{
    switch (action) {
    case Action::First:
        QTest::mouseClick(first, Qt::LeftButton);
        break;
    case Action::Second:
        QTest::mouseClick(second, Qt::LeftButton);
        break;
    case Action::Title:
        QTest::mouseClick(title, Qt::LeftButton);
        break;
    case Action::Escape:
        QTest::keyClick(&popup, Qt::Key_Escape);
        break;
    // Calls close() directly, the way the window manager's close button would, not through any
    // button.
    case Action::Close:
        popup.close();
        break;
    }
}

// A 1920-wide, 1040-high available area at the origin, shared by most placement rows.
const QRect fullHd(0, 0, 1920, 1040);

} // namespace

// Kept outside the anonymous namespace because the macro has to be used at global scope.
Q_DECLARE_METATYPE(Action)

class TestPopups : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void twips_data();
    void twips();

    void cornerPlace_data();
    void cornerPlace();
    void tipPlaceMakesAToolWindowOnce();

    void popupSizes_data();
    void popupSizes();

    void tanchuAnswers_data();
    void tanchuAnswers();
    void tanchuShowsTextPlainAndStartsFromDesign();
    void tanchuPlacement_data();
    void tanchuPlacement();
    void tanchuReplacedQuestionGetsNo();
    void tanchuSynchronousWait();

    void confirmAnswers_data();
    void confirmAnswers();
    void confirmPlacement_data();
    void confirmPlacement();
    void confirmFollowsReference();

    void enterMeansTheFirstButtonEachTime();
    void longMessageEndsInEllipsis();
    void ordinarySentenceShowsWhole();
    void destructiveQuestionDefaultsToClose();
    void newPopupStaysClearOfAQuestion();
    void messageOverAModalDialogTakesTheKeys();
    void clearingCountdownSteps();
    void clearingCountdownStopsWhenClosed();
    void clearingCountdownRunsOnItsTimer();
    void clearingCountdownListensToItsOwnShowing();
    void clearingCountdownPlace();

};

// Rows follow pixels = twips × dpi / 1440, rounded to the nearest pixel: 3900 × 96 / 1440 = 260,
// 3900 × 120 / 1440 = 325.
void TestPopups::twips_data()
{
    QTest::addColumn<qreal>("dpi");
    QTest::addColumn<int>("twips");
    QTest::addColumn<int>("pixels");

    QTest::newRow("popup width at 96") << 96.0 << 3900 << 260;
    QTest::newRow("popup width at 120") << 120.0 << 3900 << 325;
    QTest::newRow("popup width at 144") << 144.0 << 3900 << 390;
    QTest::newRow("popup width at 192") << 192.0 << 3900 << 520;
    QTest::newRow("one pixel at 96") << 96.0 << 15 << 1;
    QTest::newRow("inch at 144") << 144.0 << 1440 << 144;
    QTest::newRow("negative at 96") << 96.0 << -1500 << -100;
    // A dpi of zero falls back to 96, so the popup width still comes out as 260 rather than zero
    // or a division error.
    QTest::newRow("no usable dpi counts as 96") << 0.0 << 3900 << 260;
}

// Checks both directions, so each row must also round-trip: 260 px at 96 dpi gives back 3900
// twips, and 1 px gives back 15.
void TestPopups::twips()
{
    QFETCH(qreal, dpi);
    QFETCH(int, twips);
    QFETCH(int, pixels);

    QCOMPARE(Twips::toPixels(twips, dpi), pixels);
    QCOMPARE(Twips::fromPixels(pixels, dpi), twips);
}

void TestPopups::cornerPlace_data()
{
    QTest::addColumn<QRect>("available");
    QTest::addColumn<qreal>("dpi");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("offsetTwips");
    QTest::addColumn<QPoint>("expected");
    QTest::addColumn<QRect>("trayIcon");

    // Margins: 120 twips right, 530 twips bottom (8 and 35 pixels at 96).
    QTest::newRow("96, taskbar below") << fullHd << 96.0 << QSize(260, 120) << 0 << QPoint(1652, 885) << QRect();
    QTest::newRow("96, taskbar above") << QRect(0, 40, 1920, 1040) << 96.0 << QSize(260, 120) << 0 << QPoint(1652, 925) << QRect();
    // At 120 dpi the right margin is 120 × 120 / 1440 = 10 and the bottom margin 530 × 120 / 1440
    // ≈ 44, so x = 1920 − 325 − 10 = 1585 and y = 1040 − 150 − 44 = 846.
    QTest::newRow("120") << fullHd << 120.0 << QSize(325, 150) << 0 << QPoint(1585, 846) << QRect();
    QTest::newRow("144, 4k") << QRect(0, 0, 3840, 2080) << 144.0 << QSize(390, 180) << 0 << QPoint(3438, 1847) << QRect();
    QTest::newRow("192") << QRect(0, 0, 2560, 1400) << 192.0 << QSize(520, 240) << 0 << QPoint(2024, 1089) << QRect();
    QTest::newRow("screen right of primary")
        << QRect(1920, 0, 1280, 984) << 96.0 << QSize(260, 120) << 0 << QPoint(2932, 829) << QRect();
    QTest::newRow("screen left of primary")
        << QRect(-1280, 0, 1280, 1024) << 96.0 << QSize(260, 120) << 0 << QPoint(-268, 869) << QRect();
    // The offset is added to y: 300 twips is 20 px at 96, so 885 + 20 = 905.
    QTest::newRow("offset down") << fullHd << 96.0 << QSize(260, 120) << 300 << QPoint(1652, 905) << QRect();
    // A negative offset is not clamped: −20000 twips is about −1333 px, and 885 − 1333 = −448 puts
    // the card above the screen.
    QTest::newRow("offset out of sight, as asked") << fullHd << 96.0 << QSize(260, 120) << -20000 << QPoint(1652, -448) << QRect();
    // x = 400 − 260 − 8 = 132 still fits, but y = 200 − 120 − 35 = 45 lies above the area's top of
    // 50, so y is clamped to 50.
    QTest::newRow("room for the card but not its margins")
        << QRect(100, 50, 300, 150) << 96.0 << QSize(260, 120) << 0 << QPoint(132, 50) << QRect();
    // When the card is larger than the area in both directions it is pinned to the area's top-left
    // corner.
    QTest::newRow("screen smaller than the card")
        << QRect(0, 0, 200, 100) << 96.0 << QSize(260, 120) << 0 << QPoint(0, 0) << QRect();
    // Only x is clamped to the left edge at 10; y still takes the normal bottom margin: 1000 − 120
    // − 35 = 845.
    QTest::newRow("screen narrower than the card")
        << QRect(10, 0, 200, 1000) << 96.0 << QSize(260, 120) << 0 << QPoint(10, 845) << QRect();
    // The tray at the top right (a panel above the available area): the
    // card stands right below it, at the right edge.
    QTest::newRow("tray top right") << QRect(0, 24, 1280, 776) << 96.0 << QSize(260, 120) << 0 << QPoint(1012, 32)
                                    << QRect(1257, 1, 22, 22);
    // With the tray icon at the top left the card goes to the left edge, x = 8, at the same y = 32
    // as the top-right case.
    QTest::newRow("tray top left") << QRect(0, 24, 1280, 776) << 96.0 << QSize(260, 120) << 0 << QPoint(8, 32)
                                   << QRect(2, 1, 22, 22);
    // A tray icon below the available area gives the same place as having no tray icon.
    QTest::newRow("tray bottom right") << fullHd << 96.0 << QSize(260, 120) << 0 << QPoint(1652, 885)
                                       << QRect(1890, 1045, 22, 22);
    // A tray icon outside this screen is ignored and the usual bottom-right place is kept.
    QTest::newRow("tray on another screen") << fullHd << 96.0 << QSize(260, 120) << 0 << QPoint(1652, 885)
                                            << QRect(5000, 5, 22, 22);
    QTest::newRow("smaller screen at 192") << QRect(0, 0, 400, 200) << 192.0 << QSize(520, 240) << 0 << QPoint(0, 0) << QRect();
}

// The same expected point must come from the pure cornerPlace and from TipCorner moving a real
// widget; TipCorner must not resize the card.
void TestPopups::cornerPlace()
{
    QFETCH(QRect, available);
    QFETCH(qreal, dpi);
    QFETCH(QSize, size);
    QFETCH(int, offsetTwips);
    QFETCH(QPoint, expected);

    QFETCH(QRect, trayIcon);
    fakes::FakeScreen fake(available, dpi);
    fake.trayIcon = trayIcon;
    // An empty trayIcon rect stands for "no tray icon known".
    QCOMPARE(windowkit::cornerPlace(size, fake, offsetTwips), expected);

    QWidget card;
    card.resize(size);
    TipCorner(&card, fake, offsetTwips);
    QCOMPARE(card.pos(), expected);
    QCOMPARE(card.size(), size);
}

// TipPlace is called twice on a child widget; it must turn the card into a tool window only once,
// keep its parent so it still goes with its form, leave it visible, and hide the other card passed
// in.
void TestPopups::tipPlaceMakesAToolWindowOnce()
{
    const fakes::FakeScreen fake(fullHd, 96.0);
    QWidget form;
    auto *card = new QWidget(&form);
    card->resize(260, 120);
    QWidget otherCard;
    otherCard.setWindowOpacity(1.0);
    form.show();
    QVERIFY(card->isVisible());
    HideCount remade;
    card->installEventFilter(&remade);

    // The third argument is another card; after this call its opacity is 0.
    TipPlace(card, fake, &otherCard);
    const QPoint first = card->pos();
    // The second call must neither hide the card again nor move it.
    TipPlace(card, fake);

    // Turning a child into a window hides it once; a second hide would mean the card was made into
    // a window a second time.
    QCOMPARE(remade.count, 1);
    QVERIFY(card->isWindow());
    QCOMPARE(card->parentWidget(), &form); // still goes with its form
    QVERIFY(card->windowFlags().testFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint));
    QVERIFY(card->isVisible());
    QCOMPARE(first, QPoint(1652, 885));
    QCOMPARE(card->pos(), first);
    QCOMPARE(otherCard.windowOpacity(), 0.0);
}

// Popup size and first-button geometry come from twips at each dpi, rounded to nearest: at 120 dpi
// 915 twips is 76.25 → 76 and 321 is 26.75 → 27.
void TestPopups::popupSizes_data()
{
    QTest::addColumn<qreal>("dpi");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QRect>("firstButton");

    // 3900 x 1800 twips; first button at (600, 1320), 915 x 321.
    QTest::newRow("96") << 96.0 << QSize(260, 120) << QRect(40, 88, 61, 21);
    QTest::newRow("120") << 120.0 << QSize(325, 150) << QRect(50, 110, 76, 27);
    // At 144 dpi 915 × 144 / 1440 = 91.5, which rounds up to 92.
    QTest::newRow("144") << 144.0 << QSize(390, 180) << QRect(60, 132, 92, 32);
    QTest::newRow("192") << 192.0 << QSize(520, 240) << QRect(80, 176, 122, 43);
}

// Tanchu and ConfirmPopup must lay out identically, since both take their size and button
// placement from the same design.
void TestPopups::popupSizes()
{
    QFETCH(qreal, dpi);
    QFETCH(QSize, size);
    QFETCH(QRect, firstButton);

    Tanchu tanchu;
    ConfirmPopup confirm(ConfirmPopup::Kind::Tanchuqueren, nullptr, {});
    tanchu.setScreenMetrics(screen(fullHd, dpi));
    confirm.setScreenMetrics(screen(fullHd, dpi));
    // Metrics are set before showing, because size and layout are worked out when the popup is
    // shown.
    tanchu.showMessage(u"m"_s, PopupFrame::Modality::Modeless);
    confirm.ask(u"m"_s, u"f()"_s);

    QCOMPARE(tanchu.size(), size);
    QCOMPARE(confirm.size(), size);
    QCOMPARE(tanchu.Command1()->geometry(), firstButton);
    QCOMPARE(confirm.Command1()->geometry(), firstButton);
}

void TestPopups::tanchuAnswers_data()
{
    QTest::addColumn<Action>("action");
    QTest::addColumn<bool>("confirmed");

    QTest::newRow("确定") << Action::First << true;
    QTest::newRow("关闭") << Action::Second << false;
    QTest::newRow("escape") << Action::Escape << false;
    QTest::newRow("window closed") << Action::Close << false;
}

// Each way of ending a question must hide the popup, clear isAsking, set xuanze, call the
// call-back once and emit answered once, all with the same answer.
void TestPopups::tanchuAnswers()
{
    QFETCH(Action, action);
    QFETCH(bool, confirmed);

    QWidget owner;
    Tanchu popup(&owner);
    // A "1" left over by a caller must not decide this question.
    popup.setXuanze(confirmed ? u"0"_s : u"1"_s);
    // The spy has to be attached before ask(), or the single answered emission would be missed.
    QSignalSpy answered(&popup, &Tanchu::answered);
    std::optional<bool> callback;
    popup.ask(u"您确定要清空历史记录吗?"_s, [&](bool yes) { callback = yes; });
    QVERIFY(popup.isVisible());
    QCOMPARE(popup.windowModality(), Qt::ApplicationModal);
    QVERIFY(popup.isAsking());

    // Escape and close() must count as "no" just as the second button does.
    perform(popup, popup.Command1(), popup.Command2(), popup.Label3(), action);

    QVERIFY(!popup.isVisible());
    QVERIFY(!popup.isAsking());
    // xuanze was preset to the opposite answer, so this passes only if the popup wrote the new
    // choice itself.
    QCOMPARE(popup.xuanze(), confirmed ? u"1"_s : u"0"_s);
    QCOMPARE(callback, std::optional<bool>(confirmed));
    QCOMPARE(answered.count(), 1);
    QCOMPARE(answered.at(0).at(0).toBool(), confirmed);
    // The choice outlives the popup until the caller puts it back.
    QCOMPARE(popup.xuanze(), confirmed ? u"1"_s : u"0"_s);
}

// A new Tanchu shows the designed texts with the note label hidden; a caller's button rename lasts
// one showing, and message text is shown literally.
void TestPopups::tanchuShowsTextPlainAndStartsFromDesign()
{
    Tanchu popup;
    QCOMPARE(popup.Label3()->text(), u"提示"_s);
    QCOMPARE(popup.Command1()->text(), u"确定"_s);
    QCOMPARE(popup.Command2()->text(), u"关闭"_s);
    QVERIFY(popup.Label4()->isHidden());
    QVERIFY(popup.windowFlags().testFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint));

    // A caller renames the buttons for one showing only.
    popup.Command1()->setText(u"开始"_s);
    // Markup and a CRLF pair, to check that the label neither renders HTML nor keeps the carriage
    // return.
    const QString markup = u"<b>软件报错</b>\r\n<img src=x onerror=alert(1)>"_s;
    popup.ask(markup, {});
    QCOMPARE(popup.Command1()->text(), u"开始"_s);
    // With PlainText format the tags are shown as written; only the "\r\n" becomes "\n".
    QCOMPARE(popup.Label1()->textFormat(), Qt::PlainText);
    QCOMPARE(popup.Label1()->text(), u"<b>软件报错</b>\n<img src=x onerror=alert(1)>"_s);
    QTest::mouseClick(popup.Command2(), Qt::LeftButton);

    popup.showMessage(u"next"_s, PopupFrame::Modality::Modeless);
    QCOMPARE(popup.windowModality(), Qt::NonModal);
    QCOMPARE(popup.Command1()->text(), u"确定"_s);
    QVERIFY(popup.Command1()->isVisibleTo(&popup));
}

// Tanchu::placeBeside centres the popup over its owner's frame and then clamps it into the
// available area.
void TestPopups::tanchuPlacement_data()
{
    QTest::addColumn<QRect>("ownerFrame");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<qreal>("dpi");
    QTest::addColumn<QPoint>("expected");

    // Centred over the owner.
    QTest::newRow("96") << QRect(100, 100, 1000, 700) << fullHd << 96.0 << QPoint(470, 390);
    // At 144 dpi the popup is 390×180: x = 100 + 750 − 195 = 655, y = 100 + 500 − 90 = 510.
    QTest::newRow("144") << QRect(100, 100, 1500, 1000) << fullHd << 144.0 << QPoint(655, 510);
    // The centre would be (2170, 1240); clamping to 1920 − 260 and 1040 − 120 gives (1660, 920),
    // with no margin kept.
    QTest::newRow("owner at the right edge") << QRect(1800, 950, 1000, 700) << fullHd << 96.0 << QPoint(1660, 920);
    // An area smaller than the popup pins it to the area's top-left.
    QTest::newRow("screen smaller than the popup")
        << QRect(0, 0, 300, 200) << QRect(0, 0, 200, 100) << 96.0 << QPoint(0, 0);
}

void TestPopups::tanchuPlacement()
{
    QFETCH(QRect, ownerFrame);
    QFETCH(QRect, available);
    QFETCH(qreal, dpi);
    QFETCH(QPoint, expected);

    // The size is taken from PopupFrame::SizeTwips, so the rows follow the design size at each
    // dpi.
    const QSize size = Twips::toPixels(PopupFrame::SizeTwips, dpi);
    QCOMPARE(Tanchu::placeBeside(ownerFrame, size, fakes::FakeScreen(available, dpi)), expected);

    QWidget owner;
    owner.setGeometry(ownerFrame);
    Tanchu popup(&owner);
    popup.setScreenMetrics(screen(available, dpi));
    popup.showMessage(u"m"_s);
    QCOMPARE(popup.pos(), expected);
}

// Asking again while a question is open answers the first one "no" at once; the later click only
// reaches the second call-back.
void TestPopups::tanchuReplacedQuestionGetsNo()
{
    Tanchu popup;
    std::optional<bool> first;
    std::optional<bool> second;
    popup.ask(u"one"_s, [&](bool yes) { first = yes; });
    // The first call-back must have been called with false here, before anyone clicks.
    popup.ask(u"two"_s, [&](bool yes) { second = yes; });
    QCOMPARE(first, std::optional<bool>(false));
    QVERIFY(!second);

    QTest::mouseClick(popup.Command1(), Qt::LeftButton);
    QCOMPARE(second, std::optional<bool>(true));
    QCOMPARE(first, std::optional<bool>(false));
}

// waitForAnswer returns true or false for a click and nullopt when the waiter gives up or the
// popup is destroyed during the wait.
void TestPopups::tanchuSynchronousWait()
{
    auto popup = std::make_unique<Tanchu>();
    ScriptedWaiter waiter;

    popup->showMessage(u"m"_s);
    waiter.duringWait = [&] {
        QTest::mouseClick(popup->Command1(), Qt::LeftButton);
    };
    // The click happens inside the wait, the way it would during a running event loop.
    QCOMPARE(popup->waitForAnswer(waiter, 5000), std::optional<bool>(true));
    QCOMPARE(waiter.timeoutMs, 5000);

    popup->showMessage(u"m"_s);
    waiter.duringWait = [&] {
        QTest::mouseClick(popup->Command2(), Qt::LeftButton);
    };
    QCOMPARE(popup->waitForAnswer(waiter, 5000), std::optional<bool>(false));

    // Nobody answers in time: the popup stays, the caller goes on.
    popup->showMessage(u"m"_s);
    waiter.duringWait = {};
    // Without an answer the popup is left open and still asking, so it can be answered later.
    QCOMPARE(popup->waitForAnswer(waiter, 5000), std::nullopt);
    QVERIFY(popup->isVisible());
    QVERIFY(popup->isAsking());

    // The popup goes away while the caller waits.
    waiter.duringWait = [&] {
        // Destroying the popup inside the wait checks that waitForAnswer copes with its own object
        // going away and returns nullopt.
        popup.reset();
    };
    QPointer<Tanchu> watched(popup.get());
    // Called through the QPointer, because the unique_ptr is null once duringWait has run.
    QCOMPARE(watched->waitForAnswer(waiter, 5000), std::nullopt);
    QVERIFY(watched.isNull());
}

// The two kinds differ only in button texts and in the title: a click on it closes the Qitaqueren
// popup but not the Tanchuqueren one.
void TestPopups::confirmAnswers_data()
{
    QTest::addColumn<ConfirmPopup::Kind>("kind");
    QTest::addColumn<QString>("callback");
    QTest::addColumn<Action>("action");
    QTest::addColumn<QStringList>("ran");
    QTest::addColumn<bool>("staysOpen");

    const auto workbench = ConfirmPopup::Kind::Tanchuqueren;
    const auto secondary = ConfirmPopup::Kind::Qitaqueren;
    const QString script = u"shanchu('7')"_s;
    const QStringList ranScript{ script };

    QTest::newRow("确定 runs the call-back") << workbench << script << Action::First << ranScript << false;
    QTest::newRow("确定 without call-back stays") << workbench << QString() << Action::First << QStringList() << true;
    QTest::newRow("关闭") << workbench << script << Action::Second << QStringList() << false;
    // A click on the workbench popup's title neither runs the script nor closes the popup.
    QTest::newRow("title of the workbench's popup") << workbench << script << Action::Title << QStringList() << true;
    QTest::newRow("escape") << workbench << script << Action::Escape << QStringList() << false;
    QTest::newRow("是 runs the call-back") << secondary << script << Action::First << ranScript << false;
    QTest::newRow("是 without call-back stays") << secondary << QString() << Action::First << QStringList() << true;
    QTest::newRow("否") << secondary << script << Action::Second << QStringList() << false;
    // The secondary popup closes on a title click, and still runs nothing.
    QTest::newRow("title closes") << secondary << script << Action::Title << QStringList() << false;
}

// The runner lambda records every script handed over, so "ran" lists exactly what the first button
// ran.
void TestPopups::confirmAnswers()
{
    QFETCH(ConfirmPopup::Kind, kind);
    QFETCH(QString, callback);
    QFETCH(Action, action);
    QFETCH(QStringList, ran);
    QFETCH(bool, staysOpen);

    QWidget reference;
    reference.setGeometry(100, 100, 1000, 700);
    QStringList scripts;
    ConfirmPopup popup(kind, &reference, [&](const QString &s) { scripts.append(s); });
    popup.setScreenMetrics(screen(fullHd, 96.0));
    const bool ofWorkbench = kind == ConfirmPopup::Kind::Tanchuqueren;
    QCOMPARE(popup.Command1()->text(), ofWorkbench ? u"确定"_s : u"是"_s);
    QCOMPARE(popup.Command2()->text(), ofWorkbench ? u"关闭"_s : u"否"_s);
    QCOMPARE(popup.Label3()->text(), u"提示"_s);

    popup.ask(u"<i>删除</i>这条记录?"_s, callback);
    QVERIFY(popup.isVisible());
    QCOMPARE(popup.windowModality(), Qt::NonModal);
    QCOMPARE(popup.Label1()->textFormat(), Qt::PlainText);
    QCOMPARE(popup.Label1()->text(), u"<i>删除</i>这条记录?"_s);
    QCOMPARE(popup.huidiaotext(), callback);

    // The first button with an empty call-back runs nothing and leaves the popup open.
    perform(popup, popup.Command1(), popup.Command2(), popup.Label3(), action);

    QCOMPARE(scripts, ran);
    QCOMPARE(popup.isVisible(), staysOpen);
}

// placeOver centres horizontally over the reference and puts the top 2800 twips below the
// reference's top, then clamps into the area; it returns nullopt when it will not place.
void TestPopups::confirmPlacement_data()
{
    QTest::addColumn<QRect>("referenceFrame");
    QTest::addColumn<bool>("minimised");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<qreal>("dpi");
    QTest::addColumn<OptionalPoint>("expected");

    // Centred, 2800 twips below the reference window's top.
    QTest::newRow("96") << QRect(100, 50, 800, 600) << false << fullHd << 96.0 << OptionalPoint(QPoint(370, 237));
    // At 192 dpi 2800 twips is about 373 px and the popup is 520 wide: x = 200 + 800 − 260 = 740,
    // y = 100 + 373 = 473.
    QTest::newRow("192") << QRect(200, 100, 1600, 1200) << false << QRect(0, 0, 3840, 2080) << 192.0
                         << OptionalPoint(QPoint(740, 473));
    // At 96 dpi 2800 twips ≈ 187 px, so a reference at y = 0 gives y = 187.
    QTest::newRow("at the top edge") << QRect(100, 0, 800, 600) << false << fullHd << 96.0
                                     << OptionalPoint(QPoint(370, 187));
    // The offset counts from the reference's top, not from the available area: 40 + 187 = 227.
    QTest::newRow("at the top of the area under a panel")
        << QRect(100, 40, 800, 600) << false << QRect(0, 40, 1920, 1040) << 96.0 << OptionalPoint(QPoint(370, 227));
    // A reference whose top is above the screen gives no position, so the popup stays where it
    // was.
    QTest::newRow("docked behind the top edge")
        << QRect(100, -560, 800, 600) << false << fullHd << 96.0 << OptionalPoint();
    // One pixel above the top already counts as docked.
    QTest::newRow("one pixel above the top is docked")
        << QRect(100, -1, 800, 600) << false << fullHd << 96.0 << OptionalPoint();
    QTest::newRow("minimised") << QRect(100, 50, 800, 600) << true << fullHd << 96.0 << OptionalPoint();
    // x = 1500 + 400 − 130 = 1770 and y = 900 + 187 = 1087 are clamped to (1660, 920).
    QTest::newRow("low reference, kept on screen")
        << QRect(1500, 900, 800, 600) << false << fullHd << 96.0 << OptionalPoint(QPoint(1660, 920));
}

// Checks only the pure function; confirmFollowsReference checks that the widget uses it.
void TestPopups::confirmPlacement()
{
    QFETCH(QRect, referenceFrame);
    QFETCH(bool, minimised);
    QFETCH(QRect, available);
    QFETCH(qreal, dpi);
    QFETCH(OptionalPoint, expected);

    const QSize size = Twips::toPixels(PopupFrame::SizeTwips, dpi);
    // Size comes from the design twips, as for the real popup.
    QCOMPARE(ConfirmPopup::placeOver(referenceFrame, minimised, size, fakes::FakeScreen(available, dpi)), expected);
}

// chuantiweizhi moves an open popup after its reference moves; a minimised reference gives no
// place, so the popup keeps its last position and stays visible.
void TestPopups::confirmFollowsReference()
{
    QWidget reference;
    reference.setGeometry(100, 50, 800, 600);
    ConfirmPopup popup(ConfirmPopup::Kind::Tanchuqueren, &reference, {});
    const auto fake = screen(fullHd, 96.0);
    popup.setScreenMetrics(fake);

    popup.ask(u"m"_s, u"f()"_s);
    QCOMPARE(popup.pos(), QPoint(370, 237));

    reference.setGeometry(300, 150, 1000, 700);
    popup.chuantiweizhi();
    // The expected point is worked out by placeOver itself, so this only checks that chuantiweizhi
    // follows it.
    QCOMPARE(popup.pos(), *ConfirmPopup::placeOver(reference.frameGeometry(), false, popup.size(), *fake));

    const QPoint kept = popup.pos();
    reference.setWindowState(Qt::WindowMinimized);
    reference.setGeometry(600, 300, 1000, 700);
    // placeOver returns nullopt for the minimised reference, so the geometry change made here must
    // not move the popup.
    popup.chuantiweizhi();
    QCOMPARE(popup.pos(), kept);
    QVERIFY(popup.isVisible());
}

// The countdown takes over a Tanchu: it makes it non-modal, resets xuanze, shows the stop hint and
// a single "停止" button, and after Seconds ticks shows the done text.
void TestPopups::clearingCountdownSteps()
{
    Tanchu popup;
    // Steps are driven by hand here.
    upkeep::ClearingCountdown countdown(popup, 3600000);
    // completed must fire exactly once, on the last tick.
    QSignalSpy completed(&countdown, &upkeep::ClearingCountdown::completed);
    popup.setXuanze(u"1"_s);

    // start() resets xuanze to "0", so the "1" set above must not survive.
    countdown.start();
    QVERIFY(countdown.isRunning());
    QVERIFY(popup.isVisible());
    QCOMPARE(popup.windowModality(), Qt::NonModal);
    QCOMPARE(popup.xuanze(), u"0"_s);
    QCOMPARE(popup.Label1()->text(), upkeep::ClearingCountdown::StartText);
    QCOMPARE(popup.Label4()->text(), upkeep::ClearingCountdown::StopHint);
    QVERIFY(popup.Label4()->isVisibleTo(&popup));
    QVERIFY(!popup.Command1()->isVisibleTo(&popup));
    QCOMPARE(popup.Command2()->text(), u"停止"_s);

    // The first tick shows the full Seconds; after k ticks the label shows Seconds − k + 1.
    countdown.tick();
    QCOMPARE(popup.Label1()->text(), u"约%1秒后完成"_s.arg(upkeep::ClearingCountdown::Seconds));
    // Together with the first tick this makes Seconds − 1 ticks, so the label reads Seconds −
    // (Seconds − 1) + 1 = 2.
    for (int step = 2; step < upkeep::ClearingCountdown::Seconds; ++step)
        countdown.tick();
    QCOMPARE(popup.Label1()->text(), u"约2秒后完成"_s);
    QVERIFY(countdown.isRunning());

    // The Seconds-th tick ends the countdown; the popup stays open with the done text.
    countdown.tick();
    QVERIFY(!countdown.isRunning());
    QCOMPARE(completed.count(), 1);
    QCOMPARE(popup.Label1()->text(), upkeep::ClearingCountdown::DoneText);
    QCOMPARE(popup.Command2()->text(), u"清理完成"_s);
    QVERIFY(popup.isVisible());

    // Closing after completion hides the popup and puts the second button's design text back.
    QTest::mouseClick(popup.Command2(), Qt::LeftButton);
    QVERIFY(!popup.isVisible());
    QCOMPARE(popup.Command2()->text(), u"关闭"_s);
}

// Pressing "停止" before the end stops the countdown and closes the popup with xuanze "0".
void TestPopups::clearingCountdownStopsWhenClosed()
{
    Tanchu popup;
    upkeep::ClearingCountdown countdown(popup, 3600000);
    countdown.start();
    countdown.tick();

    QTest::mouseClick(popup.Command2(), Qt::LeftButton); // "停止"

    QVERIFY(!countdown.isRunning());
    QVERIFY(!popup.isVisible());
    QCOMPARE(popup.xuanze(), u"0"_s);
}

// Unlike the other countdown tests, this one leaves the ticks to the countdown's own timer, set to
// 1 ms.
void TestPopups::clearingCountdownRunsOnItsTimer()
{
    Tanchu popup;
    upkeep::ClearingCountdown countdown(popup, 1);
    QSignalSpy completed(&countdown, &upkeep::ClearingCountdown::completed);
    countdown.start();
    // QTRY_COMPARE keeps processing events until the timer has driven every tick, or its default
    // timeout runs out.
    QTRY_COMPARE(completed.count(), 1);
    QCOMPARE(popup.Label1()->text(), upkeep::ClearingCountdown::DoneText);
}

// Another question shown and declined while the cache is cleared does not
// stop the clearing, and its text is left alone.
void TestPopups::clearingCountdownListensToItsOwnShowing()
{
    // The countdown keeps running through a separate question asked on the same popup.
    Tanchu popup;
    upkeep::ClearingCountdown countdown(popup, 3600000);
    countdown.start();
    countdown.tick();
    bool answered = false;
    // This ask() replaces the countdown's text; the following tick must not write over it.
    popup.ask(u"另一个问题"_s, [&answered](bool) { answered = true; });
    countdown.tick();
    QCOMPARE(popup.Label1()->text(), u"另一个问题"_s);
    // Rejecting this question answers only its own call-back; the countdown goes on.
    popup.reject();
    QVERIFY(answered);
    QVERIFY(countdown.isRunning());
}

// The countdown stands 1000 twips below and 900 to the right of its owner's corner.
void TestPopups::clearingCountdownPlace()
{
    // The owner is shown and exposed first, so its frameGeometry is real when the countdown places
    // the popup.
    QWidget owner;
    owner.setGeometry(200, 150, 900, 700);
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    Tanchu popup(&owner);
    popup.setScreenMetrics(screen(fullHd, 96.0));
    upkeep::ClearingCountdown countdown(popup, 3600000);
    countdown.start();
    // At 96 dpi 900 twips is 60 px and 1000 twips ≈ 67 px, added to the owner frame's top-left.
    QCOMPARE(popup.pos(), owner.frameGeometry().topLeft() + QPoint(Twips::toPixels(900, 96.0), Twips::toPixels(1000, 96.0)));
}

// Only defines main; the slots defined below are already declared in the class, so QTest still
// finds them.
QTEST_MAIN(TestPopups)
void TestPopups::enterMeansTheFirstButtonEachTime()
{
    // A shown owner lets the popup become the active window, so focus and default-button behaviour
    // can be checked.
    QWidget owner;
    owner.resize(600, 400);
    owner.show();
    Tanchu popup(&owner);
    popup.showMessage(u"第一次"_s);
    QVERIFY(QTest::qWaitForWindowActive(&popup));
    QCOMPARE(popup.focusWidget(), popup.Command1());
    // The agent moves to "关闭" and presses Enter there.
    popup.Command2()->setFocus();
    // Return on the focused second button clicks that button, so the answer is "0".
    QTest::keyClick(popup.Command2(), Qt::Key_Return);
    QCOMPARE(popup.xuanze(), u"0"_s);

    // Next time Enter means "确定" again, and Escape still closes.
    popup.showMessage(u"第二次"_s);
    // Showing again must put focus and the default back on the first button, whatever had focus
    // last time.
    QVERIFY(QTest::qWaitForWindowActive(&popup));
    QVERIFY(popup.Command1()->isDefault());
    QCOMPARE(popup.focusWidget(), popup.Command1());
    QTest::keyClick(popup.focusWidget(), Qt::Key_Return);
    QCOMPARE(popup.xuanze(), u"1"_s);
    popup.showMessage(u"第三次"_s);
    QVERIFY(QTest::qWaitForWindowActive(&popup));
    QTest::keyClick(popup.focusWidget(), Qt::Key_Escape);
    QCOMPARE(popup.xuanze(), u"0"_s);

    // ConfirmPopup must also move focus back to the first button when ask() is called again while
    // it is open.
    QStringList scripts;
    ConfirmPopup confirm(ConfirmPopup::Kind::Tanchuqueren, &owner, [&](const QString &s) { scripts.append(s); });
    confirm.ask(u"删除?"_s, u"del()"_s);
    QVERIFY(QTest::qWaitForWindowActive(&confirm));
    confirm.Command2()->setFocus();
    // Asked again while open, with focus left on the second button.
    confirm.ask(u"删除?"_s, u"del()"_s);
    QCOMPARE(confirm.focusWidget(), confirm.Command1());
    QTest::keyClick(confirm.focusWidget(), Qt::Key_Return);
    QCOMPARE(scripts, QStringList{ u"del()"_s });
}

// A long message is elided, not grown: the label keeps the full text, the last drawn line ends in
// "…", and the lines fit its height; a short one afterwards shows whole.
void TestPopups::longMessageEndsInEllipsis()
{
    Tanchu popup;
    popup.setScreenMetrics(std::make_shared<fakes::FakeScreen>(QRect(0, 0, 1920, 1080), 96.0));
    const QString text = QString(u"很长的消息"_s).repeated(40);
    popup.showMessage(text);
    auto *label = qobject_cast<ElidedLabel *>(popup.Label1());
    QVERIFY(label);
    QCOMPARE(label->text(), text);
    QVERIFY(label->isElided());
    const QStringList lines = label->shownLines();
    QVERIFY(!lines.isEmpty());
    // U+2026 is the single-character ellipsis.
    QVERIFY(lines.last().endsWith(QChar(0x2026)));
    // Every line drawn lies inside the label.
    QVERIFY(label->fontMetrics().lineSpacing() * lines.size() <= label->height());
    popup.reject();

    // The same label object is reused, so the elided state must be cleared by the next showing.
    popup.showMessage(u"短消息"_s);
    QVERIFY(!label->isElided());
    QCOMPARE(label->shownLines(), QStringList{ u"短消息"_s });
    popup.reject();
}

// About forty characters: a whole sentence, no "…", the buttons below it.
void TestPopups::ordinarySentenceShowsWhole()
{
    // A sentence of about forty characters makes the popup taller than its design size instead of
    // being elided, with the buttons kept below the text and inside the popup.
    Tanchu popup;
    popup.setScreenMetrics(std::make_shared<fakes::FakeScreen>(QRect(0, 0, 1920, 1080), 96.0));
    const QString sentence = u"您的文件已经上传成功，请在对话窗口中查看文件内容是否正确，如有问题请重新上传。"_s;
    QVERIFY(sentence.size() >= 38);
    popup.showMessage(sentence, PopupFrame::Modality::Modeless);
    auto *label = qobject_cast<ElidedLabel *>(popup.Label1());
    QVERIFY(!label->isElided());
    // Taller than the design height shows that the popup grew to fit the text.
    QVERIFY(popup.height() > Twips::toPixels(PopupFrame::SizeTwips, 96.0).height());
    QVERIFY(popup.Command1()->geometry().top() >= label->geometry().bottom());
    QVERIFY(popup.rect().contains(popup.Command1()->geometry()));
    popup.reject();
    // The next short message has the design size again.
    popup.showMessage(u"短消息"_s, PopupFrame::Modality::Modeless);
    // Growth lasts one showing; a short message brings back the design size.
    QCOMPARE(popup.size(), Twips::toPixels(PopupFrame::SizeTwips, 96.0));
    popup.reject();
}

// Tanchu::Default::Close makes the second button default and focused, so Return answers "no";
// without it the first button keeps the default.
void TestPopups::destructiveQuestionDefaultsToClose()
{
    QWidget owner;
    owner.resize(600, 400);
    owner.show();
    Tanchu popup(&owner);
    std::optional<bool> answer;
    // A question that clears history uses Close as its default, so a stray Enter does not confirm
    // it.
    popup.ask(u"您确定要清空历史记录吗?"_s, [&answer](bool yes) { answer = yes; }, Tanchu::Default::Close);
    QVERIFY(QTest::qWaitForWindowActive(&popup));
    QVERIFY(popup.Command2()->isDefault());
    QVERIFY(!popup.Command1()->isDefault());
    QCOMPARE(popup.focusWidget(), popup.Command2());
    // The key goes to the window, so the default button decides the answer, not whichever widget
    // has focus.
    QTest::keyClick(popup.windowHandle(), Qt::Key_Return);
    QCOMPARE(answer, std::optional<bool>(false));

    // An ordinary question keeps "确定" as its default.
    answer.reset();
    // Without the third argument the default is back on the first button.
    popup.ask(u"继续吗?"_s, [&answer](bool yes) { answer = yes; });
    QVERIFY(QTest::qWaitForWindowActive(&popup));
    QVERIFY(popup.Command1()->isDefault());
    QTest::keyClick(popup.windowHandle(), Qt::Key_Return);
    QCOMPARE(answer, std::optional<bool>(true));
}

// A message popup that comes while a question waits stands beside it, not on it.
void TestPopups::newPopupStaysClearOfAQuestion()
{
    // The owner is shown so both popups are placed relative to a real frame.
    QWidget owner;
    owner.setGeometry(300, 200, 800, 600);
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    ConfirmPopup question(ConfirmPopup::Kind::Tanchuqueren, &owner, {});
    question.ask(u"确定要结束与该访客的对话吗？"_s, u"f()"_s);
    Tanchu message(&owner);
    message.showMessage(u"这是一条提示消息"_s, PopupFrame::Modality::Modeless);
    QVERIFY(question.isVisible() && message.isVisible());
    // The check is made in both orders, so neither popup may be placed on top of one that is
    // already open.
    QVERIFY2(!message.frameGeometry().intersects(question.frameGeometry()), "the message hides the question");
    // And the other way round.
    message.reject();
    question.reject();
    // Message first, question second this time.
    message.showMessage(u"这是一条提示消息"_s, PopupFrame::Modality::Modeless);
    question.ask(u"确定要结束与该访客的对话吗？"_s, u"f()"_s);
    QVERIFY(!message.frameGeometry().intersects(question.frameGeometry()));
}

// "您上传的文件过大" over the upload dialog: the message takes the keys, so
// Enter answers it instead of sending again behind it.
void TestPopups::messageOverAModalDialogTakesTheKeys()
{
    // An application-modal dialog with a default "发送" button is already active when a modal
    // message arrives.
    QWidget owner;
    owner.resize(600, 400);
    owner.show();
    QDialog upload(&owner);
    int sent = 0;
    auto *send = new QPushButton(u"发送"_s, &upload);
    send->setDefault(true);
    connect(send, &QPushButton::clicked, &upload, [&sent] { ++sent; });
    upload.setWindowModality(Qt::ApplicationModal);
    upload.show();
    QVERIFY(QTest::qWaitForWindowActive(&upload));
    Tanchu popup(&owner);
    // Modal showing must take the focus window from the dialog, so keys go to the message.
    popup.showMessage(u"您上传的文件过大"_s, PopupFrame::Modality::Modal);
    // The focus change arrives through the event loop, so it is waited for.
    QTRY_COMPARE(QGuiApplication::focusWindow(), popup.windowHandle());
    QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Return);
    // The dialog's default button must not have been clicked; the Return went to the popup, whose
    // first button answered "1".
    QCOMPARE(sent, 0);
    QVERIFY(!popup.isVisible());
    QCOMPARE(popup.xuanze(), u"1"_s);
}

#include "tst_popups.moc"
