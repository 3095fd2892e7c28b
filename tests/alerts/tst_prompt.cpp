/*
 * Tests the visitor prompt list (Duihuatishi) together with its tip window (Showtishi), first
 * through the static helpers countText and cmsgStatement and then through a live prompt placed on
 * a fake screen. Each test builds its own Fixture. In it, a Calls object stands in for the main
 * window and the page: the hooks append page statements to js and count the stop, presence and
 * show-main requests. Tests add rows with tishi and then act through mouse clicks, enter and leave
 * events or direct timer ticks. They check label texts, geometry in twips, timer states and the
 * recorded calls. The callbacks onShowMain and onJs let a test change rows while a click is still
 * running, and setting exiting makes both exit hooks answer true.
 */
#include "alerts/duihuatishi.h"
#include "alerts/showtishi.h"
#include "windowkit/tipplacement.h"
#include "windowkit/twips.h"
#include "fakes/fakescreen.h"
#include "support/pointerevents.h"

#include <QEnterEvent>
#include <QLabel>
#include <QTest>
#include <QTimer>

using namespace quindo;
using namespace quindo::alerts;
using namespace quindo::windowkit;
using namespace Qt::StringLiterals;

using tests::sendEnter;
using tests::sendLeave;

namespace {

// Available screen area used by most tests: 1920 by 1040 pixels. The default cursor (1800, 1030)
// lies inside it, near the lower right corner.
const QRect fullHd(0, 0, 1920, 1040);
// Background expected on every part of the hovered row; each other row is expected to stay white.
const QColor highlightColour(0xC6, 0xE0, 0xF1);

// What the prompt and the tip window asked of the main window and the page.
struct Calls
{
    // Statements from both the prompt and the tip land here in call order, so a test comparing js
    // sees both sources interleaved.
    QStringList js;
    // stopIm, presence and showMain only count calls; the hooks carry no arguments for them.
    int stopIm = 0;
    int presence = 0;
    int showMain = 0;
    // Returned by both exit hooks; tests set it after setup so that rows can still be added first.
    bool exiting = false;
    // What the main window and the page do in turn, such as clearing the prompt.
    std::function<void()> onShowMain;
    // Called after the statement is recorded, and only from the prompt's hook; the tip's statement
    // hook records without calling it.
    std::function<void(const QString &)> onJs;

    // The lambdas capture this, so the Calls object must outlive the prompt. The slot order
    // follows Duihuatishi::Hooks: statement, stopIm, presence, showMain, exiting.
    Duihuatishi::Hooks promptHooks()
    {
        return { [this](const QString &statement) {
                    js.append(statement);
                    if (onJs)
                        onJs(statement);
                },
            [this] { ++stopIm; }, [this] { ++presence; },
            [this] {
                ++showMain;
                if (onShowMain)
                    onShowMain();
            },
            [this] {
                return exiting;
            } };
    }
    // Same recording as promptHooks, but the two slots between showMain and exiting are left
    // empty, and onShowMain and onJs are never called, so reentry tests react to the prompt only.
    Showtishi::Hooks tipHooks()
    {
        return { [this](const QString &statement) { js.append(statement); }, [this] { ++stopIm; },
            [this] { ++presence; }, [this] { ++showMain; }, {}, {},
            [this] {
                return exiting;
            } };
    }
    // Keeps only statements that start with "cmsg(", dropping ClearSound and anything else, so
    // tests can count conversation openings alone.
    QStringList cmsgCalls() const
    {
        QStringList calls;
        for (const QString &statement : js) {
            if (statement.startsWith(u"cmsg("_s))
                calls.append(statement);
        }
        return calls;
    }
};

// A prompt and its tip window on a fixed screen, with a cursor the test moves.
struct Fixture
{
    // Declared first because members are built in declaration order: both hook sets point into
    // calls, and tip must exist before prompt receives &tip.
    Calls calls;
    // Treated as the tray icon position: hidesWhenMouseGoes measures its moves as offsets from
    // this point.
    QPoint cursor{ 1800, 1030 };
    Showtishi tip;
    Duihuatishi prompt;

    // Screen dpi used by twips() and by the size checks; 96 unless a test passes another.
    qreal dpi;

    // Both windows share one fake screen. The cursor sources read the cursor member through this
    // at each call, so a test moves the mouse by assigning f.cursor. Because of these captures, a
    // Fixture must stay where it was built.
    explicit Fixture(const QRect &available = fullHd, qreal screenDpi = 96.0)
        : tip(calls.tipHooks())
        , prompt(calls.promptHooks())
        , dpi(screenDpi)
    {
        const auto screen = fakes::FakeScreen::make(available, screenDpi);
        tip.setScreenMetrics(screen);
        tip.setCompositingCheck([] { return false; });
        prompt.setScreenMetrics(screen);
        prompt.setCursorSource([this] { return cursor; });
        tip.setCursorSource([this] { return cursor; });
        prompt.setTipWindow(&tip);
    }

