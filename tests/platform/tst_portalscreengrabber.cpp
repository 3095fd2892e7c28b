// The screen read through the desktop portal, as on Wayland desktops: the
// picture cut into screens at their own scales; the portal's answers
// (refusal without a dialog, cancel, no portal at all) against a portal of
// the test's own on a private bus; and for real, under a headless sway with
// xdg-desktop-portal and its wlroots back end, on windows of known colours.

#include "fakes/fakescreengrabber.h"
#include "platform/portalscreengrabber.h"
#include "support/headlesswayland.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <memory>

using namespace Qt::StringLiterals;
using namespace quindo::platform;

namespace {

// The portal's side of org.freedesktop.portal.Screenshot: answers each call
// with the next of `codes`, and with a picture file where the code is 0.
class FakeScreenshotPortal final : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Screenshot")

public:
    // Runs on the connection it is given; initTestCase passes the private bus's "portal"
    // connection.
    explicit FakeScreenshotPortal(const QDBusConnection &bus)
        : m_bus(bus)
    { }

    bool start()
    {
        // The object is registered before the name is taken, as in the shortcuts portal.
        return m_bus.registerObject(PortalScreenGrabber::Path, this, QDBusConnection::ExportAllSlots)
            && m_bus.registerService(PortalScreenGrabber::Service);
    }

    // Each call takes the first code from `codes`; once it is empty every call gets 2.
    QList<uint> codes;
    QImage picture;
    // Records the interactive option of each call in order, so the tests can check that a dialog
    // was asked for only on the retry.
    QList<bool> interactive;
    QStringList files;
    // The saved pictures go here; initTestCase checks that the folder exists.
    QTemporaryDir folder;

public Q_SLOTS:
    // The first argument is the parent window and is not used. Files are numbered by how many
    // exist already, so the first is shot0.png. The uri in the results is a file URL.
    QDBusObjectPath Screenshot(const QString &, const QVariantMap &options, const QDBusMessage &message)
    {
        interactive.append(options.value(u"interactive"_s).toBool());
        const QString path = PortalScreenGrabber::Path + u"/request/"_s
            + message.service().mid(1).replace(u'.', u'_') + u'/' + options.value(u"handle_token"_s).toString();
        const uint code = codes.isEmpty() ? 2 : codes.takeFirst();
        QVariantMap results;
        if (code == 0) {
            const QString file = folder.filePath(u"shot%1.png"_s.arg(files.size()));
            picture.save(file);
            files.append(file);
            results.insert(u"uri"_s, QUrl::fromLocalFile(file).toString());
        }
        // After the call's reply, as the portal does.
        QTimer::singleShot(10, this, [this, path, code, results] {
            QDBusMessage response = QDBusMessage::createSignal(path, u"org.freedesktop.portal.Request"_s, u"Response"_s);
            response << code << results;
            m_bus.send(response);
        });
        return QDBusObjectPath(path);
    }

private:
    QDBusConnection m_bus;
};

// A picture in four quarters of known colours.
void paintQuarters(QPainter &painter, const QRect &area, const QList<QColor> &colours)
{
    const int halfWidth = area.width() / 2;
    const int halfHeight = area.height() / 2;
    painter.fillRect(area.x(), area.y(), halfWidth, halfHeight, colours[0]);
    painter.fillRect(area.x() + halfWidth, area.y(), area.width() - halfWidth, halfHeight, colours[1]);
    painter.fillRect(area.x(), area.y() + halfHeight, halfWidth, area.height() - halfHeight, colours[2]);
    painter.fillRect(
        area.x() + halfWidth, area.y() + halfHeight, area.width() - halfWidth, area.height() - halfHeight, colours[3]);
}

class QuartersWindow final : public QWidget
{
public:
    explicit QuartersWindow(QList<QColor> colours)
        : m_colours(std::move(colours))
    { }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // The quarters cover the whole widget, so a window filling a screen shows them at that
        // screen's quarter middles.
        paintQuarters(painter, rect(), m_colours);
    }

