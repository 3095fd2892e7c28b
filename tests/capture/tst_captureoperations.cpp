// jietu1 to the page's sendcapture(): the capture windows, the capture
// file, the upload to the stand-in and what the page is told on every way
// a capture can end.

#include "capture/capturetoolbar.h"
#include "capturefixture.h"
#include "standincontrol.h"
#include "support/standin.h"

#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using namespace quindo;
using namespace quindo::capture;
using namespace Qt::StringLiterals;

namespace {

// Drags out a selection on a capture window with a press at from, a move to to and a release at
// to. The move is built by hand with LeftButton in its buttons so the window sees the button held
// while the pointer moves. For example, select(window, {100, 100}, {300, 250}) leaves a selection
// of QRect(100, 100, 200, 150).
void select(Jietu *window, QPoint from, QPoint to)
{
    QTest::mousePress(window, Qt::LeftButton, {}, from);
    QMouseEvent move(QEvent::MouseMove, to, window->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(window, &move);
    QTest::mouseRelease(window, Qt::LeftButton, {}, to);
}

} // namespace

// Drives CaptureOperations through a fresh CaptureFixture in each test, with uploads going to one
// StandIn process shared by all the tests.
class TstCaptureOperations : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void sendReachesThePage();
    void aSecondCaptureStartsClean();
    void rightClickOnTheMainWindow();
    void popupsStayBelowTheCapture();
    void selectionAcrossScreens();
    void minimisedDuringCapture();
    void endingsTellThePage_data();
    void endingsTellThePage();
    void noScreen_data();
    void noScreen();
    void unwritableFolder();
    void hostFailuresTellThePage_data();
    void hostFailuresTellThePage();
    void closedSocketEndsTheWatch();
    void saveAs_data();
    void saveAs();
    void otherArgumentsDoNothing();
    void idleTimer12DoesNothing();
    void newCaptureDropsTheRunningUpload();
    void windowsGoneEndTheCapture();

private:
    // Passes settings to tests::standinControl for the StandIn's picupload control path and
    // returns its JSON. Called with no settings, it reads back count, last_path and last_file.
    // Called with reset, mode or delay_ms, it sets up how the next upload is answered.
    QJsonObject control(const QJsonObject &settings = {})
    {
        return tests::standinControl(m_standin->url(u"/__standin/picupload"_s), settings);
    }
    Jietu *startCapture(tests::CaptureFixture &f);

    // Created once in initTestCase; each fixture only gets its base URL.
    std::unique_ptr<tests::StandIn> m_standin;
};

void TstCaptureOperations::initTestCase()
{
    m_standin = std::make_unique<tests::StandIn>(QStringLiteral(QUINDO_STANDIN));
    // A failed check in initTestCase stops every test function, so nothing runs without the
    // StandIn.
    QVERIFY(m_standin->isRunning());
}

void TstCaptureOperations::init()
{
    // Resets the StandIn before every test function and data row, so upload counts and mode or
    // delay settings never carry over from earlier tests.
    control({ { u"reset"_s, true } });
}

// Returns the capture window only if captureShown fired during jietu1(1) itself and exactly one
// window exists; otherwise it returns nullptr, which every caller checks with QVERIFY. Captures
// that open two windows call jietu1 directly.
Jietu *TstCaptureOperations::startCapture(tests::CaptureFixture &f)
{
    QSignalSpy shown(f.operations.get(), &CaptureOperations::captureShown);
    f.operations->jietu1(1);
    if (shown.isEmpty() || f.operations->captureWindows().size() != 1)
        return nullptr;
    return f.operations->captureWindows().first();
}

