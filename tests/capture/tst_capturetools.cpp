// The annotation tools drawing on a picture, undo and redo, and the
// pixelation really hiding what lies under it.

#include "capture/annotationhistory.h"
#include "capture/tools/shapetools.h"
#include "capture/tools/texttool.h"

#include <QPainter>
#include <QTest>

using namespace quindo::capture;
using namespace Qt::StringLiterals;

namespace {

const QColor White(Qt::white);
const QColor Red(0xFF, 0x00, 0x00);

// Allocates size times ratio device pixels and sets the device pixel ratio, so tools draw in
// logical coordinates. For example, 200 x 150 at ratio 2 is a 400 x 300 image.
QImage whitePicture(QSize size = { 200, 150 }, qreal ratio = 1.0)
{
    QImage picture(size * ratio, QImage::Format_RGB32);
    picture.setDevicePixelRatio(ratio);
    picture.fill(White);
    return picture;
}

// Loops up to bottom() and right() inclusive, which matches QRect's inclusive edges. Colours must
// match exactly.
int countColour(const QImage &picture, const QRect &area, const QColor &colour)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += picture.pixelColor(x, y) == colour;
    return count;
}

// Red, or the lighter red of an antialiased edge over white.
bool isRedish(const QColor &c)
{
    // Pure red (255, 0, 0) passes, white fails with differences of 0, and an even blend (255, 128,
    // 128) passes with differences of 127.
    return c.red() > 150 && c.red() - c.green() > 60 && c.red() - c.blue() > 60;
}

} // namespace

class TstCaptureTools : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rectangleOutline_data();
    void rectangleOutline();
    void ellipseInsideItsBox();
    void arrowGeometry();
    void arrowDrawsLineAndHead();
    void arrowOfZeroLengthDrawsNothing();
    void textInColour();
    void pixelateHidesDetail_data();
    void pixelateHidesDetail();
    void undoRedo();
    void newMarkDropsRedo();
    void historyStaysSmall();
};

void TstCaptureTools::rectangleOutline_data()
{
    QTest::addColumn<qreal>("ratio");
    QTest::newRow("1x") << 1.0;
    QTest::newRow("2x") << 2.0;
}

void TstCaptureTools::rectangleOutline()
{
    QFETCH(qreal, ratio);
    QImage picture = whitePicture({ 200, 150 }, ratio);
    RectangleTool tool;
    QCOMPARE(tool.tooltip(), u"添加矩形"_s);
    // Drawn from the lower right to the upper left: the same box.
    tool.make({ 120, 100 }, { 20, 30 }, { Red, 11 })->paint(picture);
    // Turns logical points into device pixels, so both ratio rows check the same spots.
    const auto at = [&](int x, int y) {
        return picture.pixelColor(QPoint(x, y) * ratio);
    };
    QVERIFY(isRedish(at(20, 60))); // left edge
    QVERIFY(isRedish(at(120, 60))); // right edge
    QVERIFY(isRedish(at(70, 30))); // top edge
    QVERIFY(isRedish(at(70, 100))); // bottom edge
    QCOMPARE(at(70, 60), White); // an outline only
    QCOMPARE(at(150, 60), White);
}

void TstCaptureTools::ellipseInsideItsBox()
{
    QImage picture = whitePicture();
    EllipseTool().make({ 20, 20 }, { 180, 120 }, { Red, 11 })->paint(picture);
    // The ellipse's top lies on y = 20; antialiasing may put the red on that row or the next.
    QVERIFY(isRedish(picture.pixelColor(100, 20)) || isRedish(picture.pixelColor(100, 21)));
    QCOMPARE(picture.pixelColor(21, 21), White); // the box's corner is outside the ellipse
    QCOMPARE(picture.pixelColor(100, 70), White);
}

void TstCaptureTools::arrowGeometry()
{
    // From (0,0) to the tip (100,0): barbs 10 back along the line, 5 either side.
    const auto barbs = ArrowTool::barbs({ 0, 0 }, { 100, 0 }, 10);
    QVERIFY(barbs);
    QCOMPARE((*barbs)[0], QPointF(90, 5));
    QCOMPARE((*barbs)[1], QPointF(90, -5));
    // When both points are the same, there is no direction, so barbs returns an empty result.
    QVERIFY(!ArrowTool::barbs({ 5, 5 }, { 5, 5 }, 10));
}

void TstCaptureTools::arrowDrawsLineAndHead()
{
    QImage picture = whitePicture();
    ArrowTool().make({ 20, 75 }, { 180, 75 }, { Red, 11 })->paint(picture);
    QVERIFY(isRedish(picture.pixelColor(100, 75)));
    // The head is checked just before the tip at x = 180 and just above the line. Two rows are
    // accepted because of antialiasing.
    QVERIFY(isRedish(picture.pixelColor(175, 72)) || isRedish(picture.pixelColor(175, 73)));
    QCOMPARE(picture.pixelColor(100, 60), White);
}

void TstCaptureTools::arrowOfZeroLengthDrawsNothing()
{
    QVERIFY(!ArrowTool().make({ 50, 50 }, { 50, 50 }, { Red, 11 }));
}