    // Visitors "v0", "v1", ... of source "1", conversation ids 100, 101, ...
    void addVisitors(int count, int first = 0)
    {
        for (int i = first; i < first + count; ++i)
            QCOMPARE(prompt.tishi(QString::number(100 + i), u"v"_s + QString::number(i), u"1.2.3.4"_s, u"1"_s, u"hi"_s),
                Duihuatishi::Outcome::Added);
    }
    // Collects each row's name label in row index order, starting at row 0, which holds the oldest
    // conversation.
    QStringList names() const
    {
        QStringList shown;
        for (int row = 0; row < prompt.n(); ++row)
            shown.append(prompt.Label1(row)->text());
        return shown;
    }
    // Pixel distance to twips at this fixture's dpi: 1440 twips an inch, so 15 a pixel at 96 dpi
    // and 10 a pixel at 144 dpi.
    int twips(int pixels) const { return Twips::fromPixels(pixels, dpi); }
};

// Highlighting is checked through the palette's Window role alone, not through what is painted.
QColor backgroundOf(const QLabel *label)
{
    return label->palette().color(QPalette::Window);
}

} // namespace

class TestPrompt : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void countText_data();
    void countText();
    void cmsgStatement_data();
    void cmsgStatement();

    void addRow_data();
    void addRow();
    void updateCountsInOneRow();
    void newestOnTopAndGrowsUpwards();
    void clickOpensAndRemoves_data();
    void clickOpensAndRemoves();
    void clickOnOnlyRow();
    void clickWhileHooksChangeRows_data();
    void clickWhileHooksChangeRows();
    void pageRemoval_data();
    void pageRemoval();
    void ignoreAll();
    void emptyId();
    void hostileTexts();
    void thousandsOfRows_data();
    void thousandsOfRows();
    void hoverHighlight();
    void hidesWhenMouseGoes_data();
    void hidesWhenMouseGoes();
    void timersRunWithInjectedIntervals();
    void nothingActsWhileExiting();
};

// The count column is always two characters wide: below ten it gets a leading blank (9 gives " 9",
// 0 gives " 0"), and from 100 up it stays at "99".
void TestPrompt::countText_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("text");

    QTest::newRow("new row") << 1 << u" 1"_s;
    QTest::newRow("nine") << 9 << u" 9"_s;
    QTest::newRow("tenth") << 10 << u"10"_s;
    QTest::newRow("99") << 99 << u"99"_s;
    QTest::newRow("hundredth") << 100 << u"99"_s;
    QTest::newRow("thousands") << 5000 << u"99"_s;
    QTest::newRow("opened") << 0 << u" 0"_s;
}

void TestPrompt::countText()
{
    QFETCH(int, count);
    QFETCH(QString, text);
    QCOMPARE(Duihuatishi::countText(count), text);
}

// Sources 1 and 2 write the id as a bare number only when it is plain digits after trimming, has
// no leading zero and has at most 15 digits. Any other id is quoted and escaped, as is every id of
// source 3. A source other than 1 or 3 comes back as 2, and an empty or blank id gives an empty
// statement.
void TestPrompt::cmsgStatement_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("statement");

    QTest::newRow("number, source 1") << u"123"_s << u"1"_s << u"cmsg(123,1)"_s;
    QTest::newRow("number, source 2") << u"123"_s << u"2"_s << u"cmsg(123,2)"_s;
    QTest::newRow("blanks around a number") << u" 42 "_s << u"1"_s << u"cmsg(42,1)"_s;
    QTest::newRow("zero") << u"0"_s << u"1"_s << u"cmsg(0,1)"_s;
    QTest::newRow("source 3 takes text") << u"oX_9a-b"_s << u"3"_s << u"cmsg('oX_9a-b',3)"_s;
    QTest::newRow("source 3, digits") << u"123"_s << u"3"_s << u"cmsg('123',3)"_s;
    QTest::newRow("other sources read back as 2") << u"5"_s << u"9"_s << u"cmsg(5,2)"_s;
    QTest::newRow("empty") << QString() << u"1"_s << QString();
    QTest::newRow("blank, source 3") << u"   "_s << u"3"_s << QString();
    QTest::newRow("script as id") << u"1);alert(1);//"_s << u"1"_s << u"cmsg('1);alert(1);//',1)"_s;
    QTest::newRow("quote in a text id") << u"a'),alert(1),('"_s << u"3"_s << u"cmsg('a\\'),alert(1),(\\'',3)"_s;
    QTest::newRow("backslash and line break") << u"a\\b\nc"_s << u"3"_s << u"cmsg('a\\\\b\\nc',3)"_s;
    // "</" is written as "<\/" so the statement cannot close a script element it is embedded in.
    QTest::newRow("end of a script element") << u"</script>"_s << u"2"_s << u"cmsg('<\\/script>',2)"_s;
    QTest::newRow("leading zero stays text") << u"007"_s << u"1"_s << u"cmsg('007',1)"_s;
    // Sixteen digits can pass 2^53, past which a JavaScript number loses exactness; every 15-digit
    // number stays below it, so that is the longest id written bare.
    QTest::newRow("too long to stay exact") << u"1234567890123456"_s << u"1"_s << u"cmsg('1234567890123456',1)"_s;
    QTest::newRow("longest exact") << u"123456789012345"_s << u"1"_s << u"cmsg(123456789012345,1)"_s;
    QTest::newRow("sign") << u"-1"_s << u"1"_s << u"cmsg('-1',1)"_s;
}

