// The capture window: selecting, moving, the toolbar's place, the tools on
// the frozen screen, undo back to selecting, and the ways it ends.

#include "capture/capturetoolbar.h"
#include "capture/jietu.h"
#include "fakes/fakescreengrabber.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using namespace quindo;
using namespace quindo::capture;
using namespace Qt::StringLiterals;

namespace {

// Drives a Jietu window built from a patterned fake screenshot with real mouse and key events,
// then checks what it shows and what it emits. Each test makes its own window with makeWindow and
// selects by dragging with leftDragHeld or drag. It then works the toolbar from Picture1 and the
// palette from Picture2, and reads back selection(), selMode(), history().histPos() and
// selectedPicture(). Most tests assume an 800x600 screen, and the text tests assume a selection
// from (100, 100) to (500, 400) with the box opened at (150, 150). Ending tests watch ended,
// sendRequested and saveRequested with QSignalSpy.
const QRect Screen(0, 0, 800, 600);

// The ratio goes to the fake grabber, so tests can compare sizes in the screen's pixels against
// logical selections. The window is shown so that visibility checks and grab() work.
std::unique_ptr<Jietu> makeWindow(qreal ratio = 1.0)
{
    const auto shot = fakes::FakeScreenGrabber::patterned(Screen, ratio);
    auto window = std::make_unique<Jietu>(shot.picture, shot.geometry);
    window->show();
    return window;
}

// Press, one move to the midpoint, one move to the end, then release, so the window sees more than
// one move during a stroke. `to` may lie outside the window, as in the strokes to (700, 500).
void drag(QWidget *window, QPoint from, QPoint to, Qt::MouseButton button = Qt::LeftButton)
{
    QTest::mousePress(window, button, {}, from);
    QTest::mouseMove(window, (from + to) / 2);
    // The last move is built by hand so it reports `button` as held, with no button of its own, as
    // a real drag does. mapToGlobal gives a global position even for points outside the window.
    QMouseEvent move(QEvent::MouseMove, to, window->mapToGlobal(to), Qt::NoButton, button, {});
    QApplication::sendEvent(window, &move);
    QTest::mouseRelease(window, button, {}, to);
}

// The shortest press-move-release, with a single move straight to the end point and no positions
// in between. It is used both to draw a selection and to move one.
void leftDragHeld(QWidget *window, QPoint from, QPoint to)
{
    QTest::mousePress(window, Qt::LeftButton, {}, from);
    QMouseEvent move(QEvent::MouseMove, to, window->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(window, &move);
    QTest::mouseRelease(window, Qt::LeftButton, {}, to);
}

// Pixels of the text colour (blue) in `area` of `picture`: the patterned
// screen has no colour with a channel below 120, so they are the text's.
int bluePixels(const QImage &picture, const QRect &area)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            // The bools add as 0 or 1, so each pixel that passes all three bounds adds one to the
            // count.
            count += c.blue() > 150 && c.red() < 90 && c.green() < 90;
        }
    return count;
}

// Selects (100, 100)-(500, 400), takes the text tool in blue, clicks at
// (150, 150) and types `text` with real key events.
void typeText(Jietu *window, const QString &text)
{
    // This leaves the selection at (100, 100, 400, 300) with the toolbar shown, so its Text button
    // can be clicked.
    leftDragHeld(window, { 100, 100 }, { 500, 400 });
    window->Picture1()->Image2(CaptureToolbar::Text)->click();
    // Swatch 13 is the one paletteFollowsTheTool checks as (0, 0, 255), the colour bluePixels
    // counts.
    static_cast<QAbstractButton *>(window->Picture2()->Pcolor(13))->click();
    QTest::mouseClick(window, Qt::LeftButton, {}, { 150, 150 });
    // A QVERIFY in a helper returns only from the helper, so the calling test goes on after a
    // failure here and fails at its own checks instead.
    QVERIFY(window->TextEdit()->isVisible());
    QTest::keyClicks(window->TextEdit(), text);
}

// Where the typed text lies in the selected picture (which starts at 100, 100).
const QRect TextArea(50, 50, 150, 30);

} // namespace