void TstCaptureOperations::sendReachesThePage()
{
    tests::CaptureFixture f(m_standin->base());
    Jietu *window = startCapture(f);
    QVERIFY(window);
    QVERIFY(window->isVisible());
    // Gives a selection of 200 x 150, the size checked later on the JPEG.
    select(window, { 100, 100 }, { 300, 250 });
    QSignalSpy delivered(f.operations.get(), &CaptureOperations::captureDelivered);
    window->Picture1()->Image2(CaptureToolbar::Send)->click();
    // The windows close as soon as Send is clicked, while the upload is still running. During that
    // wait the page has run qdclient.uploading() once and Timer12 is active.
    QTRY_VERIFY(f.operations->captureWindows().isEmpty());
    QCOMPARE(f.scriptCount(u"qdclient.uploading()"_s), 1);
    QVERIFY(f.operations->Timer12()->isActive());
    // captureDelivered ends the wait; 15 s covers the whole round trip to the StandIn.
    QVERIFY(delivered.wait(15000));

    // With no settings, control() returns what the StandIn recorded: one upload, its path and its
    // body in base64.
    const QJsonObject seen = control();
    QCOMPARE(seen.value(u"count"_s).toInt(), 1);
    QCOMPARE(f.element(u"capture"_s), u"3"_s);
    // capture_url is the StandIn base, a slash, then the path it stored the upload under.
    QCOMPARE(f.element(u"capture_url"_s), m_standin->base().toString() + u'/' + seen.value(u"last_path"_s).toString());
    QCOMPARE(f.scriptCount(u"sendcapture()"_s), 1);
    QCOMPARE(f.operations->firstjt, 1);
    // Once delivery is done, Timer12 is stopped and no message was shown.
    QVERIFY(!f.operations->Timer12()->isActive());
    QVERIFY(f.messages.isEmpty());

    // The file sent is the capture file, a 200 x 150 JPEG in the capture folder.
    const QString file = f.operations->frmUpload()->txtUploadFile();
    QVERIFY(file.startsWith(f.dir.filePath(u"captures"_s)));
    QFile written(file);
    QVERIFY(written.open(QIODevice::ReadOnly));
    // The bytes the StandIn received, decoded from base64, must equal the file on disk.
    QCOMPARE(QByteArray::fromBase64(seen.value(u"last_file"_s).toString().toLatin1()), written.readAll());
    QImageReader reader(file);
    QCOMPARE(reader.format(), "jpeg"_ba);
    QCOMPARE(reader.size(), QSize(200, 150));

    // A second capture gets a file of its own.
    window = startCapture(f);
    QVERIFY(window);
    select(window, { 10, 10 }, { 60, 60 });
    window->Picture1()->Image2(CaptureToolbar::Send)->click();
    QVERIFY(delivered.wait(15000));
    QVERIFY(f.operations->frmUpload()->txtUploadFile() != file);
    // After the second send, the first capture file no longer exists.
    QVERIFY(!QFile::exists(file));
}

void TstCaptureOperations::aSecondCaptureStartsClean()
{
    tests::CaptureFixture f(m_standin->base());
    QPointer<Jietu> window = startCapture(f);
    QVERIFY(window);
    select(window, { 100, 100 }, { 300, 250 });
    // Chooses the Rectangle tool and colour index 13, then draws one box from (120, 120) to (200,
    // 200). That makes histTop 2: the clean screen plus one mark.
    window->Picture1()->Image2(CaptureToolbar::Rectangle)->click();
    static_cast<QAbstractButton *>(window->Picture2()->Pcolor(13))->click();
    QTest::mousePress(window, Qt::LeftButton, {}, { 120, 120 });
    QTest::mouseRelease(window, Qt::LeftButton, {}, { 200, 200 });
    QCOMPARE(window->history().histTop(), 2);
    window->Picture1()->Image2(CaptureToolbar::Leave)->click();
    QVERIFY(f.operations->captureWindows().isEmpty());
    // The hidden window lets go of the screen it froze.
    QVERIFY(window && window->isHidden());
    // The QPointer turns null if the window is deleted, so this check also requires the window to
    // be kept and only hidden.
    QVERIFY(window->history().current().isNull());

    // A new 640 x 480 shot, different from the first, shows that the next capture takes a fresh
    // grab.
    f.grabber.shots = { fakes::FakeScreenGrabber::patterned(QRect(0, 0, 640, 480)) };
    Jietu *again = startCapture(f);
    QVERIFY(again);
    QVERIFY(again->isVisible());
    // Every piece of window state starts over: geometry, picture, history, selection, mode,
    // toolbars, the checked tool, the colour (back to red) and the size label.
    QCOMPARE(again->geometry(), QRect(0, 0, 640, 480));
    QCOMPARE(again->history().current(), f.grabber.shots.first().picture);
    QCOMPARE(again->history().histTop(), 1);
    QCOMPARE(again->selection(), QRect());
    QCOMPARE(again->selMode(), Jietu::SelectionMode::Draw);
    QVERIFY(!again->annotating());
    QVERIFY(!again->frameShown());
    QVERIFY(again->Picture1()->isHidden());
    QVERIFY(!again->Picture1()->Image2(CaptureToolbar::Rectangle)->isChecked());
    QVERIFY(again->Picture2()->isHidden());
    QCOMPARE(again->Picture2()->currentColour(), QColor(0xFF, 0x00, 0x00));
    QCOMPARE(again->LblPos()->text(), u"宽X高"_s);
    QVERIFY(again->LblPos()->isHidden());
    QVERIFY(again->TextEdit()->isHidden());
    select(again, { 10, 10 }, { 60, 60 });
    QCOMPARE(again->selection(), QRect(10, 10, 50, 50));
    QVERIFY(again->Picture1()->isVisible());
}