void TestPrompt::cmsgStatement()
{
    QFETCH(QString, id);
    QFETCH(QString, source);
    QFETCH(QString, statement);
    QCOMPARE(Duihuatishi::cmsgStatement(id, source), statement);
}

// Sources 1 and 3 show the name with the address in brackets, while source 2 and unknown sources
// show the name only and are stored as "2". With missing or blank text, sources 1 and 3 show
// NoTextPreview and source 2 shows a single blank.
void TestPrompt::addRow_data()
{
    QTest::addColumn<QString>("laiyuan");
    QTest::addColumn<QString>("neirong");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("preview");
    QTest::addColumn<QString>("source");

    QTest::newRow("source 1") << u"1"_s << u"你好"_s << u" 张三(北京)"_s << u" 你好"_s << u"1"_s;
    QTest::newRow("source 3") << u"3"_s << u"你好"_s << u" 张三(北京)"_s << u" 你好"_s << u"3"_s;
    QTest::newRow("source 2") << u"2"_s << u"你好"_s << u" 张三"_s << u" 你好"_s << u"2"_s;
    QTest::newRow("other source") << u"x"_s << u"你好"_s << u" 张三"_s << u" 你好"_s << u"2"_s;
    QTest::newRow("no text, source 1") << u"1"_s << QString() << u" 张三(北京)"_s << u" 表情/图片/文件"_s << u"1"_s;
    QTest::newRow("blank text, source 3") << u"3"_s << u"  "_s << u" 张三(北京)"_s << u" 表情/图片/文件"_s << u"3"_s;
    QTest::newRow("no text, source 2") << u"2"_s << QString() << u" 张三"_s << u" "_s << u"2"_s;
}

void TestPrompt::addRow()
{
    QFETCH(QString, laiyuan);
    QFETCH(QString, neirong);
    QFETCH(QString, name);
    QFETCH(QString, preview);
    QFETCH(QString, source);

    Fixture f;
    QCOMPARE(f.prompt.tishi(u"77"_s, u"张三"_s, u"北京"_s, laiyuan, neirong), Duihuatishi::Outcome::Added);

    QCOMPARE(f.prompt.n(), 1);
    QCOMPARE(f.prompt.Label1(0)->text(), name);
    QCOMPARE(f.prompt.Label4(0)->text(), preview);
    QCOMPARE(f.prompt.Label2(0)->text(), u" 1"_s);
    QCOMPARE(f.prompt.rowSource(0), source);
    QCOMPARE(f.prompt.rowId(0), u"77"_s);
    QVERIFY(f.prompt.sourceIcon(0));
    // Adding does not show the list; the tray icon does.
    QVERIFY(!f.prompt.Picture1()->isVisible());
    QVERIFY(f.calls.js.isEmpty());
}

// Rows are matched by trimmed name, not by id: " 张三 " with id "2" updates row 0, and the row then
// carries the newest id. The name label keeps the first address, and the source stays "1" although
// the third message passes "3".
void TestPrompt::updateCountsInOneRow()
{
    Fixture f;
    f.prompt.tishi(u"1"_s, u"张三"_s, u"北京"_s, u"1"_s, u"first"_s);
    // Same visitor from another address, with blanks: still the same row.
    QCOMPARE(f.prompt.tishi(u"2"_s, u" 张三 "_s, u"上海"_s, u"1"_s, u"second"_s), Duihuatishi::Outcome::Updated);
    QCOMPARE(f.prompt.n(), 1);
    QCOMPARE(f.prompt.Label2(0)->text(), u" 2"_s);
    QCOMPARE(f.prompt.Label4(0)->text(), u" second"_s);
    QCOMPARE(f.prompt.rowId(0), u"2"_s);
    QCOMPARE(f.prompt.Label1(0)->text(), u" 张三(北京)"_s); // name and icon stay
    QCOMPARE(f.prompt.tishi(u"3"_s, u"张三"_s, u"北京"_s, u"3"_s, QString()), Duihuatishi::Outcome::Updated);
    QCOMPARE(f.prompt.Label4(0)->text(), Duihuatishi::NoTextPreview);
    QCOMPARE(f.prompt.rowSource(0), u"1"_s);

    // A name that holds a bracket is still one conversation.
    f.prompt.tishi(u"9"_s, u"李四(VIP)"_s, u"广州"_s, u"1"_s, u"a"_s);
    f.prompt.tishi(u"9"_s, u"李四(VIP)"_s, u"广州"_s, u"1"_s, u"b"_s);
    QCOMPARE(f.prompt.n(), 2);
    QCOMPARE(f.prompt.Label2(1)->text(), u" 2"_s);

    // Three messages are counted so far, and seven more make ten, shown as "10". The next loop
    // brings the total to 5000, still shown as "99".
    for (int i = 3; i < 10; ++i)
        f.prompt.tishi(u"1"_s, u"张三"_s, u"北京"_s, u"1"_s, u"m"_s);
    QCOMPARE(f.prompt.Label2(0)->text(), u"10"_s);
    for (int i = 10; i < 5000; ++i)
        f.prompt.tishi(u"1"_s, u"张三"_s, u"北京"_s, u"1"_s, u"m"_s);
    QCOMPARE(f.prompt.Label2(0)->text(), u"99"_s);
    QCOMPARE(f.prompt.n(), 2);
}