// Each private slot is one QtTest case. A slot ending in _data feeds rows to the case of the same
// name, which reads them with QFETCH.
class TstJietu : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void selectInAnyDirection();
    void sizeLabel_data();
    void sizeLabel();
    void toolbarBelowOrInside_data();
    void toolbarBelowOrInside();
    void moveHeldOnScreen();
    void clickWithoutDragSelectsNothing();
    void rightClickEnds();
    void rightClickDiscardsThenEnds();
    void escapeEnds();
    void drawUndoRedoOnTheWindow();
    void textToolWritesTheBox();
    void textKeptWhenLeavingIt_data();
    void textKeptWhenLeavingIt();
    void textIsOneMarkForUndo_data();
    void textIsOneMarkForUndo();
    void newSelectionStartsWithoutOldText();
    void screenDimmedOutsideTheSelection();
    void pixelateBeforeSending_data();
    void pixelateBeforeSending();
    void doubleClickSends();
    void paletteFollowsTheTool();
};

void TstJietu::selectInAnyDirection()
{
    auto window = makeWindow();
    // The drag runs from the bottom-right corner up to the top-left, yet selection() comes back
    // normalised: left and top come from the end point, and the 200x200 size from the differences.
    // The mode then turns to Move.
    leftDragHeld(window.get(), { 300, 250 }, { 100, 50 });
    QCOMPARE(window->selection(), QRect(100, 50, 200, 200));
    QCOMPARE(window->selMode(), Jietu::SelectionMode::Move);
    QVERIFY(window->Picture1()->isVisible());
}

void TstJietu::sizeLabel_data()
{
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<QRect>("selection");
    QTest::newRow("1x") << 1.0 << QRect(100, 100, 250, 120);
    QTest::newRow("2x") << 2.0 << QRect(100, 100, 250, 120);
    QTest::newRow("at the top") << 1.0 << QRect(100, 5, 250, 120);
    QTest::newRow("at the top 2x") << 2.0 << QRect(100, 0, 250, 120);
}

void TstJietu::sizeLabel()
{
    QFETCH(qreal, ratio);
    QFETCH(QRect, selection);
    auto window = makeWindow(ratio);
    // The drag ends at topLeft plus (width, height), for example (100, 100) to (350, 220) for the
    // 250x120 rows. selection() must come back at exactly that size, so the end point lies just
    // outside the selection.
    leftDragHeld(
        window.get(), selection.topLeft(), selection.topLeft() + QPoint(selection.width(), selection.height()));
    QCOMPARE(window->selection(), selection);
    // The size of the picture that is sent, in the screen's pixels.
    QCOMPARE(window->LblPos()->text(), u"%1x%2"_s.arg(qRound(250 * ratio)).arg(qRound(120 * ratio)));
    QVERIFY(window->lblInfo()->text().startsWith(u"RGB("_s));
    // Neither label covers the selection.
    QVERIFY(window->LblPos()->isVisible());
    // The rows at the top start at y 5 and y 0, which leaves little or no room above. Both labels
    // must still avoid the selection, and LblPos keeps its x two pixels right of the selection's
    // left edge.
    QVERIFY(!window->LblPos()->geometry().intersects(selection));
    QVERIFY(!window->lblInfo()->geometry().intersects(selection));
    QCOMPARE(window->LblPos()->x(), selection.left() + 2);
}

void TstJietu::toolbarBelowOrInside_data()
{
    QTest::addColumn<QRect>("selection");
    QTest::addColumn<QPoint>("toolbarAt");
    // 276x26 is the toolbar size these rows expect. paletteFollowsTheTool also takes 26 as its
    // height.
    const int w = 276, h = 26;
    // The toolbar's right edge lines up with the selection's right edge at 600. Its top is 304,
    // four pixels under y + height = 300.
    QTest::newRow("below") << QRect(300, 100, 300, 200) << QPoint(600 - w, 304);
    // This selection reaches the screen's bottom (400 + 200 = 600). The toolbar is therefore
    // expected inside it, at 600 - 4 - 26 = 570.
    QTest::newRow("inside near the bottom") << QRect(300, 400, 300, 200) << QPoint(600 - w, 600 - 4 - h);
    // A 100-wide selection is narrower than the toolbar. Aligning right edges would give x = 100 -
    // 276 = -176, but the expected x is 0, the screen's left edge.
    QTest::newRow("left edge") << QRect(0, 100, 100, 100) << QPoint(0, 204);
}