private:
    QList<QColor> m_colours;
};

bool near(QRgb pixel, const QColor &colour)
{
    // Allows up to 8 per channel and ignores alpha, to absorb scaling and format conversion.
    return qAbs(qRed(pixel) - colour.red()) <= 8 && qAbs(qGreen(pixel) - colour.green()) <= 8
        && qAbs(qBlue(pixel) - colour.blue()) <= 8;
}

// The colours at the middles of a picture's four quarters.
QList<QRgb> quarterMiddles(const QImage &picture)
{
    // The order is top-left, top-right, bottom-left, bottom-right, as in paintQuarters. A 640×480
    // picture is sampled at (160,120), (480,120), (160,360) and (480,360).
    const int w = picture.width();
    const int h = picture.height();
    return { picture.pixel(w / 4, h / 4), picture.pixel(3 * w / 4, h / 4), picture.pixel(w / 4, 3 * h / 4),
        picture.pixel(3 * w / 4, 3 * h / 4) };
}

const QList<QColor> LeftColours{ Qt::red, Qt::green, Qt::blue, Qt::yellow };
// The eight colours are all distinct, so a shot showing the wrong screen or quarter fails.
const QList<QColor> RightColours{ Qt::magenta, Qt::cyan, Qt::white, Qt::black };

} // namespace

class TestPortalScreenGrabber : public QObject
{
    Q_OBJECT

public:
    // `noCompositor` holds why the headless compositor could not start, or nothing when it runs.
    // The HeadlessWayland is not owned and belongs to main.
    explicit TestPortalScreenGrabber(std::optional<QString> noCompositor, quindo::tests::HeadlessWayland *wayland)
        : m_noCompositor(std::move(noCompositor))
        , m_wayland(wayland)
    { }

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void cutIntoScreens_data();
    void cutIntoScreens();
    void refusedWithoutDialogAsksWithIt();
    void cancelledOrRefused_data();
    void cancelledOrRefused();
    void withoutPortal();

    void grabsUnderHeadlessSway();

private:
    QDBusConnection connect(const QString &name) { return QDBusConnection::connectToBus(m_bus.address(), name); }

    std::optional<QString> m_noCompositor;
    quindo::tests::HeadlessWayland *m_wayland;
    quindo::tests::PrivateSessionBus m_bus;
    std::unique_ptr<FakeScreenshotPortal> m_portal;
};

// One portal serves every case, so each case resets `codes` and `interactive` itself.
void TestPortalScreenGrabber::initTestCase()
{
    if (const auto reason = m_bus.start())
        QSKIP(qPrintable(*reason));
    m_portal = std::make_unique<FakeScreenshotPortal>(connect(u"portal"_s));
    QVERIFY(m_portal->start());
    QVERIFY(m_portal->folder.isValid());
}

void TestPortalScreenGrabber::cleanupTestCase()
{
    // The portal and its temporary folder go before the bus the test owns.
    m_portal.reset();
}

void TestPortalScreenGrabber::cutIntoScreens_data()
{
    // Each ScreenPlace gives a screen pointer (null here), a geometry in logical pixels and a
    // device pixel ratio.
    QTest::addColumn<QList<ScreenPlace>>("screens");
    QTest::addColumn<QSize>("desktop");

    // Side by side at scales 1 and 2; the desktop drew at the larger.
    QTest::newRow("scales 1 and 2")
        << QList<ScreenPlace>{ { nullptr, QRect(0, 0, 640, 480), 1.0 }, { nullptr, QRect(640, 0, 320, 240), 2.0 } }
        << QSize(1920, 960);
    // A single screen of 400×300 at ratio 2 comes as an 800×600 picture.
    QTest::newRow("one screen at scale 2")
        << QList<ScreenPlace>{ { nullptr, QRect(0, 0, 400, 300), 2.0 } } << QSize(800, 600);
    // The second screen above and left of the first.
    QTest::newRow("negative place")
        << QList<ScreenPlace>{ { nullptr, QRect(0, 0, 300, 200), 1.0 }, { nullptr, QRect(-200, -100, 200, 100), 1.0 } }
        << QSize(500, 300);
    // Drawn at scale 1, yet the 400×300 screen must come out as 600×450 at ratio 1.5, so the
    // picture is scaled up.
    QTest::newRow("scale 1.5 at scale 1")
        << QList<ScreenPlace>{ { nullptr, QRect(0, 0, 400, 300), 1.5 } } << QSize(400, 300);
}