// At 144 dpi each 700-twip row step is exactly 70 pixels, so the geometry comparisons below suffer
// no rounding.
void TestPrompt::newestOnTopAndGrowsUpwards()
{
    // Ten twips a pixel: every step of 700 twips is a whole number of pixels.
    Fixture f(fullHd, 144.0);
    f.addVisitors(1);
    const QSize one = f.prompt.Picture1()->size();
    QCOMPARE(one, Twips::toPixels(QSize(Duihuatishi::WidthTwips, Duihuatishi::OneRowHeightTwips), f.dpi));
    const int ignoreAllTop = f.prompt.Label3()->y();

    // A message from an existing name returns Updated and adds no row, so the three new visitors
    // bring the count to four, not five.
    QCOMPARE(f.prompt.tishi(u"1"_s, u"v0"_s, u"1.2.3.4"_s, u"1"_s, u"again"_s), Duihuatishi::Outcome::Updated);
    f.addVisitors(3, 1);
    QCOMPARE(f.prompt.n(), 4);
    // The window grows by 700 twips per extra row: here the first row's height plus 3 * 700.
    QCOMPARE(f.prompt.Picture1()->height(), Twips::toPixels(Duihuatishi::OneRowHeightTwips + 3 * 700, f.dpi));
    for (int row = 1; row < 4; ++row) {
        QVERIFY(f.prompt.Label1(row)->y() < f.prompt.Label1(row - 1)->y());
        QCOMPARE(f.twips(f.prompt.Label1(row - 1)->y() - f.prompt.Label1(row)->y()), 700);
    }
    // The window grew upwards by 2100 twips, so the element returned by Label3 sits 2100 twips
    // lower measured from the window top, which keeps its distance from the bottom edge.
    QCOMPARE(f.twips(f.prompt.Label3()->y() - ignoreAllTop), 2100);
    // Rows keep their order and content; the first is the oldest.
    QCOMPARE(f.names(), (QStringList{ u" v0(1.2.3.4)"_s, u" v1(1.2.3.4)"_s, u" v2(1.2.3.4)"_s, u" v3(1.2.3.4)"_s }));
    QCOMPARE(f.prompt.Label2(0)->text(), u" 2"_s);

    // Opened from the tray it stands at the corner; the bottom edge stays as rows go.
    QVERIFY(f.prompt.showFromTray());
    const fakes::FakeScreen screen(fullHd, f.dpi);
    QCOMPARE(f.prompt.Picture1()->pos(), cornerPlace(f.prompt.Picture1()->size(), screen));
    const QRect before = f.prompt.Picture1()->geometry();
    f.prompt.del(u"v2"_s);
    const QRect after = f.prompt.Picture1()->geometry();
    QVERIFY(f.prompt.Picture1()->isVisible());
    QCOMPARE(after.bottom(), before.bottom());
    QCOMPARE(f.twips(after.top() - before.top()), 700);
}

void TestPrompt::clickOpensAndRemoves_data()
{
    QTest::addColumn<int>("part"); // 0 icon, 1 name, 2 preview
    QTest::newRow("icon") << 0;
    QTest::newRow("name") << 1;
    QTest::newRow("preview") << 2;
}

// Row 2 of four is v2, id 102, from source 1. The click removes it, so v3 moves to index 2. The
// page gets ClearSound before cmsg(102,1), and stopIm stays zero because rows remain.
void TestPrompt::clickOpensAndRemoves()
{
    QFETCH(int, part);

    Fixture f;
    f.addVisitors(4);
    f.tip.showWaitingCard(4, u"n"_s);
    QVERIFY(f.prompt.showFromTray());
    QVERIFY(!f.tip.Picture1(Showtishi::WaitingCard)->isVisible());

    // The second-newest row.
    QWidget *clicked = part == 0 ? static_cast<QWidget *>(f.prompt.sourceIcon(2))
        : part == 1              ? static_cast<QWidget *>(f.prompt.Label1(2))
                                 : static_cast<QWidget *>(f.prompt.Label4(2));
    QTest::mouseClick(clicked, Qt::LeftButton, {}, QPoint(2, 2));

    QCOMPARE(f.prompt.n(), 3);
    QCOMPARE(f.names(), (QStringList{ u" v0(1.2.3.4)"_s, u" v1(1.2.3.4)"_s, u" v3(1.2.3.4)"_s }));
    QCOMPARE(f.prompt.rowId(2), u"103"_s);
    QCOMPARE(f.calls.showMain, 1);
    QCOMPARE(f.calls.js, (QStringList{ Duihuatishi::ClearSound, u"cmsg(102,1)"_s }));
    QCOMPARE(f.calls.stopIm, 0); // other rows still wait
    QVERIFY(!f.prompt.Picture1()->isVisible());
    QVERIFY(!f.prompt.Timer1()->isActive() && !f.prompt.Timer2()->isActive());
    // Opening from the prompt stops the tip's Timer4 and shows its waiting card again, which was
    // hidden while the list was up.
    QVERIFY(f.prompt.openedFromPrompt());
    // The tip's mouse watch stops; its card gets the corner back.
    QVERIFY(!f.tip.Timer4()->isActive());
    QVERIFY(f.tip.Picture1(Showtishi::WaitingCard)->isVisible());

    // The page answers the opening by removing the row: skipped once.
    f.prompt.del(u"v3"_s);
    QCOMPARE(f.prompt.n(), 3);
    QVERIFY(!f.prompt.openedFromPrompt());
    f.prompt.del(u"v3"_s);
    QCOMPARE(f.prompt.n(), 2);
}