void TstJietu::toolbarBelowOrInside()
{
    QFETCH(QRect, selection);
    QFETCH(QPoint, toolbarAt);
    auto window = makeWindow();
    leftDragHeld(
        window.get(), selection.topLeft(), selection.topLeft() + QPoint(selection.width(), selection.height()));
    QCOMPARE(window->selection(), selection);
    QCOMPARE(window->Picture1()->pos(), toolbarAt);
}

void TstJietu::moveHeldOnScreen()
{
    auto window = makeWindow();
    // After this first drag the mode is Move, so the next drags start inside the 200x100 selection
    // and move it instead of drawing a new one.
    leftDragHeld(window.get(), { 100, 100 }, { 300, 200 });
    leftDragHeld(window.get(), { 150, 150 }, { -500, -500 });
    // A push far up and left leaves the selection held at the screen's corner with its size kept.
    // The push down and right stops at 800 - 200 = 600 and 600 - 100 = 500.
    QCOMPARE(window->selection(), QRect(0, 0, 200, 100));
    leftDragHeld(window.get(), { 50, 50 }, { 2000, 2000 });
    QCOMPARE(window->selection(), QRect(600, 500, 200, 100));
}

void TstJietu::clickWithoutDragSelectsNothing()
{
    auto window = makeWindow();
    // A press and release at the same point draws nothing. The window stays in Draw with no
    // toolbar, and selectedPicture() is a null image.
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, { 200, 200 });
    QCOMPARE(window->selMode(), Jietu::SelectionMode::Draw);
    QVERIFY(!window->Picture1()->isVisible());
    QVERIFY(window->selectedPicture().isNull());
}

void TstJietu::rightClickEnds()
{
    auto window = makeWindow();
    QSignalSpy ended(window.get(), &Jietu::ended);
    // With nothing selected, a single right click ends the capture and reports Ending::RightClick
    // once.
    QTest::mouseClick(window.get(), Qt::RightButton, {}, { 200, 200 });
    QCOMPARE(ended.size(), 1);
    QCOMPARE(ended.first().first().value<Jietu::Ending>(), Jietu::Ending::RightClick);
}

void TstJietu::rightClickDiscardsThenEnds()
{
    auto window = makeWindow();
    QSignalSpy ended(window.get(), &Jietu::ended);
    leftDragHeld(window.get(), { 100, 100 }, { 300, 200 });
    // With a selection, the first right click only drops it and returns to Draw with no frame.
    // Only the second click, with nothing selected, ends the capture.
    QTest::mouseClick(window.get(), Qt::RightButton, {}, { 150, 150 });
    QCOMPARE(ended.size(), 0);
    QCOMPARE(window->selMode(), Jietu::SelectionMode::Draw);
    QVERIFY(!window->frameShown());
    QTest::mouseClick(window.get(), Qt::RightButton, {}, { 150, 150 });
    QCOMPARE(ended.size(), 1);
}

void TstJietu::escapeEnds()
{
    auto window = makeWindow();
    QSignalSpy ended(window.get(), &Jietu::ended);
    QTest::keyClick(window.get(), Qt::Key_Escape);
    QCOMPARE(ended.size(), 1);
    QCOMPARE(ended.first().first().value<Jietu::Ending>(), Jietu::Ending::Escape);
}