void TestPortalScreenGrabber::cutIntoScreens()
{
    QFETCH(QList<ScreenPlace>, screens);
    QFETCH(QSize, desktop);

    // Each screen's quarters in colours of its own, drawn into the desktop's
    // picture at the desktop's scale.
    QRect box;
    for (const ScreenPlace &place : screens)
        box |= place.geometry;
    QImage picture(desktop, QImage::Format_RGB32);
    picture.fill(Qt::gray);
    // The scale comes from the widths alone. For "scales 1 and 2" the box is 960 wide and the
    // picture 1920, so the scale is 2 and the second screen is drawn at (1280,0) at 640×480.
    const qreal scale = desktop.width() / qreal(box.width());
    QPainter painter(&picture);
    for (int i = 0; i < screens.size(); ++i) {
        // Moved so the box's top-left is the picture's origin. In "negative place" the first
        // screen is drawn at (200,100).
        const QRect place = screens[i].geometry.translated(-box.topLeft());
        paintQuarters(painter,
            QRectF(place.x() * scale, place.y() * scale, place.width() * scale, place.height() * scale).toRect(),
            i == 0 ? LeftColours : RightColours);
    }
    painter.end();

    // Each result must keep its screen's logical geometry and come at its own ratio, whatever
    // scale the whole picture was drawn at.
    const QList<ScreenShot> shots = PortalScreenGrabber::cutIntoScreens(picture, screens);
    QCOMPARE(shots.size(), screens.size());
    for (int i = 0; i < screens.size(); ++i) {
        QCOMPARE(shots[i].geometry, screens[i].geometry);
        QCOMPARE(shots[i].picture.devicePixelRatio(), screens[i].ratio);
        // For example, 320×240 at ratio 2 gives 640×480.
        QCOMPARE(shots[i].picture.size(), (QSizeF(screens[i].geometry.size()) * screens[i].ratio).toSize());
        QCOMPARE(shots[i].picture.format(), QImage::Format_RGB32);
        const QList<QRgb> middles = quarterMiddles(shots[i].picture);
        for (int quarter = 0; quarter < 4; ++quarter)
            QVERIFY2(near(middles[quarter], (i == 0 ? LeftColours : RightColours)[quarter]),
                qPrintable(u"screen %1 quarter %2: %3"_s.arg(i).arg(quarter).arg(middles[quarter], 8, 16)));
    }
}

void TestPortalScreenGrabber::refusedWithoutDialogAsksWithIt()
{
    m_portal->interactive.clear();
    // Refused without a dialog first, then granted when asked again with one.
    m_portal->codes = { 2, 0 };
    m_portal->picture = QImage(QGuiApplication::primaryScreen()->geometry().size(), QImage::Format_RGB32);
    m_portal->picture.fill(Qt::darkCyan);
    // No fallback grabber, so the picture can only come from the portal.
    PortalScreenGrabber grabber(connect(u"client-asks"_s), nullptr, 5000);

    const auto shots = grabber.grabScreens();
    QVERIFY2(shots, qPrintable(shots ? QString() : shots.error().code + u": "_s + shots.error().message));
    QCOMPARE(m_portal->interactive, (QList<bool>{ false, true }));
    QVERIFY(!shots->isEmpty());
    // Only the first shot's corner is checked, since every shot shows the same uniform fill.
    QVERIFY(near(shots->first().picture.pixel(5, 5), Qt::darkCyan));
    // The portal's file is gone once read.
    QCOMPARE(m_portal->files.size(), 1);
    QVERIFY(!QFile::exists(m_portal->files.first()));
}

