// Capture timings on a 1920x1080 screen: from the page's jietu1 to the
// frozen window on the screen, from "发送截图" to the page's sendcapture()
// (through the stand-in's picture-upload host, also with an answer delay),
// from the host's answer to sendcapture(), and the memory of 100
// annotations. Runs on the desktop it is given (under Xvfb: a real X grab);
// on the offscreen platform a painted screen stands in for the grab.
// Prints figures; asserts nothing.

#include "capture/annotationhistory.h"
#include "capture/captureoperations.h"
#include "capture/capturetoolbar.h"
#include "capture/standincontrol.h"
#include "capture/tools/shapetools.h"
#include "fakes/fakefiledialogs.h"
#include "fakes/fakehtmlview.h"
#include "fakes/fakescreengrabber.h"
#include "platform/screengrabber.h"
#include "support/standin.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <algorithm>
#include <cstdio>

using namespace quindo;
using namespace Qt::StringLiterals;

namespace {

// Pumps events for at most 1 ms per pass until done holds or timeoutMs passes. The last check is
// made after the loop ends, so a condition met right at the deadline still counts as true.
bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    return done();
}

// The second field of statm is resident pages; multiplying by 4 reads each page as 4 KB, so "9000
// 2500 ..." gives 10,000. Returns -1 when the file is missing, as it is off Linux.
long residentKb()
{
    QFile statm(u"/proc/self/statm"_s);
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * 4 : -1;
}

