// The capture window: selecting, moving, the toolbar's place, the tools on
// the frozen screen, undo back to selecting, and the ways it ends.

#include "capture/capturetoolbar.h"
#include "capture/jietu.h"
#include "fakes/fakescreengrabber.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using namespace quindo;
using namespace quindo::capture;
using namespace Qt::StringLiterals;

namespace {

const QRect Screen(0, 0, 800, 600);

std::unique_ptr<Jietu> makeWindow(qreal ratio = 1.0)
{
    const auto shot = fakes::FakeScreenGrabber::patterned(Screen, ratio);
    auto window = std::make_unique<Jietu>(shot.picture, shot.geometry);
    window->show();
    return window;
}

void drag(QWidget *window, QPoint from, QPoint to, Qt::MouseButton button = Qt::LeftButton)
{
    QTest::mousePress(window, button, {}, from);
    QTest::mouseMove(window, (from + to) / 2);
    QMouseEvent move(QEvent::MouseMove, to, window->mapToGlobal(to), Qt::NoButton, button, {});
    QApplication::sendEvent(window, &move);
    QTest::mouseRelease(window, button, {}, to);
}

void leftDragHeld(QWidget *window, QPoint from, QPoint to)
{
    QTest::mousePress(window, Qt::LeftButton, {}, from);
    QMouseEvent move(QEvent::MouseMove, to, window->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(window, &move);
    QTest::mouseRelease(window, Qt::LeftButton, {}, to);
}

} // namespace

class TstJietu : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void selectInAnyDirection();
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
    void pixelateBeforeSending_data();
    void pixelateBeforeSending();
    void doubleClickSends();
    void paletteFollowsTheTool();
};

void TstJietu::selectInAnyDirection()
{
    auto window = makeWindow();
    leftDragHeld(window.get(), { 300, 250 }, { 100, 50 });
    QCOMPARE(window->selection(), QRect(100, 50, 200, 200));
    QCOMPARE(window->selMode(), Jietu::SelectionMode::Move);
    QVERIFY(window->Picture1()->isVisible());
}

void TstJietu::sizeLabel()
{
    auto window = makeWindow();
    leftDragHeld(window.get(), { 100, 100 }, { 350, 220 });
    QCOMPARE(window->LblPos()->text(), u"250x120"_s);
    QCOMPARE(window->LblPos()->pos(), QPoint(102, 100 - 33));
    QVERIFY(window->lblInfo()->text().startsWith(u"RGB("_s));
}

void TstJietu::toolbarBelowOrInside_data()
{
    QTest::addColumn<QRect>("selection");
    QTest::addColumn<QPoint>("toolbarAt");
    const int w = 276, h = 26;
    QTest::newRow("below") << QRect(300, 100, 300, 200) << QPoint(600 - w, 304);
    QTest::newRow("inside near the bottom") << QRect(300, 400, 300, 200) << QPoint(600 - w, 600 - 4 - h);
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
    leftDragHeld(window.get(), { 100, 100 }, { 300, 200 });
    leftDragHeld(window.get(), { 150, 150 }, { -500, -500 });
    QCOMPARE(window->selection(), QRect(0, 0, 200, 100));
    leftDragHeld(window.get(), { 50, 50 }, { 2000, 2000 });
    QCOMPARE(window->selection(), QRect(600, 500, 200, 100));
}

void TstJietu::clickWithoutDragSelectsNothing()
{
    auto window = makeWindow();
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, { 200, 200 });
    QCOMPARE(window->selMode(), Jietu::SelectionMode::Draw);
    QVERIFY(!window->Picture1()->isVisible());
    QVERIFY(window->selectedPicture().isNull());
}

void TstJietu::rightClickEnds()
{
    auto window = makeWindow();
    QSignalSpy ended(window.get(), &Jietu::ended);
    QTest::mouseClick(window.get(), Qt::RightButton, {}, { 200, 200 });
    QCOMPARE(ended.size(), 1);
    QCOMPARE(ended.first().first().value<Jietu::Ending>(), Jietu::Ending::RightClick);
}

void TstJietu::rightClickDiscardsThenEnds()
{
    auto window = makeWindow();
    QSignalSpy ended(window.get(), &Jietu::ended);
    leftDragHeld(window.get(), { 100, 100 }, { 300, 200 });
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
    leftDragHeld(window.get(), { 100, 100 }, { 400, 300 });
    const QImage clean = window->selectedPicture();
    window->Picture1()->Image2(CaptureToolbar::Rectangle)->click();
    QCOMPARE(window->currentTool(), u"添加矩形"_s);
    QVERIFY(window->Picture2()->isVisible());
    // A stroke beyond the selection is held inside it.
    drag(window.get(), { 150, 150 }, { 700, 500 });
    QCOMPARE(window->history().histPos(), 2);
    const QImage marked = window->selectedPicture();
    QVERIFY(marked != clean);
    QCOMPARE(marked.pixelColor(299, 100), QColor(0xFF, 0x00, 0x00)); // right edge at the selection's edge

    window->Picture1()->Image2(CaptureToolbar::Undo)->click();
    QCOMPARE(window->selectedPicture(), clean);
    window->Picture1()->Image2(CaptureToolbar::Redo)->click();
    QCOMPARE(window->selectedPicture(), marked);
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
    QCOMPARE(window->TextEdit()->pos(), QPoint(150, 150));
    window->TextEdit()->setPlainText(u"看这里 \"quoted\"\nline 2"_s);
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, { 300, 300 });
    QVERIFY(!window->TextEdit()->isVisible());
    QVERIFY(window->TextEdit()->toPlainText().isEmpty());
    QCOMPARE(window->history().histPos(), 2);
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
    const QPoint block = QPoint(34, 34) * ratio; // in the selection, which starts at (1, 1)
    const int side = qRound(10 * ratio);
    const QColor first = picture.pixelColor(block);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            QCOMPARE(picture.pixelColor(block + QPoint(x, y)), first);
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
    window->Picture1()->Image2(CaptureToolbar::Arrow)->click();
    QVERIFY(palette->isVisible());
    QVERIFY(!palette->PicFont()->isVisible());
    QVERIFY(palette->width() < window->Picture1()->width());
    QCOMPARE(palette->pos(), QPoint(window->Picture1()->x(), window->Picture1()->y() + 26 + 3));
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