void TestPortalScreenGrabber::cancelledOrRefused_data()
{
    QTest::addColumn<QList<uint>>("codes");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QList<bool>>("asked");

    QTest::newRow("cancelled") << QList<uint>{ 1 } << u"cancelled"_s << QList<bool>{ false };
    // The dialog is shown after the silent refusal and then cancelled, which stays "cancelled".
    QTest::newRow("cancelled in the dialog") << QList<uint>{ 2, 1 } << u"cancelled"_s << QList<bool>{ false, true };
    // Two refusals, the second with the dialog, give "forbidden".
    QTest::newRow("refused twice") << QList<uint>{ 2, 2 } << u"forbidden"_s << QList<bool>{ false, true };
}

void TestPortalScreenGrabber::cancelledOrRefused()
{
    QFETCH(QList<uint>, codes);
    QFETCH(QString, error);
    QFETCH(QList<bool>, asked);
    m_portal->interactive.clear();
    m_portal->codes = codes;
    auto fallback = std::make_unique<quindo::fakes::FakeScreenGrabber>();
    // The raw pointer is kept before ownership moves into the grabber, so the case can read
    // `grabs` afterwards.
    quindo::fakes::FakeScreenGrabber *x11 = fallback.get();
    // The data tag gives each row a connection name of its own.
    PortalScreenGrabber grabber(connect(u"client-"_s + QTest::currentDataTag()), std::move(fallback), 5000);

    const auto shots = grabber.grabScreens();
    QVERIFY(!shots);
    QCOMPARE(shots.error().code, error);
    QVERIFY(!shots.error().message.isEmpty());
    QCOMPARE(m_portal->interactive, asked);
    // A portal that said no is not gone round through X11.
    QCOMPARE(x11->grabs, 0);
}

void TestPortalScreenGrabber::withoutPortal()
{
    // A second private bus where nobody owns the portal name.
    quindo::tests::PrivateSessionBus empty;
    if (const auto reason = empty.start())
        QSKIP(qPrintable(*reason));
    const QDBusConnection bus = QDBusConnection::connectToBus(empty.address(), u"no-portal"_s);

    // Under XWayland without a portal: X11 reads what it can.
    auto fallback = std::make_unique<quindo::fakes::FakeScreenGrabber>();
    // The fallback has one patterned 100×80 shot to give.
    fallback->shots = { quindo::fakes::FakeScreenGrabber::patterned(QRect(0, 0, 100, 80)) };
    quindo::fakes::FakeScreenGrabber *x11 = fallback.get();
    PortalScreenGrabber withX11(bus, std::move(fallback), 5000);
    const auto shots = withX11.grabScreens();
    QVERIFY(shots);
    // Exactly one grab went through the fallback.
    QCOMPARE(x11->grabs, 1);

    // Nothing at all: forbidden, with what the agent can do about it.
    PortalScreenGrabber alone(bus, nullptr, 5000);
    const auto none = alone.grabScreens();
    QVERIFY(!none);
    QCOMPARE(none.error().code, u"forbidden"_s);
    // The message names both ways out: installing xdg-desktop-portal or running under X11.
    QVERIFY(none.error().message.contains(u"xdg-desktop-portal"_s));
    QVERIFY(none.error().message.contains(u"X11"_s));
}