void TstCaptureOperations::rightClickOnTheMainWindow()
{
    tests::CaptureFixture f(m_standin->base());
    // A child of the main window whose spied context-menu signal shows whether a menu request gets
    // through while a capture is up.
    auto *button = new QPushButton(u"菜单"_s, &f.window);
    button->setContextMenuPolicy(Qt::CustomContextMenu);
    button->show();
    QSignalSpy menu(button, &QWidget::customContextMenuRequested);
    // Sends the menu request on its own, apart from the right clicks before it, so the test
    // decides when it arrives.
    const auto askForMenu = [button] {
        QContextMenuEvent event(QContextMenuEvent::Mouse, { 5, 5 }, button->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(button, &event);
    };
    Jietu *window = startCapture(f);
    QVERIFY(window);
    select(window, { 100, 100 }, { 300, 250 });
    // A left click on the main window during the capture leaves the selection as it was.
    QTest::mouseClick(&f.window, Qt::LeftButton, {}, { 390, 290 });
    QCOMPARE(window->selection(), QRect(100, 100, 200, 150));

    // The first right click, on a child of the main window, drops the
    // selection and opens no menu there.
    QTest::mouseClick(button, Qt::RightButton);
    askForMenu();
    QCOMPARE(menu.size(), 0);
    QCOMPARE(f.operations->captureWindows().size(), 1);
    QCOMPARE(window->selection(), QRect());
    QCOMPARE(window->selMode(), Jietu::SelectionMode::Draw);
    QVERIFY(window->Picture1()->isHidden());
    QCOMPARE(f.scriptCount(u"sendcapture()"_s), 0);

    // The next ends the capture.
    QTest::mouseClick(&f.window, Qt::RightButton, {}, { 390, 290 });
    // With no selection left, a second right click ends the capture and tells the page, just like
    // the other endings.
    QVERIFY(f.operations->captureWindows().isEmpty());
    QCOMPARE(f.element(u"capture"_s), u"3"_s);
    QCOMPARE(f.scriptCount(u"sendcapture()"_s), 1);

    // Without a capture, right clicks are the main window's again.
    askForMenu();
    QCOMPARE(menu.size(), 1);
    QCOMPARE(f.scriptCount(u"sendcapture()"_s), 1);
}

void TstCaptureOperations::popupsStayBelowTheCapture()
{
    tests::CaptureFixture f(m_standin->base());
    // Both the fixture and the main window are set to stay on top. Starting the capture clears the
    // main window's hint.
    f.onTop = true;
    f.window.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    f.window.show();
    Jietu *window = startCapture(f);
    QVERIFY(window);
    QVERIFY(!f.window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // Counts the ZOrderChange events the capture window receives and passes every event on. A
    // higher count means the window was restacked.
    struct RaiseWatch : QObject
    {
        int count = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            count += event->type() == QEvent::ZOrderChange;
            return false;
        }
    } watch;
    window->installEventFilter(&watch);

    // A popup of the main window that comes up, or is raised, during the capture.
    QWidget popup(&f.window, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    popup.resize(200, 100);
    popup.show();
    // QTRY, because the restack after a popup appears need not be immediate.
    QTRY_VERIFY(watch.count > 0);
    int raises = watch.count;
    popup.raise();
    QTRY_VERIFY(watch.count > raises);
    // While the capture is up, the fixture's popupRaises stays 0. Once the capture ends it is 1,
    // and the stays-on-top hint is back.
    QCOMPARE(f.popupRaises, 0);

    window->Picture1()->Image2(CaptureToolbar::Leave)->click();
    QVERIFY(f.window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QCOMPARE(f.popupRaises, 1);
    // After it, the popups are left alone.
    raises = watch.count;
    popup.hide();
    popup.show();
    // Gives any late restack 20 ms to arrive before the count is compared.
    QTest::qWait(20);
    QCOMPARE(watch.count, raises);
}

void TstCaptureOperations::selectionAcrossScreens()
{
    tests::CaptureFixture f(m_standin->base());
    // A flat colour, so any pixel taken from the right screen is known.
    QImage right(640, 480, QImage::Format_RGB32);
    right.fill(QColor(0x20, 0x40, 0x60));
    const platform::ScreenShot left = fakes::FakeScreenGrabber::patterned(QRect(0, 0, 800, 600));
    // Two screens side by side: 800 x 600 at the origin and 640 x 480 at x = 800. Together they
    // give one window of 1440 x 600.
    f.grabber.shots = { left, platform::ScreenShot{ nullptr, QRect(800, 0, 640, 480), right } };
    Jietu *window = startCapture(f);
    QVERIFY(window);
    QCOMPARE(window->geometry(), QRect(0, 0, 1440, 600));
    // The selection straddles x = 800. Its column 50 is desktop x 750, on the left screen; its
    // column 150 is x 850, on the right screen.
    select(window, { 700, 100 }, { 900, 300 });
    QCOMPARE(window->selection(), QRect(700, 100, 200, 200));
    const QImage part = window->selectedPicture();
    QCOMPARE(part.size(), QSize(200, 200));
    QCOMPARE(part.pixelColor(50, 50), left.picture.pixelColor(750, 150));
    QCOMPARE(part.pixelColor(150, 50), QColor(0x20, 0x40, 0x60));
    // The corner of the desktop that no screen shows is black.
    QCOMPARE(window->history().current().pixelColor(1000, 550), QColor(Qt::black));
    window->Picture1()->Image2(CaptureToolbar::Leave)->click();

    // Screens of different scales keep a window each.
    right.setDevicePixelRatio(2);
    f.grabber.shots = { left, platform::ScreenShot{ nullptr, QRect(800, 0, 320, 240), right } };
    f.operations->jietu1(1);
    QCOMPARE(f.operations->captureWindows().size(), 2);
    QCOMPARE(f.operations->captureWindows().at(0)->geometry(), QRect(0, 0, 800, 600));
    QCOMPARE(f.operations->captureWindows().at(1)->geometry(), QRect(800, 0, 320, 240));
}

void TstCaptureOperations::minimisedDuringCapture()
{
    tests::CaptureFixture f(m_standin->base());
    QSignalSpy shown(f.operations.get(), &CaptureOperations::captureShown);
    // jietu1(2) minimises the main window and arms Timer15. The capture appears later, the timer
    // is then off, and Escape brings the main window back.
    f.operations->jietu1(2);
    QVERIFY(f.window.isMinimized());
    QVERIFY(f.operations->Timer15()->isActive());
    QVERIFY(shown.wait(5000));
    QVERIFY(!f.operations->Timer15()->isActive());
    QTest::keyClick(f.operations->captureWindows().first(), Qt::Key_Escape);
    QVERIFY(!f.window.isMinimized());
}

// Four ways to end a capture without sending anything.
void TstCaptureOperations::endingsTellThePage_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("escape") << u"escape"_s;
    QTest::newRow("leave button") << u"leave"_s;
    QTest::newRow("right click") << u"right"_s;
    QTest::newRow("window closed") << u"close"_s;
}

void TstCaptureOperations::endingsTellThePage()
{
    QFETCH(QString, how);
    tests::CaptureFixture f(m_standin->base());
    Jietu *window = startCapture(f);
    QVERIFY(window);
    if (how == u"escape") {
        QTest::keyClick(window, Qt::Key_Escape);
    } else if (how == u"leave") {
        // Leave is only reachable after a selection, because the toolbar stays hidden until one is
        // made.
        select(window, { 100, 100 }, { 300, 250 });
        window->Picture1()->Image2(CaptureToolbar::Leave)->click();
    } else if (how == u"right") {
        QTest::mouseClick(window, Qt::RightButton, {}, { 50, 50 });
    } else {
        window->close();
    }
    // Whichever way the capture ends, the page hears the same thing. capture becomes 3,
    // sendcapture() runs once, capture_url stays empty, Timer12 is off and nothing is uploaded.
    QTRY_VERIFY(f.operations->captureWindows().isEmpty());
    QCOMPARE(f.element(u"capture"_s), u"3"_s);
    QCOMPARE(f.scriptCount(u"sendcapture()"_s), 1);
    QCOMPARE(f.operations->firstjt, 1);
    QCOMPARE(f.element(u"capture_url"_s), QString());
    QVERIFY(!f.operations->Timer12()->isActive());
    QCOMPARE(control().value(u"count"_s).toInt(), 0);
}

void TstCaptureOperations::noScreen_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QStringList>("said"); // what the message must name; empty: no message
    // Why, and what to do about it.
    QTest::newRow("compositor forbids") << u"forbidden"_s << QStringList{ u"截图已取消"_s, u"xdg-desktop-portal"_s, u"X11"_s };
    QTest::newRow("no screen") << u"no-screen"_s << QStringList{ u"截图已取消"_s };
    // The agent closed the desktop's screenshot dialog.
    QTest::newRow("cancelled in the portal") << u"cancelled"_s << QStringList{};
}

void TstCaptureOperations::noScreen()
{
    QFETCH(QString, code);
    QFETCH(QStringList, said);
    tests::CaptureFixture f(m_standin->base());
    // The grabber fails with the row's code. The page is still told the capture ended, though no
    // window ever opened.
    f.grabber.error = core::Error{ code, u"x"_s };
    f.operations->jietu1(1);
    QVERIFY(f.operations->captureWindows().isEmpty());
    QCOMPARE(f.element(u"capture"_s), u"3"_s);
    QCOMPARE(f.scriptCount(u"sendcapture()"_s), 1);
    QCOMPARE(f.messages.size(), said.isEmpty() ? 0 : 1);
    for (const QString &part : said)
        QVERIFY2(f.messages.first().contains(part), qPrintable(f.messages.first()));
}

void TstCaptureOperations::unwritableFolder()
{
    // The capture folder is under /proc, where it can't be written. The send then fails before any
    // upload: one message, no uploading() script, and the StandIn counts nothing.
    tests::CaptureFixture f(m_standin->base(), u"/proc/quindo-not-here"_s);
    Jietu *window = startCapture(f);
    QVERIFY(window);
    select(window, { 100, 100 }, { 300, 250 });
    window->Picture1()->Image2(CaptureToolbar::Send)->click();
    QTRY_VERIFY(f.operations->captureWindows().isEmpty());
    QCOMPARE(f.messages.size(), 1);
    QVERIFY(f.messages.first().contains(u"未发送"_s));
    QCOMPARE(f.scriptCount(u"qdclient.uploading()"_s), 0);
    QCOMPARE(f.scriptCount(u"sendcapture()"_s), 1);
    QCOMPARE(f.element(u"capture_url"_s), QString());
    QCOMPARE(control().value(u"count"_s).toInt(), 0);
}

void TstCaptureOperations::hostFailuresTellThePage_data()
{
    // StandIn modes for answering the upload.
    QTest::addColumn<QString>("mode");
    QTest::newRow("error status") << u"error"_s;
    QTest::newRow("garbage") << u"garbage"_s;
    QTest::newRow("closed") << u"close"_s;
    QTest::newRow("too slow") << u"slow"_s;
}

void TstCaptureOperations::hostFailuresTellThePage()
{
    QFETCH(QString, mode);
    // Only the slow row delays the StandIn, by 3000 ms. Together with the fixture's
    // FrmUpload::Timeouts{3000, 500}, that row fails too.
    control({ { u"mode"_s, mode }, { u"delay_ms"_s, mode == u"slow" ? 3000 : 0 } });
    tests::CaptureFixture f(m_standin->base(), QString(), FrmUpload::Timeouts{ 3000, 500 });
    Jietu *window = startCapture(f);
    QVERIFY(window);
    select(window, { 100, 100 }, { 300, 250 });
    QSignalSpy delivered(f.operations.get(), &CaptureOperations::captureDelivered);
    window->Picture1()->Image2(CaptureToolbar::Send)->click();
    // captureDelivered is also emitted when the upload fails, so one wait covers all four rows;
    // each row ends with one message and no URL.
    QVERIFY(delivered.wait(15000));
    QCOMPARE(f.element(u"capture"_s), u"3"_s);
    QCOMPARE(f.element(u"capture_url"_s), QString());
    QCOMPARE(f.scriptCount(u"sendcapture()"_s), 1);
    QCOMPARE(f.messages.size(), 1);
    QVERIFY(f.messages.first().startsWith(u"截图发送失败"_s));
}

void TstCaptureOperations::closedSocketEndsTheWatch()
{
    // The StandIn holds the upload for 3 s. QTRY waits until the StandIn has the request, and only
    // then is closejietu() called while the upload is still running.
    control({ { u"mode"_s, u"slow"_s }, { u"delay_ms"_s, 3000 } });
    tests::CaptureFixture f(m_standin->base());
    Jietu *window = startCapture(f);
    QVERIFY(window);
    select(window, { 100, 100 }, { 300, 250 });
    window->Picture1()->Image2(CaptureToolbar::Send)->click();
    QTRY_COMPARE(control().value(u"count"_s).toInt(), 1);
    f.operations->closejietu();
    // Closing stops Timer12, and the page gets sendcapture() once with no URL.
    QTRY_VERIFY(!f.operations->Timer12()->isActive());
    QCOMPARE(f.scriptCount(u"sendcapture()"_s), 1);
    QCOMPARE(f.element(u"capture_url"_s), QString());
}

void TstCaptureOperations::saveAs_data()
{
    QTest::addColumn<QString>("name");
    // The row's file name decides the format, in any letter case, as the JPG row shows.
    QTest::addColumn<QByteArray>("format"); // empty: refused with a message
    QTest::newRow("png") << u"shot.png"_s << "png"_ba;
    QTest::newRow("JPG upper case") << u"shot.JPG"_s << "jpeg"_ba;
    QTest::newRow("jpeg") << u"shot.jpeg"_s << "jpeg"_ba;
    QTest::newRow("bmp") << u"shot.bmp"_s << "bmp"_ba;
    QTest::newRow("tiff") << u"shot.tiff"_s << "tiff"_ba;
    QTest::newRow("gif is not offered") << u"shot.gif"_s << QByteArray();
    QTest::newRow("unknown") << u"shot.xyz"_s << QByteArray();
}

void TstCaptureOperations::saveAs()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, format);
    tests::CaptureFixture f(m_standin->base());
    const QString path = f.dir.filePath(name);
    // The fixture's dialog returns this path as the chosen file.
    f.dialogs.nextFileName = path;
    Jietu *window = startCapture(f);
    QVERIFY(window);
    select(window, { 100, 100 }, { 300, 250 });
    window->Picture1()->Image2(CaptureToolbar::Save)->click();
    QTRY_VERIFY(f.operations->captureWindows().isEmpty());
    QCOMPARE(f.dialogs.lastTitle, u"保存为"_s);
    QCOMPARE(f.dialogs.lastSelected, 1);
    // The dialog opens with the second filter, the JPEG one, selected, and no filter offers gif.
    QVERIFY(f.dialogs.lastFilters.at(1).startsWith(u"JPEG文件"_s));
    QCOMPARE(f.element(u"capture"_s), u"3"_s);
    // Checked as at least once, not exactly once.
    QVERIFY(f.scriptCount(u"sendcapture()"_s) >= 1);
    QVERIFY(std::none_of(f.dialogs.lastFilters.cbegin(), f.dialogs.lastFilters.cend(),
        [](const QString &filter) { return filter.contains(u"gif"_s, Qt::CaseInsensitive); }));
    if (format.isEmpty()) {
        QVERIFY(!QFile::exists(path));
        // A refused format writes no file and shows one four-line error. It shows no message.
        QCOMPARE(f.errors.size(), 1);
        const QStringList lines = f.errors.first().split(u'\n');
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines.at(0), u"错误|在保存图片的过程中发生错误:"_s);
        QCOMPARE(lines.at(1), QString());
        QCOMPARE(lines.at(2), u"错误号: 2"_s); // the writer's "unsupported format"
        QVERIFY(lines.at(3).startsWith(u"错误描述: "_s));
        QVERIFY(f.messages.isEmpty());
    } else {
        QImageReader reader(path);
        QCOMPARE(reader.format(), format);
        QCOMPARE(reader.size(), QSize(200, 150));
        QVERIFY(f.messages.isEmpty());
    }
    // Saving never uploads.
    QCOMPARE(control().value(u"count"_s).toInt(), 0);
}