void TstJietu::drawUndoRedoOnTheWindow()
{
    auto window = makeWindow();
    // The selection is (100, 100, 300, 200), so selectedPicture() is 300x200 and its last column
    // is x 299.
    leftDragHeld(window.get(), { 100, 100 }, { 400, 300 });
    const QImage clean = window->selectedPicture();
    window->Picture1()->Image2(CaptureToolbar::Rectangle)->click();
    QCOMPARE(window->currentTool(), u"添加矩形"_s);
    QVERIFY(window->Picture2()->isVisible());
    // A stroke beyond the selection is held inside it.
    drag(window.get(), { 150, 150 }, { 700, 500 });
    // After one stroke histPos is 2: the clean selection counts as step 1 and the rectangle as
    // step 2, which is why two undos below reach selecting again.
    QCOMPARE(window->history().histPos(), 2);
    const QImage marked = window->selectedPicture();
    QVERIFY(marked != clean);
    // The stroke starts at picture point (50, 50) and ends outside, yet its right edge lands on
    // column 299. Row 100 lies between the rectangle's top and the clamped bottom. No swatch was
    // clicked, and the expected colour is red.
    QCOMPARE(marked.pixelColor(299, 100), QColor(0xFF, 0x00, 0x00)); // right edge at the selection's edge

    // Undo must give back the clean image and Redo the marked one, compared pixel for pixel.
    window->Picture1()->Image2(CaptureToolbar::Undo)->click();
    QCOMPARE(window->selectedPicture(), clean);
    window->Picture1()->Image2(CaptureToolbar::Redo)->click();
    QCOMPARE(window->selectedPicture(), marked);
    // From histPos 2, the first undo removes the rectangle and the second goes past the clean
    // selection.
    window->Picture1()->Image2(CaptureToolbar::Undo)->click();
    window->Picture1()->Image2(CaptureToolbar::Undo)->click();
    // Past the clean screen: selecting again.
    QCOMPARE(window->selMode(), Jietu::SelectionMode::Draw);
    QVERIFY(!window->annotating());
    QVERIFY(!window->Picture1()->isVisible());
    QVERIFY(!window->Picture2()->isVisible());
}

void TstJietu::textToolWritesTheBox()
{
    auto window = makeWindow();
    leftDragHeld(window.get(), { 100, 100 }, { 500, 400 });
    window->Picture1()->Image2(CaptureToolbar::Text)->click();
    QVERIFY(window->Picture2()->PicFont()->isVisible());
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, { 150, 150 });
    QVERIFY(window->TextEdit()->isVisible());
    // The box opens with its top-left at the click point, in window coordinates.
    QCOMPARE(window->TextEdit()->pos(), QPoint(150, 150));
    window->TextEdit()->setPlainText(u"看这里 \"quoted\"\nline 2"_s);
    // A click elsewhere commits the box's text, quote and line break included, as one history
    // step, then hides and empties the box.
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, { 300, 300 });
    QVERIFY(!window->TextEdit()->isVisible());
    QVERIFY(window->TextEdit()->toPlainText().isEmpty());
    QCOMPARE(window->history().histPos(), 2);
}

void TstJietu::textKeptWhenLeavingIt_data()
{
    QTest::addColumn<QString>("leaving");
    QTest::newRow("another tool") << u"tool"_s;
    QTest::newRow("send") << u"send"_s;
    QTest::newRow("save") << u"save"_s;
    QTest::newRow("a click elsewhere") << u"click"_s;
    QTest::newRow("enter") << u"enter"_s;
}

void TstJietu::textKeptWhenLeavingIt()
{
    QFETCH(QString, leaving);
    auto window = makeWindow();
    QSignalSpy sent(window.get(), &Jietu::sendRequested);
    QSignalSpy saved(window.get(), &Jietu::saveRequested);
    typeText(window.get(), u"WWWW"_s);
    // Each row leaves a box that is still open in a different way. The click at (450, 350) lies
    // inside the selection but away from the box.
    if (leaving == u"tool")
        window->Picture1()->Image2(CaptureToolbar::Arrow)->click();
    else if (leaving == u"send")
        window->Picture1()->Image2(CaptureToolbar::Send)->click();
    else if (leaving == u"save")
        window->Picture1()->Image2(CaptureToolbar::Save)->click();
    else if (leaving == u"click")
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, { 450, 350 });
    else
        QTest::keyClick(window->TextEdit(), Qt::Key_Return);
    QVERIFY(!window->TextEdit()->isVisible());
    // One mark, and no line break typed by Enter.
    QCOMPARE(window->history().histPos(), 2);
    // Send and Save hand the picture over in their signal; in the other rows the window's own
    // selectedPicture() is read.
    QImage picture = window->selectedPicture();
    if (!sent.isEmpty())
        picture = sent.first().first().value<QImage>();
    if (!saved.isEmpty())
        picture = saved.first().first().value<QImage>();
    // The rendered WWWW must give more than 20 blue pixels in TextArea. The check 40 pixels lower
    // is where a second line would appear if Return had typed a line break.
    QVERIFY2(bluePixels(picture, TextArea) > 20, qPrintable(leaving));
    // Only the text: nothing below its first line.
    QCOMPARE(bluePixels(picture, TextArea.translated(0, 40)), 0);
}