// Opening the last row asks for stopIm and presence once each, and the window height falls back to
// one row.
void TestPrompt::clickOnOnlyRow()
{
    Fixture f;
    f.prompt.tishi(u"oAbc"_s, u"粉丝"_s, u"微信"_s, u"3"_s, u"hi"_s);
    QVERIFY(f.prompt.showFromTray());
    QTest::mouseClick(f.prompt.Label1(0), Qt::LeftButton, {}, QPoint(2, 2));

    QCOMPARE(f.prompt.n(), 0);
    QCOMPARE(f.calls.stopIm, 1);
    QCOMPARE(f.calls.presence, 1);
    QVERIFY(!f.prompt.Picture1()->isVisible());
    QCOMPARE(f.calls.cmsgCalls(), QStringList{ u"cmsg('oAbc',3)"_s });
    QCOMPARE(f.prompt.Picture1()->height(), Twips::toPixels(Duihuatishi::OneRowHeightTwips, 96.0));
    // Nothing to show from the tray until a message comes.
    QVERIFY(!f.prompt.showFromTray());
}

// For one row the clicked row is the only one; for four rows both the newest (3) and the lowest
// (0) are clicked. With three reentries this gives 3 + 6 = 9 data rows.
void TestPrompt::clickWhileHooksChangeRows_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("clicked");
    QTest::addColumn<QString>("reentry"); // what runs inside the hooks
    for (const int rows : { 1, 4 }) {
        for (const char *reentry : { "restore clears", "page removes during sound", "page clears during sound" }) {
            QTest::addRow("%d rows, %s", rows, reentry) << rows << rows - 1 << QString::fromLatin1(reentry);
            if (rows > 1)
                QTest::addRow("%d rows, lowest, %s", rows, reentry) << rows << 0 << QString::fromLatin1(reentry);
        }
    }
}

// Showing the main window clears the prompt (the window's restore does), and
// the page runs while the prompt's calls into it are under way: a click on a
// row opens its conversation whatever happens in between, and never crashes.
void TestPrompt::clickWhileHooksChangeRows()
{
    QFETCH(int, rows);
    QFETCH(int, clicked);
    QFETCH(QString, reentry);

    Fixture f;
    f.addVisitors(rows);
    if (reentry == u"restore clears"_s) {
        f.calls.onShowMain = [&f] { f.prompt.qk_dh(); };
    } else {
        const bool all = reentry.contains(u"clears"_s);
        f.calls.onJs = [&f, all](const QString &statement) {
            if (statement != Duihuatishi::ClearSound)
                return;
            if (all)
                f.prompt.qk_dh();
            else
                f.prompt.del(u"v"_s + QString::number(0));
        };
    }
    QVERIFY(f.prompt.showFromTray());
    QTest::mouseClick(f.prompt.Label1(clicked), Qt::LeftButton, {}, QPoint(2, 2));
    // Runs pending deleteLater deletions, so any row widgets dropped during the click are
    // destroyed before the checks and the next tishi.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    QCOMPARE(f.calls.cmsgCalls(), QStringList{ u"cmsg(%1,1)"_s.arg(100 + clicked) });
    QCOMPARE(f.calls.showMain, 1);
    QVERIFY(!f.prompt.Picture1()->isVisible());
    for (int row = 0; row < f.prompt.n(); ++row)
        QVERIFY(f.prompt.rowId(row) != QString::number(100 + clicked));
    // The list still works afterwards.
    f.addVisitors(1, 10);
    QVERIFY(f.prompt.showFromTray());
    QCOMPARE(f.prompt.Label1(f.prompt.n() - 1)->text(), u" v10(1.2.3.4)"_s);
}