// Takes its vector by value and sorts that copy. With an even count it picks the upper middle
// value, with seven values index 3, and it gives 0 when empty.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Sends press, move and release to the window synchronously, each with local and global positions,
// so a selection is dragged from one point to the other with no real mouse.
void select(QWidget *window, QPoint from, QPoint to)
{
    QMouseEvent press(QEvent::MouseButtonPress, from, window->mapToGlobal(from), Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(window, &press);
    QMouseEvent move(QEvent::MouseMove, to, window->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(window, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, to, window->mapToGlobal(to), Qt::LeftButton, Qt::NoButton, {});
    QApplication::sendEvent(window, &release);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Only the xcb platform grabs the real screen; every other platform uses the patterned
    // 1920x1080 shot.
    const bool realScreen = QGuiApplication::platformName() == u"xcb";
    tests::StandIn standin(QStringLiteral(QUINDO_STANDIN));
    if (!standin.isRunning()) {
        std::fprintf(stderr, "the stand-in did not start\n");
        return 1;
    }
    QTemporaryDir dir;
    fakes::FakeScreenGrabber painted;
    painted.shots = { fakes::FakeScreenGrabber::patterned(QRect(0, 0, 1920, 1080)) };
    const auto real = platform::createScreenGrabber();
    // The grab timings and the capture rounds all go through this one reference.
    platform::ScreenGrabber &grabber = realScreen ? *real : static_cast<platform::ScreenGrabber &>(painted);
    fakes::FakeFileDialogs dialogs;
    fakes::FakeHtmlView workbench;
    workbench.elements.insert(u"capture"_s, {});
    workbench.elements.insert(u"capture_url"_s, {});
    QNetworkAccessManager network;
    capture::CaptureContext context{ grabber, dialogs, workbench, network };
    // Picture uploads go to the service's base address, where the control path below can delay its
    // answers.
    context.pictureHost = [&standin] {
        return standin.base();
    };
    context.captureFolder = dir.path();
    context.showMessage = [](const QString &text) {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
    };
    capture::CaptureOperations operations(std::move(context));

    const int rounds = 7;
    std::vector<double> grabMs, startedMs, shownMs, deliveredMs, slowDeliveredMs, answerToPageMs;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer clock;
        clock.start();
        (void)grabber.grabScreens();
        grabMs.push_back(clock.nsecsElapsed() / 1e6);
    }
    // Rounds at the host's own speed, then with 100 ms before each answer.
    const QUrl control = standin.url(u"/__standin/picupload"_s);
    // Fourteen rounds: the first seven record every figure, and the last seven, after the 100 ms
    // delay is set, record only the delivery time.
    for (int round = 0; round < 2 * rounds; ++round) {
        const bool slow = round >= rounds;
        if (round == rounds)
            tests::standinControl(control, { { u"delay_ms"_s, 100 } });
        QElapsedTimer clock;
        clock.start();
        operations.jietu1(1);
        if (!slow)
            startedMs.push_back(clock.nsecsElapsed() / 1e6);
        // The capture counts as shown once the first capture window has a native window and that
        // window is exposed.
        const bool shown = waitFor(
            [&] {
                const auto &windows = operations.captureWindows();
                return !windows.isEmpty() && windows.first() && windows.first()->windowHandle()
                    && windows.first()->windowHandle()->isExposed();
            },
            5000);
        if (!shown) {
            std::fprintf(stderr, "the capture window did not show\n");
            return 1;
        }
        if (!slow)
            shownMs.push_back(clock.nsecsElapsed() / 1e6);
        capture::Jietu *window = operations.captureWindows().first();
        // Drags a 1000x600 selection from (400, 300) to (1400, 900).
        select(window, { 400, 300 }, { 1400, 900 });
        bool delivered = false;
        qint64 deliveredNs = 0, answeredNs = 0;
        // Each connection lasts for one emission only, so the lambda, which captures this round's
        // locals, never fires in a later round.
        QObject::connect(
            &operations, &capture::CaptureOperations::captureDelivered, &app,
            [&] {
                delivered = true;
                deliveredNs = clock.nsecsElapsed();
            },
            Qt::SingleShotConnection);
        // From here on, times run from the click on send, not from jietu1.
        clock.restart();
        window->Picture1()->Image2(capture::CaptureToolbar::Send)->click();
        // The upload object exists once the send has begun; its end is the host's answer read.
        QObject::connect(
            operations.frmUpload(), &capture::FrmUpload::finished, &app, [&] { answeredNs = clock.nsecsElapsed(); },
            Qt::SingleShotConnection);
        if (!waitFor([&] { return delivered; }, 20000)) {
            std::fprintf(stderr, "the capture did not reach the page\n");
            return 1;
        }
        (slow ? slowDeliveredMs : deliveredMs).push_back(deliveredNs / 1e6);
        // The gap from the host's answer to delivery is recorded only in rounds where finished was
        // seen.
        if (answeredNs > 0)
            answerToPageMs.push_back((deliveredNs - answeredNs) / 1e6);
        // An agent does not capture again at once: let the X server finish
        // drawing the last window before the next grab, and the event loop
        // delete the last capture's windows.
        waitFor([] { return false; }, 500);
        // Deleting the last round's windows now means the next round's first capture window is a
        // new one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Sets the answer delay back to 0 once the slow rounds are done.
    tests::standinControl(control, { { u"delay_ms"_s, 0 } });

    // 100 annotations on a 1920x1080 screen.
    const long before = residentKb();
    // The history starts from the patterned shot, even when the rounds above grabbed the real
    // screen.
    capture::AnnotationHistory history(painted.shots.first().picture);
    capture::RectangleTool rectangle;
    capture::ArrowTool arrow;
    // Even i makes a rectangle and odd i an arrow, each 120x80 from (10 + 15i, 10 + 8i); i = 99
    // spans from (1495, 802) to (1615, 882), still inside 1920x1080.
    for (int i = 0; i < 100; ++i) {
        const QPointF from(10 + i * 15, 10 + i * 8);
        history.push((i % 2 ? static_cast<const capture::CaptureTool &>(arrow) : rectangle)
                         .make(from, from + QPointF(120, 80), {}));
    }
    // The growth is after minus before, and becomes meaningless if either reading returned -1.
    const long after = residentKb();
    const qsizetype screenBytes = history.current().sizeInBytes();

    std::printf(
        "screen: %s, %d rounds (median)\n", realScreen ? "X11 grab (xcb)" : "painted 1920x1080 (offscreen)", rounds);
    std::printf("grabbing the screen alone:          %8.1f ms\n", median(grabMs));
    std::printf("jietu1 returns (grab, windows made): %7.1f ms\n", median(startedMs));
    std::printf("jietu1 -> frozen window shown:      %8.1f ms (goal < 150 ms)\n", median(shownMs));
    // The first round comes before any capture window has been made in the process, so it is
    // printed apart from the median.
    std::printf("  the first capture of the process:  %8.1f ms\n", shownMs.front());
    std::printf("send -> sendcapture() in the page:  %8.1f ms\n", median(deliveredMs));
    std::printf("  with a 100 ms answer delay:        %8.1f ms\n", median(slowDeliveredMs));
    // The worst figure is the largest gap, or 0 when no round saw the host's answer.
    std::printf("host's answer -> sendcapture():     %8.2f ms, worst %.2f ms (goal <= 50 ms; a 500 ms Timer12 poll "
                "would add up to 500 ms)\n",
        median(answerToPageMs),
        answerToPageMs.empty() ? 0.0 : *std::max_element(answerToPageMs.begin(), answerToPageMs.end()));
    std::printf("100 annotations: marks %lld bytes; history pictures 2 x %.1f MB; resident growth %ld KB\n",
        static_cast<long long>(history.marksMemory()), screenBytes / 1048576.0, after - before);
    // 101 pictures are the first screen plus one per annotation, each the size of the current
    // picture.
    std::printf("(a snapshot per step would hold 101 x %.1f MB = %.0f MB)\n", screenBytes / 1048576.0,
        101.0 * screenBytes / 1048576.0);
    return 0;
}