void TstJietu::textIsOneMarkForUndo_data()
{
    QTest::addColumn<QKeySequence>("redoKey");
    QTest::newRow("ctrl+y") << QKeySequence(Qt::ControlModifier | Qt::Key_Y);
    QTest::newRow("ctrl+shift+z") << QKeySequence(Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_Z);
}

void TstJietu::textIsOneMarkForUndo()
{
    QFETCH(QKeySequence, redoKey);
    auto window = makeWindow();
    typeText(window.get(), u"WWWW"_s);
    // Ctrl+Z while typing takes the whole text back, not one letter.
    QTest::keyClick(window->TextEdit(), Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(!window->TextEdit()->isVisible());
    QCOMPARE(window->history().histPos(), 1);
    QCOMPARE(bluePixels(window->selectedPicture(), TextArea), 0);
    // Only the first key combination of the sequence is sent; each row holds just one.
    const QKeyCombination redo = redoKey[0];
    // Redo goes to the window, since the box is hidden by now.
    QTest::keyClick(window.get(), redo.key(), redo.keyboardModifiers());
    QCOMPARE(window->history().histPos(), 2);
    QVERIFY(bluePixels(window->selectedPicture(), TextArea) > 20);
    // And once more on the window itself.
    QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(window->history().histPos(), 1);
    QCOMPARE(bluePixels(window->selectedPicture(), TextArea), 0);
}

void TstJietu::newSelectionStartsWithoutOldText()
{
    auto window = makeWindow();
    typeText(window.get(), u"old"_s);
    // Undo the text, then past the selection: selecting again.
    window->Picture1()->Image2(CaptureToolbar::Undo)->click();
    window->Picture1()->Image2(CaptureToolbar::Undo)->click();
    QCOMPARE(window->selMode(), Jietu::SelectionMode::Draw);
    typeText(window.get(), u"WWWW"_s);
    // The new box holds only the new letters, so nothing of "old" is carried over.
    QCOMPARE(window->TextEdit()->toPlainText(), u"WWWW"_s);
    // A capture begun anew in the same window has no text box open either.
    window->begin(fakes::FakeScreenGrabber::patterned(Screen).picture, Screen);
    QVERIFY(!window->TextEdit()->isVisible());
    QVERIFY(window->TextEdit()->toPlainText().isEmpty());
}

void TstJietu::screenDimmedOutsideTheSelection()
{
    auto window = makeWindow();
    const QImage screen = fakes::FakeScreenGrabber::patterned(Screen).picture;
    // Brightness is the sum of the three channels. "Dimmed" means a smaller sum than the frozen
    // screen has at the same point.
    const auto brightness = [](QColor c) {
        return c.red() + c.green() + c.blue();
    };
    // Before a selection the whole frozen screen is dimmed.
    QImage shown = window->grab().toImage();
    QVERIFY(brightness(shown.pixelColor(300, 300)) < brightness(screen.pixelColor(300, 300)));
    leftDragHeld(window.get(), { 100, 100 }, { 500, 400 });
    shown = window->grab().toImage();
    // (300, 300) lies inside the selection (100 to 500, 100 to 400) and must show unchanged. (50,
    // 50) and (700, 500) lie outside it and must be dimmed.
    QCOMPARE(shown.pixelColor(300, 300), screen.pixelColor(300, 300));
    QVERIFY(brightness(shown.pixelColor(50, 50)) < brightness(screen.pixelColor(50, 50)));
    QVERIFY(brightness(shown.pixelColor(700, 500)) < brightness(screen.pixelColor(700, 500)));
    // What is sent is not dimmed.
    QCOMPARE(window->selectedPicture().pixelColor(0, 0), screen.pixelColor(100, 100));
}

void TstJietu::pixelateBeforeSending_data()
{
    QTest::addColumn<qreal>("ratio");
    QTest::newRow("1x") << 1.0;
    QTest::newRow("2x") << 2.0;
}

void TstJietu::pixelateBeforeSending()
{
    QFETCH(qreal, ratio);
    auto window = makeWindow(ratio);
    QSignalSpy sent(window.get(), &Jietu::sendRequested);
    // Selecting (1, 1) to (401, 401) gives a 400x400 logical picture. It is sent as 400 times the
    // ratio per side, with that devicePixelRatio set.
    leftDragHeld(window.get(), { 1, 1 }, { 401, 401 });
    window->Picture1()->Image2(CaptureToolbar::Pixelate)->click();
    // The squares' corners at 40, 80 ... are detail: a block across one is one colour.
    drag(window.get(), { 35, 35 }, { 135, 135 });
    window->Picture1()->Image2(CaptureToolbar::Send)->click();
    QCOMPARE(sent.size(), 1);
    const QImage picture = sent.first().first().value<QImage>();
    QCOMPARE(picture.size(), QSize(400, 400) * ratio);
    QCOMPARE(picture.devicePixelRatio(), ratio);
    // The block from (35, 35) holds the corner where four squares meet.
    const QImage screen = fakes::FakeScreenGrabber::patterned(Screen, ratio).picture;
    // The test expects a block of 10 logical pixels starting where the stroke began. Screen point
    // (35, 35) is (34, 34) in the picture, times the ratio, and side converts 10 logical pixels to
    // real ones.
    const QPoint block = QPoint(34, 34) * ratio; // in the selection, which starts at (1, 1)
    const int side = qRound(10 * ratio);
    const QColor first = picture.pixelColor(block);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            QCOMPARE(picture.pixelColor(block + QPoint(x, y)), first);
    // (36, 36) and (44, 44) lie on either side of the corner at 40. The block's colour must equal
    // neither, so it is not just a copy of one square.
    QVERIFY(first != screen.pixelColor(QPoint(36, 36) * ratio));
    QVERIFY(first != screen.pixelColor(QPoint(44, 44) * ratio));
    // Outside the pixelated area the screen is as it was.
    QCOMPARE(picture.pixelColor(QPoint(200, 200) * ratio), screen.pixelColor(QPoint(201, 201) * ratio));
}

void TstJietu::doubleClickSends()
{
    auto window = makeWindow();
    QSignalSpy sent(window.get(), &Jietu::sendRequested);
    QSignalSpy ended(window.get(), &Jietu::ended);
    leftDragHeld(window.get(), { 100, 100 }, { 300, 200 });
    // A click inside the selection, then a double click at the same point. This must send the
    // 200x100 selection once without ending the capture.
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, { 150, 150 });
    QTest::mouseDClick(window.get(), Qt::LeftButton, {}, { 150, 150 });
    QCOMPARE(sent.size(), 1);
    QCOMPARE(ended.size(), 0);
    QCOMPARE(sent.first().first().value<QImage>().size(), QSize(200, 100));
}