void TestPrompt::pageRemoval_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("id1");
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<int>("stopIm");

    QTest::newRow("no such name") << 2 << u"nobody"_s << QStringList{ u" v0(1.2.3.4)"_s, u" v1(1.2.3.4)"_s } << 0;
    QTest::newRow("address is not part of the name")
        << 2 << u"v0(1.2.3.4)"_s << QStringList{ u" v0(1.2.3.4)"_s, u" v1(1.2.3.4)"_s } << 0;
    QTest::newRow("oldest, with blanks") << 2 << u"  v0 "_s << QStringList{ u" v1(1.2.3.4)"_s } << 0;
    QTest::newRow("newest") << 3 << u"v2"_s << QStringList{ u" v0(1.2.3.4)"_s, u" v1(1.2.3.4)"_s } << 0;
    QTest::newRow("only row") << 1 << u"v0"_s << QStringList() << 1;
}

void TestPrompt::pageRemoval()
{
    QFETCH(int, rows);
    QFETCH(QString, id1);
    QFETCH(QStringList, left);
    QFETCH(int, stopIm);

    Fixture f;
    f.addVisitors(rows);
    f.prompt.del(id1);

    QCOMPARE(f.names(), left);
    QCOMPARE(f.calls.stopIm, stopIm);
    QCOMPARE(f.calls.presence, stopIm);
    // The page removed it; the client opens nothing in return.
    QVERIFY(f.calls.cmsgCalls().isEmpty());
    // When no row was removed (left.size() == rows, as with "nobody"), nothing goes to the page;
    // any removal sends ClearSound alone.
    QCOMPARE(f.calls.js, left.size() == rows ? QStringList() : QStringList{ Duihuatishi::ClearSound });
}

// Clicking Label3 drops every row, sends ClearSound once, requests stopIm once, unloads the tip,
// stops its Timer4, and does not show the main window.
void TestPrompt::ignoreAll()
{
    Fixture f;
    f.addVisitors(3);
    f.tip.showWaitingCard(3, u"n"_s);
    QVERIFY(f.prompt.showFromTray());
    QVERIFY(f.prompt.Label3()->isVisible());
    QCOMPARE(f.prompt.Label3()->text(), u"忽略全部"_s);

    QTest::mouseClick(f.prompt.Label3(), Qt::LeftButton, {}, QPoint(2, 2));

    QCOMPARE(f.prompt.n(), 0);
    QVERIFY(!f.prompt.Picture1()->isVisible());
    QCOMPARE(f.calls.js, QStringList{ Duihuatishi::ClearSound });
    QCOMPARE(f.calls.stopIm, 1);
    QVERIFY(!f.tip.isLoaded());
    QVERIFY(!f.tip.Timer4()->isActive());
    QCOMPARE(f.calls.showMain, 0);

    // The cleared list starts again from one row.
    f.addVisitors(1);
    QCOMPARE(f.prompt.Picture1()->height(), Twips::toPixels(Duihuatishi::OneRowHeightTwips, 96.0));
}

// Row 0 has a null id and row 1 the blank id " ". Opening row 1 first keeps row 0 at index 0 for
// the second call. Each opening shows the main window but sends no cmsg and sets no skip, so
// del("c") acts at once.
void TestPrompt::emptyId()
{
    Fixture f;
    f.prompt.tishi(QString(), u"a"_s, u"x"_s, u"1"_s, u"m"_s);
    f.prompt.tishi(u" "_s, u"b"_s, u"x"_s, u"3"_s, u"m"_s);
    f.prompt.tishi(u"5"_s, u"c"_s, u"x"_s, u"1"_s, u"m"_s);

    f.prompt.openRow(1);
    f.prompt.openRow(0);
    QCOMPARE(f.calls.showMain, 2);
    QVERIFY(f.calls.cmsgCalls().isEmpty());
    // No opening went to the page, so no removal of the page is skipped.
    QVERIFY(!f.prompt.openedFromPrompt());
    f.prompt.del(u"c"_s);
    QCOMPARE(f.prompt.n(), 0);
}

// The first row's id contains quotes, so it cannot stay a bare number. The second row uses source
// 2, so its name label shows no address.
void TestPrompt::hostileTexts()
{
    Fixture f;
    const QString markup = u"<img src=x onerror=alert(1)><b>x</b>"_s;
    const QString lines = u"a\r\nb\nc\u2028d"_s;
    const QString huge = QString(100000, u'長');
    f.prompt.tishi(u"1');alert('x"_s, markup, u"<i>addr</i>"_s, u"1"_s, markup);
    f.prompt.tishi(u"2"_s, lines, lines, u"2"_s, lines);
    f.prompt.tishi(u"3"_s, huge, huge, u"3"_s, huge);

    QCOMPARE(f.prompt.n(), 3);
    for (int row = 0; row < 3; ++row) {
        // Every text label is plain text, so markup appears literally.
        for (QLabel *label : { f.prompt.Label1(row), f.prompt.Label4(row), f.prompt.Label2(row) })
            QCOMPARE(label->textFormat(), Qt::PlainText);
    }
    QCOMPARE(f.prompt.Label1(0)->text(), u" "_s + markup + u"(<i>addr</i>)"_s);
    QCOMPARE(f.prompt.Label4(0)->text(), u" "_s + markup);
    QCOMPARE(f.prompt.Label1(1)->text(), u" a  b c d"_s);
    // The shown name is shortened to at most 200 characters, yet matching still uses the full
    // 100000-character name, so the next message updates that row.
    QVERIFY(f.prompt.Label1(2)->text().size() <= 200);
    // A huge name is still matched whole.
    QCOMPARE(f.prompt.tishi(u"4"_s, huge, QString(), u"3"_s, u"m"_s), Duihuatishi::Outcome::Updated);

    f.prompt.openRow(0);
    QCOMPARE(f.calls.cmsgCalls(), QStringList{ u"cmsg('1\\');alert(\\'x',1)"_s });
}