void TstCaptureTools::textInColour()
{
    QImage picture = whitePicture();
    const QColor blue(0x00, 0x00, 0xFF);
    TextTool tool;
    // Empty text makes no mark at all.
    QVERIFY(!tool.make({ 10, 10 }, {}, { blue, 20 }, QString()));
    tool.make({ 10, 10 }, {}, { blue, 20 }, u"HELLO 你好"_s)->paint(picture);
    int blueish = 0;
    for (int y = 10; y < 50; ++y)
        for (int x = 10; x < 190; ++x) {
            const QColor c = picture.pixelColor(x, y);
            // Counts pixels that are strongly blue and low in red; over 30 of them means the text
            // was drawn in the given colour.
            blueish += c.blue() > 150 && c.red() < 100;
        }
    QVERIFY2(blueish > 30, qPrintable(QString::number(blueish)));
    QCOMPARE(picture.pixelColor(100, 140), White);
}

void TstCaptureTools::pixelateHidesDetail_data()
{
    QTest::addColumn<qreal>("ratio");
    QTest::newRow("1x") << 1.0;
    QTest::newRow("2x") << 2.0;
}

void TstCaptureTools::pixelateHidesDetail()
{
    QFETCH(qreal, ratio);
    // Fine black text-like stripes on white: the detail to hide.
    QImage picture = whitePicture({ 200, 150 }, ratio);
    // Every even column of device pixels is black, so the stripes are one device pixel wide at
    // either ratio.
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); x += 2)
            picture.setPixelColor(x, y, Qt::black);
    const QImage before = picture;
    PixelateTool tool;
    QCOMPARE(tool.tooltip(), u"打码"_s);
    tool.make({ 40, 40 }, { 100, 80 }, {})->paint(picture);

    // The block size and the area are scaled to device pixels. The area comes from make({40, 40},
    // {100, 80}), so it is 60 x 40 logical pixels.
    const int block = qRound(PixelateTool::Block * ratio);
    const QRect hidden(QPoint(40, 40) * ratio, QSize(60, 40) * ratio);
    // Each block is one colour: no stripe survives.
    for (int top = hidden.top(); top < hidden.bottom(); top += block)
        for (int left = hidden.left(); left < hidden.right(); left += block) {
            const QColor first = picture.pixelColor(left, top);
            // Each cell is clipped to the area, so the blocks at its edges may be smaller.
            const QRect cell = QRect(left, top, block, block).intersected(hidden);
            QCOMPARE(countColour(picture, cell, first), cell.width() * cell.height());
            // A block that is neither black nor white is a mix of stripes and background.
            QVERIFY(first != QColor(Qt::black) && first != White);
        }
    // Outside, nothing changed.
    QCOMPARE(picture.pixelColor(QPoint(20, 20) * ratio), before.pixelColor(QPoint(20, 20) * ratio));
    // Every row above the area must match the original exactly.
    QCOMPARE(picture.copy(0, 0, picture.width(), hidden.top()), before.copy(0, 0, picture.width(), hidden.top()));
    // A stroke without area hides nothing.
    QVERIFY(!tool.make({ 10, 10 }, { 10, 60 }, {}));
}

void TstCaptureTools::undoRedo()
{
    AnnotationHistory history(whitePicture());
    const QImage clean = history.current();
    // The clean picture alone takes position 1, so histPos and histTop start at 1, not 0.
    QCOMPARE(history.histPos(), 1);
    QCOMPARE(history.histTop(), 1);
    QVERIFY(!history.redo()); // nothing to redo
    QCOMPARE(history.current(), clean);

    history.push(ArrowTool().make({ 20, 75 }, { 180, 75 }, { Red, 11 }));
    const QImage withArrow = history.current();
    QVERIFY(withArrow != clean);
    QCOMPARE(history.histPos(), 2);

    QVERIFY(history.undo());
    QCOMPARE(history.current(), clean);
    QCOMPARE(history.histPos(), 1);
    QVERIFY(!history.undo()); // back past the clean screen: the window returns to selecting

    QVERIFY(history.redo());
    QCOMPARE(history.current(), withArrow);
    QVERIFY(!history.redo());
    QCOMPARE(history.histTop(), 2);
}

void TstCaptureTools::newMarkDropsRedo()
{
    AnnotationHistory history(whitePicture());
    history.push(RectangleTool().make({ 10, 10 }, { 50, 50 }, { Red, 11 }));
    history.push(EllipseTool().make({ 60, 60 }, { 90, 90 }, { Red, 11 }));
    QVERIFY(history.undo());
    history.push(ArrowTool().make({ 100, 100 }, { 150, 120 }, { Red, 11 }));
    // Pushing after an undo cuts off the undone ellipse, so the top falls back to the new
    // position, 3.
    QCOMPARE(history.histPos(), 3);
    QCOMPARE(history.histTop(), 3);
    QVERIFY(!history.redo());
    // The ellipse is gone for good.
    QCOMPARE(history.current().pixelColor(75, 60), White);
    QVERIFY(isRedish(history.current().pixelColor(30, 10)));
}

void TstCaptureTools::historyStaysSmall()
{
    // A 1920 x 1080 RGB32 picture is 8,294,400 bytes. The 64 KiB limit therefore means the hundred
    // marks are not kept as whole pictures.
    AnnotationHistory history(whitePicture({ 1920, 1080 }));
    for (int i = 0; i < 100; ++i)
        history.push(RectangleTool().make({ qreal(i), qreal(i) }, { qreal(i + 50), qreal(i + 40) }, { Red, 11 }));
    QCOMPARE(history.histPos(), 101);
    // A hundred marks hold a few kilobytes, not a hundred screens.
    QVERIFY2(history.marksMemory() < 64 * 1024, qPrintable(QString::number(history.marksMemory())));
}

QTEST_MAIN(TstCaptureTools)
#include "tst_capturetools.moc"
