// From the workbench page to the picture-upload host on a real X desktop
// (a virtual display of the test's own): the page calls jietu1, the agent
// selects a region of the frozen screen and sends it, the stand-in gets the
// exact capture file and the page gets its address.

#include "capture/captureoperations.h"
#include "capture/capturetoolbar.h"
#include "platform/htmlview.h"
#include "platform/webenginepage.h"
#include "standincontrol.h"
#include "support/mainwindowfixture.h"
#include "support/pagewait.h"
#include "support/standin.h"
#include "support/virtualdisplay.h"

#include <QApplication>
#include <QFile>
#include <QImageReader>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QWindow>

using namespace quindo;
using namespace Qt::StringLiterals;

class TstCaptureDesktop : public QObject
{
    Q_OBJECT

public:
    // A reason that skips the whole test case, or nothing when the desktop can be used.
    explicit TstCaptureDesktop(std::optional<QString> unavailable)
        : m_unavailable(std::move(unavailable))
    { }

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void captureFromThePage();

private:
    std::optional<QString> m_unavailable;
    std::unique_ptr<tests::StandIn> m_standin;
    tests::MainWindowFixture m_main;
};

void TstCaptureDesktop::initTestCase()
{
    if (m_unavailable)
        QSKIP(qPrintable(*m_unavailable));
    // Capturing grabs a real X screen, so any other platform is an error here rather than a skip.
    QCOMPARE(QGuiApplication::platformName(), u"xcb"_s);
    m_standin = std::make_unique<tests::StandIn>(QStringLiteral(QUINDO_STANDIN));
    QVERIFY(m_standin->isRunning());
    QVERIFY(m_main.create(m_standin->base()));
    // The spy starts before the page is opened, so a quick completion is not missed; a completion
    // counts only when its second argument is true.
    QSignalSpy complete(m_main.window->WebBrowser1(), &platform::HtmlView::documentComplete);
    QVERIFY(m_main.window->openWorkbench(m_standin->url(u"/workbench.html"_s)));
    QVERIFY(tests::waitUntil([&] {
        return std::any_of(complete.cbegin(), complete.cend(), [](const auto &args) { return args.at(1).toBool(); });
    }));
}

void TstCaptureDesktop::cleanupTestCase()
{
    m_main.window.reset();
    m_standin.reset();
}

void TstCaptureDesktop::captureFromThePage()
{
    capture::CaptureOperations *capture = m_main.window->capture();
    QVERIFY(capture);
    // Listening starts before the page's call, since captureShown may fire during it.
    QSignalSpy shown(capture, &capture::CaptureOperations::captureShown);
    // Returns an error instead of throwing when the page has no client object, so the failure
    // message says why.
    const QJsonObject called = tests::evaluate(*tests::workbenchPage(*m_main.window), uR"(
        if (!window.quindovb) return {error: 'no client object'};
        window.quindovb.jietu1(1);
        return {called: true};)"_s);
    QVERIFY2(called.value(u"called"_s).toBool(), qPrintable(called.value(u"error"_s).toString()));
    QVERIFY(tests::waitUntil([&] { return !shown.isEmpty(); }, 10000));
    QCOMPARE(capture->captureWindows().size(), 1);
    capture::Jietu *window = capture->captureWindows().first();
    // Mouse events reach the capture window only once it is exposed.
    QVERIFY(tests::waitUntil([&] { return window->windowHandle() && window->windowHandle()->isExposed(); }, 10000));

    QTest::mousePress(window, Qt::LeftButton, {}, { 200, 150 });
    // The move is built by hand so that it carries the left button as held, which the selection
    // drag needs.
    QMouseEvent move(
        QEvent::MouseMove, QPointF(520, 390), window->mapToGlobal(QPointF(520, 390)), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(window, &move);
    QTest::mouseRelease(window, Qt::LeftButton, {}, { 520, 390 });
    // Press at (200,150) and release at (520,390) give a width of 520-200=320 and a height of
    // 390-150=240.
    QCOMPARE(window->selection(), QRect(200, 150, 320, 240));

    // This spy starts before the click, so a fast upload is still caught.
    QSignalSpy delivered(capture, &capture::CaptureOperations::captureDelivered);
    window->Picture1()->Image2(capture::CaptureToolbar::Send)->click();
    QVERIFY(tests::waitUntil([&] { return !delivered.isEmpty(); }, 20000));

    const QJsonObject seen = tests::standinControl(m_standin->url(u"/__standin/picupload"_s));
    QCOMPARE(seen.value(u"count"_s).toInt(), 1);
    QFile file(capture->frmUpload()->txtUploadFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QByteArray::fromBase64(seen.value(u"last_file"_s).toString().toLatin1()), file.readAll());
    // The stored picture is the selection's size, not the whole screen's.
    QCOMPARE(QImageReader(file.fileName()).size(), QSize(320, 240));

    const QString expected = m_standin->base().toString() + u'/' + seen.value(u"last_path"_s).toString();
    QJsonObject page;
    // The page is evaluated again on each poll, because the address arrives after the upload
    // finishes.
    QVERIFY(tests::waitUntil(
        [&] {
            page = tests::evaluate(*tests::workbenchPage(*m_main.window), uR"(
                return {url: document.getElementById('capture_url').value,
                        capture: document.getElementById('capture').value,
                        log: document.getElementById('Log').textContent};)"_s);
            return page.value(u"url"_s).toString() == expected;
        },
        10000));
    QCOMPARE(page.value(u"capture"_s).toString(), u"3"_s);
    QVERIFY(page.value(u"log"_s).toString().contains(u"qdclient.uploading()"_s));
    // Exactly one sendcapture in the log means the capture reached the page only once.
    QCOMPARE(page.value(u"log"_s).toString().count(u"sendcapture"_s), 1);
}

int main(int argc, char *argv[])
{
    return tests::runOnVirtualDisplay<TstCaptureDesktop>(argc, argv);
}

#include "tst_capturedesktop.moc"