// At 96 dpi, 1040 pixels are 15600 twips: the first row's 1695 plus 20 steps of 700 leaves 530 for
// the taskbar margin. A tall screen stops at MaxRows, and a screen lower than one row still takes
// one row.
void TestPrompt::thousandsOfRows_data()
{
    QTest::addColumn<QRect>("available");
    QTest::addColumn<int>("rows");

    // 1040 pixels: 20 rows of 700 twips over the first row's 1695, 530 above the taskbar.
    QTest::newRow("full HD") << fullHd << 20;
    QTest::newRow("tall screen") << QRect(0, 0, 1920, 100000) << int(Duihuatishi::MaxRows);
    QTest::newRow("screen lower than one row") << QRect(0, 0, 640, 100) << 1;
}

// 5000 distinct names: rows are Added up to the limit and every later name is Refused. The count
// of each outcome is checked, not just the final row count.
void TestPrompt::thousandsOfRows()
{
    QFETCH(QRect, available);
    QFETCH(int, rows);

    Fixture f(available);
    int added = 0;
    int refused = 0;
    for (int i = 0; i < 5000; ++i) {
        const auto outcome = f.prompt.tishi(QString::number(i), u"v"_s + QString::number(i), u"a"_s, u"1"_s, u"m"_s);
        added += outcome == Duihuatishi::Outcome::Added;
        refused += outcome == Duihuatishi::Outcome::Refused;
    }
    QCOMPARE(added, rows);
    QCOMPARE(refused, 5000 - rows);
    QCOMPARE(f.prompt.n(), rows);
    if (rows > 1)
        QVERIFY(f.prompt.Picture1()->height() + Twips::toPixels(CornerBottomMarginTwips, 96.0) <= available.height());

    // A full list still takes messages of its conversations.
    QCOMPARE(f.prompt.tishi(u"x"_s, u"v0"_s, u"a"_s, u"1"_s, u"new"_s), Duihuatishi::Outcome::Updated);
    QCOMPARE(f.prompt.Label4(0)->text(), u" new"_s);

    QVERIFY(f.prompt.showFromTray());
    QVERIFY(available.contains(f.prompt.Picture1()->geometry()) || rows == 1);
    f.prompt.Label3_Click();
    QCOMPARE(f.prompt.n(), 0);
}

// Entering any part of row 1 highlights its icon, name and preview alike, and Line3 is expected at
// the row's icon height with one row's height.
void TestPrompt::hoverHighlight()
{
    Fixture f;
    f.addVisitors(3);
    QVERIFY(f.prompt.showFromTray());

    sendEnter(f.prompt.Label4(1));
    QCOMPARE(f.prompt.hoverRow(), 1);
    for (int row = 0; row < 3; ++row) {
        const QColor expected = row == 1 ? highlightColour : QColor(Qt::white);
        QCOMPARE(backgroundOf(f.prompt.Label5(row)), expected);
        QCOMPARE(backgroundOf(f.prompt.Label1(row)), expected);
        QCOMPARE(backgroundOf(f.prompt.Label4(row)), expected);
    }
    QVERIFY(f.prompt.Line3()->isVisible());
    QCOMPARE(f.prompt.Line3()->y(), f.prompt.sourceIcon(1)->y());
    QCOMPARE(f.prompt.Line3()->height(), Twips::toPixels(Duihuatishi::RowHeightTwips, f.dpi));

    // From one part of a row to another part of another row.
    sendLeave(f.prompt.Label4(1));
    sendEnter(f.prompt.sourceIcon(2));
    QCOMPARE(f.prompt.hoverRow(), 2);
    QCOMPARE(backgroundOf(f.prompt.Label5(1)), QColor(Qt::white));
    QCOMPARE(backgroundOf(f.prompt.Label5(2)), highlightColour);
    QCOMPARE(f.prompt.Line3()->y(), f.prompt.sourceIcon(2)->y());

    // Off the rows.
    sendLeave(f.prompt.sourceIcon(2));
    QCOMPARE(backgroundOf(f.prompt.Label5(2)), QColor(Qt::white));
    QVERIFY(!f.prompt.Line3()->isVisible());

    sendEnter(f.prompt.Label1(0));
    f.prompt.bs();
    QCOMPARE(backgroundOf(f.prompt.Label5(0)), QColor(Qt::white));
    QVERIFY(!f.prompt.Line3()->isVisible());
}