void TestPortalScreenGrabber::grabsUnderHeadlessSway()
{
    if (m_noCompositor)
        QSKIP(qPrintable(u"no headless Wayland desktop: "_s + *m_noCompositor));
    QCOMPARE(QGuiApplication::platformName(), u"wayland"_s);
    // QTRY, since the outputs may appear only after the application has started.
    QTRY_COMPARE(QGuiApplication::screens().size(), 2);
    QScreen *left = nullptr;
    QScreen *right = nullptr;
    for (QScreen *screen : QGuiApplication::screens())
        (screen->geometry().x() == 0 ? left : right) = screen;
    QVERIFY(left && right);
    QCOMPARE(left->devicePixelRatio(), 1.0);
    QCOMPARE(right->devicePixelRatio(), 2.0);

    // A window of known colours filling each screen (the compositor places
    // them by their titles).
    QuartersWindow leftWindow(LeftColours);
    QuartersWindow rightWindow(RightColours);
    leftWindow.setWindowTitle(u"quindo-left"_s);
    rightWindow.setWindowTitle(u"quindo-right"_s);
    leftWindow.show();
    rightWindow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&leftWindow));
    QVERIFY(QTest::qWaitForWindowExposed(&rightWindow));
    // The compositor makes each window fill its output, so the window sizes must reach the screen
    // sizes.
    QTRY_COMPARE(leftWindow.size(), left->geometry().size());
    QTRY_COMPARE(rightWindow.size(), right->geometry().size());
    // Moved to the scale-2 output, the window draws again at its scale.
    QTRY_COMPARE(rightWindow.devicePixelRatio(), 2.0);
    rightWindow.repaint();
    QTest::qWait(500);

    // The real session bus, where the real portal runs, not the test's private bus.
    PortalScreenGrabber grabber(QDBusConnection::sessionBus(), nullptr, 20000);
    const auto shots = grabber.grabScreens();
    QVERIFY2(shots, qPrintable(shots ? QString() : shots.error().code + u": "_s + shots.error().message));
    // One shot per output.
    QCOMPARE(shots->size(), 2);
    for (const ScreenShot &shot : *shots) {
        const bool isLeft = shot.screen == left;
        // Kept for a look where asked for.
        if (const QString keep = qEnvironmentVariable("QUINDO_KEEP_CAPTURE"); !keep.isEmpty())
            shot.picture.save(keep + (isLeft ? u"-left.png"_s : u"-right.png"_s));
        QCOMPARE(shot.geometry, shot.screen->geometry());
        // Both outputs give pictures of HeadlessWayland::OutputPixels, whatever their scale.
        QCOMPARE(shot.picture.size(), quindo::tests::HeadlessWayland::OutputPixels);
        QCOMPARE(shot.picture.devicePixelRatio(), shot.screen->devicePixelRatio());
        const QList<QRgb> middles = quarterMiddles(shot.picture);
        for (int quarter = 0; quarter < 4; ++quarter)
            QVERIFY2(near(middles[quarter], (isLeft ? LeftColours : RightColours)[quarter]),
                qPrintable(u"%1 quarter %2: %3"_s.arg(isLeft ? u"left"_s : u"right"_s)
                               .arg(quarter)
                               .arg(middles[quarter], 8, 16)));
    }
    // xdg-desktop-portal-wlr's picture file is gone once read.
    QVERIFY(!QFile::exists(u"/tmp/out.png"_s));
}

int main(int argc, char *argv[])
{
    // The compositor comes first: the application connects to it as it
    // starts. Where it cannot start the test runs offscreen and the real
    // grab skips with the reason.
    quindo::tests::HeadlessWayland wayland;
    // The start yields a reason only when the compositor cannot run.
    const std::optional<QString> noCompositor = wayland.start();
    if (noCompositor) {
        // Offscreen lets the other cases run; grabsUnderHeadlessSway then skips with the reason.
        qputenv("QT_QPA_PLATFORM", "offscreen");
    } else {
        wayland.join();
        qputenv("QT_QPA_PLATFORM", "wayland");
    }
    QApplication app(argc, argv);
    // The test reads the reason to decide whether the real grab can run.
    TestPortalScreenGrabber test(noCompositor, &wayland);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_portalscreengrabber.moc"
