// The screen grabber on a real X desktop (a virtual display of the test's
// own) reads what Qt reads, pixel for pixel, however often it is asked and
// whether or not the pictures of the last grab are still held; at any scale
// (QT_SCALE_FACTOR=2 by hand).

#include "platform/screengrabber.h"
#include "support/virtualdisplay.h"

#include <QApplication>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <QWindow>

using namespace quindo;
using namespace Qt::StringLiterals;

class TstScreenGrabber : public QObject
{
    Q_OBJECT

public:
    explicit TstScreenGrabber(std::optional<QString> unavailable)
        : m_unavailable(std::move(unavailable))
    { }

private Q_SLOTS:
    void initTestCase();
    void readsWhatTheScreenShows();

private:
    std::optional<QString> m_unavailable;
    QWidget m_patch;
};

void TstScreenGrabber::initTestCase()
{
    if (m_unavailable)
        QSKIP(qPrintable(*m_unavailable));
    QCOMPARE(QGuiApplication::platformName(), u"xcb"_s);
    // Something on the screen besides the black root.
    m_patch.setWindowFlag(Qt::FramelessWindowHint);
    m_patch.setStyleSheet(u"background: #c03020;"_s);
    m_patch.setGeometry(100, 120, 300, 200);
    m_patch.show();
    QVERIFY(QTest::qWaitForWindowExposed(&m_patch));
    QTest::qWait(200);
}

void TstScreenGrabber::readsWhatTheScreenShows()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    const qreal ratio = screen->devicePixelRatio();
    const QImage expected = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(expected.size(), QSize(1920, 1080));
    QCOMPARE(expected.pixelColor((QPointF(250, 220) * ratio).toPoint()), QColor(0xc0, 0x30, 0x20));
    const auto grabber = platform::createScreenGrabber();

    const auto check = [&](const core::Result<QList<platform::ScreenShot>> &shots) {
        QVERIFY(shots);
        QCOMPARE(shots->size(), 1);
        const platform::ScreenShot &shot = shots->first();
        QCOMPARE(shot.screen, screen);
        QCOMPARE(shot.geometry, screen->geometry());
        QCOMPARE(shot.picture.format(), QImage::Format_RGB32);
        QCOMPARE(shot.picture.devicePixelRatio(), ratio);
        QCOMPARE(shot.picture, expected);
    };
    {
        const auto first = grabber->grabScreens();
        check(first);
        // Grabbed again while the first pictures are held (a capture under way).
        const auto second = grabber->grabScreens();
        check(second);
        QCOMPARE(first->first().picture, expected);
    }
    // And once both are let go.
    check(grabber->grabScreens());
    check(grabber->grabScreens());
}

int main(int argc, char *argv[])
{
    return tests::runOnVirtualDisplay<TstScreenGrabber>(argc, argv);
}

#include "tst_screengrabber.moc"