void TstJietu::paletteFollowsTheTool()
{
    auto window = makeWindow();
    leftDragHeld(window.get(), { 100, 100 }, { 500, 300 });
    auto *palette = window->Picture2();
    // With the arrow tool the palette shows without the font control and is narrower than the
    // toolbar.
    window->Picture1()->Image2(CaptureToolbar::Arrow)->click();
    QVERIFY(palette->isVisible());
    QVERIFY(!palette->PicFont()->isVisible());
    QVERIFY(palette->width() < window->Picture1()->width());
    // The palette sits at the toolbar's x, 26 + 3 pixels below the toolbar's top, where 26 is the
    // toolbar height from toolbarBelowOrInside_data.
    QCOMPARE(palette->pos(), QPoint(window->Picture1()->x(), window->Picture1()->y() + 26 + 3));
    // The text tool shows the font control and widens the palette to the toolbar's width.
    window->Picture1()->Image2(CaptureToolbar::Text)->click();
    QVERIFY(palette->PicFont()->isVisible());
    QCOMPARE(palette->width(), window->Picture1()->width());
    // The same tool again hides the palette.
    window->Picture1()->Image2(CaptureToolbar::Text)->click();
    QVERIFY(!palette->isVisible());
    // A swatch becomes the current colour.
    static_cast<QAbstractButton *>(palette->Pcolor(13))->click();
    QCOMPARE(palette->currentColour(), QColor(0x00, 0x00, 0xFF));
}

QTEST_MAIN(TstJietu)
#include "tst_jietu.moc"