void TstCaptureOperations::otherArgumentsDoNothing()
{
    tests::CaptureFixture f(m_standin->base());
    // Arguments 0 and 3 grab nothing, open no window and run no script, unlike 1 and 2.
    f.operations->jietu1(0);
    f.operations->jietu1(3);
    QVERIFY(f.operations->captureWindows().isEmpty());
    QCOMPARE(f.grabber.grabs, 0);
    QVERIFY(f.workbench.scripts.empty());
}

void TstCaptureOperations::idleTimer12DoesNothing()
{
    tests::CaptureFixture f(m_standin->base());
    Jietu *window = startCapture(f);
    QVERIFY(window);
    select(window, { 100, 100 }, { 300, 250 });
    QSignalSpy delivered(f.operations.get(), &CaptureOperations::captureDelivered);
    window->Picture1()->Image2(CaptureToolbar::Send)->click();
    QVERIFY(delivered.wait(15000));
    QCOMPARE(f.scriptCount(u"sendcapture()"_s), 1);
    // The page asks again with nothing being uploaded: nothing happens.
    f.workbench.elements[u"capture"_s].clear();
    f.operations->firstjt = 0;
    f.operations->Timer12_Timer();
    QCOMPARE(f.scriptCount(u"sendcapture()"_s), 1);
    QCOMPARE(f.element(u"capture"_s), QString());
    QCOMPARE(f.operations->firstjt, 0);
    QVERIFY(!f.operations->Timer12()->isActive());
}