// Each offset is applied for one tick of both checks. Offsets up to 10 pixels in each direction
// keep the list up, while 11 pixels right or up hides it.
void TestPrompt::hidesWhenMouseGoes_data()
{
    QTest::addColumn<QList<QPoint>>("moves"); // offsets from the tray icon, one per tick of both timers
    QTest::addColumn<bool>("enters"); // the last move lies inside the list
    QTest::addColumn<bool>("hidden");

    QTest::newRow("rests on the icon") << QList<QPoint>{ { 0, 0 }, { 10, -10 } } << false << false;
    QTest::newRow("leaves the icon") << QList<QPoint>{ { 0, 0 }, { 11, 0 } } << false << true;
    QTest::newRow("leaves upwards") << QList<QPoint>{ { 0, -11 } } << false << true;
    QTest::newRow("enters the list") << QList<QPoint>{} << true << false;
}

// showFromTray records the cursor as cursorAtOpening and starts both timers; a second call returns
// false while the list is up. The ticks are called directly, so no real time passes.
void TestPrompt::hidesWhenMouseGoes()
{
    QFETCH(QList<QPoint>, moves);
    QFETCH(bool, enters);
    QFETCH(bool, hidden);

    Fixture f;
    f.addVisitors(2);
    f.tip.showWaitingCard(2, u"n"_s);
    const QPoint icon = f.cursor;
    QVERIFY(f.prompt.showFromTray());
    QCOMPARE(f.prompt.cursorAtOpening(), icon);
    QVERIFY(f.prompt.Timer1()->isActive());
    QVERIFY(f.prompt.Timer2()->isActive());
    QVERIFY(!f.prompt.showFromTray()); // already up

    for (const QPoint &move : moves) {
        f.cursor = icon + move;
        f.prompt.insideCheckTick();
        f.prompt.leaveCheckTick();
    }
    // Once the cursor is inside, mouseInside is set and Timer2 stops. After that only
    // insideCheckTick acts: a point one pixel above and left of the window hides the list.
    if (enters) {
        f.cursor = f.prompt.Picture1()->geometry().center();
        f.prompt.insideCheckTick();
        QVERIFY(f.prompt.mouseInside());
        QVERIFY(!f.prompt.Timer2()->isActive());
        // Inside, the mouse may go anywhere; leaving the list hides it.
        f.prompt.insideCheckTick();
        QVERIFY(f.prompt.Picture1()->isVisible());
        f.cursor = f.prompt.Picture1()->geometry().topLeft() - QPoint(1, 1);
        f.prompt.insideCheckTick();
        QVERIFY(!f.prompt.Picture1()->isVisible());
        QVERIFY(!f.prompt.mouseInside());
    }

    // Timer1 runs as long as the list is up, and Timer2 only until the mouse first enters the
    // list.
    const bool gone = hidden || enters;
    QCOMPARE(f.prompt.Picture1()->isVisible(), !gone);
    QCOMPARE(f.prompt.Timer1()->isActive(), !gone);
    QCOMPARE(f.prompt.Timer2()->isActive(), !gone && !enters);
    // The waiting-customers card is back once the list is gone.
    QCOMPARE(f.tip.Picture1(Showtishi::WaitingCard)->isVisible(), gone);
    // Hiding keeps the rows.
    QCOMPARE(f.prompt.n(), 2);
}

// With both intervals at 1 ms the real timers fire. QTRY_VERIFY spins the event loop until the
// 50-pixel move hides the list and Timer1 has stopped.
void TestPrompt::timersRunWithInjectedIntervals()
{
    Fixture f;
    f.prompt.setIntervals({ 1, 1 });
    f.addVisitors(1);
    QVERIFY(f.prompt.showFromTray());
    f.cursor += QPoint(50, 0);
    QTRY_VERIFY(!f.prompt.Picture1()->isVisible());
    QVERIFY(!f.prompt.Timer1()->isActive());
}

// With exiting set, tishi returns Ignored and the clicks, del, qk_dh and both ticks all leave
// rows, visibility and every recorded call untouched.
void TestPrompt::nothingActsWhileExiting()
{
    Fixture f;
    f.addVisitors(2);
    QVERIFY(f.prompt.showFromTray());
    f.calls.exiting = true;

    QCOMPARE(f.prompt.tishi(u"9"_s, u"v9"_s, u"a"_s, u"1"_s, u"m"_s), Duihuatishi::Outcome::Ignored);
    QTest::mouseClick(f.prompt.Label1(0), Qt::LeftButton, {}, QPoint(2, 2));
    QTest::mouseClick(f.prompt.Label3(), Qt::LeftButton, {}, QPoint(2, 2));
    f.prompt.del(u"v0"_s);
    f.prompt.qk_dh();
    f.cursor += QPoint(100, 100);
    f.prompt.leaveCheckTick();
    f.prompt.insideCheckTick();

    QCOMPARE(f.prompt.n(), 2);
    QVERIFY(f.prompt.Picture1()->isVisible());
    QVERIFY(f.calls.js.isEmpty());
    QCOMPARE(f.calls.showMain + f.calls.stopIm + f.calls.presence, 0);
}

// QTEST_MAIN builds the application and runs every private slot, calling each _data slot before
// its test.
QTEST_MAIN(TestPrompt)
#include "tst_prompt.moc"