void TstCaptureOperations::newCaptureDropsTheRunningUpload()
{
    // The host holds the first upload for 3 s, so it is still running when the next capture
    // starts.
    control({ { u"mode"_s, u"slow"_s }, { u"delay_ms"_s, 3000 } });
    tests::CaptureFixture f(m_standin->base());
    Jietu *window = startCapture(f);
    QVERIFY(window);
    select(window, { 100, 100 }, { 300, 250 });
    window->Picture1()->Image2(CaptureToolbar::Send)->click();
    QTRY_COMPARE(control().value(u"count"_s).toInt(), 1);
    // The page starts the next capture while the host still thinks.
    window = startCapture(f);
    QVERIFY(window);
    // Starting a new capture stops Timer12 at once.
    QVERIFY(!f.operations->Timer12()->isActive());
    // Past two Timer12 ticks and the host's answer: the new capture hears nothing.
    QTest::qWait(3500);
    QCOMPARE(f.scriptCount(u"sendcapture()"_s), 0);
    QVERIFY(window->isVisible());
    QCOMPARE(f.element(u"capture_url"_s), QString());
}

void TstCaptureOperations::windowsGoneEndTheCapture()
{
    tests::CaptureFixture f(m_standin->base());
    Jietu *window = startCapture(f);
    QVERIFY(window);
    // Timer14 runs while the capture is up and is off once it ends.
    QVERIFY(f.operations->Timer14()->isActive());
    select(window, { 100, 100 }, { 300, 250 });
    // Taken away by the desktop, not ended by the agent.
    window->hide();
    QTRY_VERIFY(f.operations->captureWindows().isEmpty());
    QCOMPARE(f.scriptCount(u"sendcapture()"_s), 1);
    QCOMPARE(f.element(u"capture"_s), u"3"_s);
    QCOMPARE(f.operations->firstjt, 1);
    QVERIFY(!f.operations->Timer14()->isActive());
    QCOMPARE(control().value(u"count"_s).toInt(), 0);
}

QTEST_MAIN(TstCaptureOperations)
#include "tst_captureoperations.moc"
