// The workbench page's recovery on a fake view: a renderer that ends brings
// the same address back once per loss, a page that keeps ending is given up
// instead of looped, failed loads are tried again without counting, and a
// page that stops answering has its renderer ended, unless it waits inside
// a call of the client.

#include "fakes/fakehtmlview.h"
#include "mainwindow/pagerecovery.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace quindo;
using State = mainwindow::PageRecovery::State;

namespace {

const QUrl Workbench(u"http://127.0.0.1:8765/workbench.html?uid=7"_s);

struct Recorder
{
    int pageBack = 0;
    int unbound = 0;
    int announced = 0;
    int gaveUp = 0;
    QList<bool> loadFailing;
    bool inCall = false;

    mainwindow::PageRecoveryHooks hooks()
    {
        mainwindow::PageRecoveryHooks h;
        h.pageCallRunning = [this] { return inCall; };
        h.pageBack = [this] { ++pageBack; };
        h.unbound = [this] { ++unbound; };
        h.announce = [this] { ++announced; };
        h.gaveUp = [this] { ++gaveUp; };
        h.loadFailing = [this](bool failing) { loadFailing.append(failing); };
        return h;
    }
};

mainwindow::PageRecovery::Timing fastTiming()
{
    mainwindow::PageRecovery::Timing timing;
    timing.reloadDelayMs = 10;
    timing.pingIntervalMs = 50;
    timing.pingTimeoutMs = 100;
    timing.retryLoadMs = 30;
    return timing;
}

} // namespace

class TestPageRecovery : public QObject
{
    Q_OBJECT

private slots:
    void endedRendererReloadsTheSameAddress();
    void nothingToRecoverBeforeTheAddress();
    void keepsEndingGivesUp();
    void failedLoadsAreTriedAgain();
    void silentPageHasItsRendererEnded();
    void pageInsideACallIsNotHung();
    void unboundPageIsBoundAgain();
    void oddOrders_data();
    void oddOrders();
};

void TestPageRecovery::endedRendererReloadsTheSameAddress()
{
    fakes::FakeHtmlView view;
    Recorder recorder;
    mainwindow::PageRecovery recovery(view, recorder.hooks());
    recovery.setTiming(fastTiming());
    recovery.setAddress(Workbench);
    QCOMPARE(recovery.state(), State::Watching);

    view.simulateRenderProcessEnded();
    QCOMPARE(recovery.state(), State::Reloading);
    QCOMPARE(recorder.announced, 1);
    // The cut-off load of the ended page is no failure of the service.
    view.simulateLoadFailed(Workbench);
    QTRY_COMPARE(view.navigations.size(), size_t(1));
    QCOMPARE(view.navigations.front(), Workbench);
    QVERIFY(recorder.loadFailing.isEmpty());

    view.simulateDocumentComplete(Workbench);
    QCOMPARE(recorder.pageBack, 1);
    QCOMPARE(recovery.state(), State::Watching);
    QCOMPARE(recovery.recoveries(), 1);
    // A frame's completion afterwards brings nothing back twice.
    view.simulateDocumentComplete(QUrl(u"about:blank"_s), false);
    view.simulateDocumentComplete(Workbench);
    QCOMPARE(recorder.pageBack, 1);
    QCOMPARE(recorder.announced, 1);
}

void TestPageRecovery::nothingToRecoverBeforeTheAddress()
{
    fakes::FakeHtmlView view;
    Recorder recorder;
    mainwindow::PageRecovery recovery(view, recorder.hooks());
    recovery.setTiming(fastTiming());
    view.simulateRenderProcessEnded();
    QTest::qWait(50);
    QVERIFY(view.navigations.empty());
    QCOMPARE(recorder.announced, 0);

    // A sign-in that failed takes its address back.
    recovery.setAddress(Workbench);
    recovery.setAddress(QUrl());
    view.simulateRenderProcessEnded();
    QTest::qWait(50);
    QVERIFY(view.navigations.empty());
    QCOMPARE(recovery.state(), State::Idle);
}

void TestPageRecovery::keepsEndingGivesUp()
{
    fakes::FakeHtmlView view;
    Recorder recorder;
    mainwindow::PageRecovery recovery(view, recorder.hooks());
    recovery.setTiming(fastTiming());
    recovery.setAddress(Workbench);

    for (int i = 1; i <= 2; ++i) {
        view.simulateRenderProcessEnded();
        QTRY_COMPARE(view.navigations.size(), size_t(i));
        view.simulateDocumentComplete(Workbench);
    }
    QCOMPARE(recorder.announced, 2);
    QCOMPARE(recorder.gaveUp, 0);

    // The third time in a minute: no further load, the agent is told.
    view.simulateRenderProcessEnded();
    QCOMPARE(recovery.state(), State::GivenUp);
    QCOMPARE(recorder.gaveUp, 1);
    QTest::qWait(100);
    QCOMPARE(view.navigations.size(), size_t(2));
    // More endings while given up change nothing.
    view.simulateRenderProcessEnded();
    QCOMPARE(recorder.gaveUp, 1);

    // "重新加载": a fresh start with the count cleared.
    recovery.reloadNow();
    QTRY_COMPARE(view.navigations.size(), size_t(3));
    view.simulateDocumentComplete(Workbench);
    QCOMPARE(recovery.state(), State::Watching);
    view.simulateRenderProcessEnded();
    QCOMPARE(recovery.state(), State::Reloading);
}

void TestPageRecovery::failedLoadsAreTriedAgain()
{
    fakes::FakeHtmlView view;
    Recorder recorder;
    mainwindow::PageRecovery recovery(view, recorder.hooks());
    recovery.setTiming(fastTiming());
    recovery.setAddress(Workbench);

    view.simulateRenderProcessEnded();
    for (size_t attempt = 1; attempt <= 5; ++attempt) {
        QTRY_COMPARE(view.navigations.size(), attempt);
        view.simulateLoadFailed(Workbench);
    }
    QCOMPARE(recorder.loadFailing, QList<bool>{true});
    QCOMPARE(recovery.state(), State::Reloading);
    QCOMPARE(recorder.gaveUp, 0);
    QCOMPARE(recorder.announced, 1);

    QTRY_COMPARE(view.navigations.size(), size_t(6));
    view.simulateDocumentComplete(Workbench);
    QCOMPARE(recorder.loadFailing, (QList<bool>{true, false}));
    QCOMPARE(recorder.pageBack, 1);
}

void TestPageRecovery::silentPageHasItsRendererEnded()
{
    fakes::FakeHtmlView view;
    Recorder recorder;
    mainwindow::PageRecovery recovery(view, recorder.hooks());
    recovery.setTiming(fastTiming());
    recovery.setAddress(Workbench);
    recovery.setWatching(true);
    // An answering page is left alone.
    view.pageObjects[u"window"_s][u"quindovb"_s] = u"[object Object]"_s;
    QTest::qWait(300);
    QCOMPARE(view.endRendererCount, 0);
    QCOMPARE(recovery.state(), State::Watching);

    view.answering = false;
    QTRY_COMPARE(view.endRendererCount, 1);
    QCOMPARE(recovery.state(), State::Reloading);
    QCOMPARE(recorder.announced, 1);
    // The ending the client caused is not a second loss.
    view.answering = true;
    view.simulateRenderProcessEnded();
    QTRY_COMPARE(view.navigations.size(), size_t(1));
    view.simulateDocumentComplete(Workbench);
    QCOMPARE(recorder.pageBack, 1);
    // A late answer of the old page changes nothing.
    for (auto &callback : std::exchange(view.unanswered, {}))
        callback(std::nullopt);
    QCOMPARE(recorder.unbound, 0);
}

void TestPageRecovery::pageInsideACallIsNotHung()
{
    fakes::FakeHtmlView view;
    Recorder recorder;
    mainwindow::PageRecovery recovery(view, recorder.hooks());
    recovery.setTiming(fastTiming());
    recovery.setAddress(Workbench);
    recovery.setWatching(true);
    view.answering = false;
    recorder.inCall = true;
    QTest::qWait(400);
    QCOMPARE(view.endRendererCount, 0);
    recorder.inCall = false;
    QTRY_COMPARE(view.endRendererCount, 1);
}

void TestPageRecovery::unboundPageIsBoundAgain()
{
    fakes::FakeHtmlView view;
    Recorder recorder;
    mainwindow::PageRecovery recovery(view, recorder.hooks());
    recovery.setTiming(fastTiming());
    recovery.setAddress(Workbench);
    recovery.check();
    QCOMPARE(recorder.unbound, 1);
    view.pageObjects[u"window"_s][u"quindovb"_s] = u"[object Object]"_s;
    recovery.check();
    QCOMPARE(recorder.unbound, 1);
    // Not watching (the machine asleep): no questions by themselves.
    recovery.setWatching(false);
    view.answering = false;
    QTest::qWait(300);
    QCOMPARE(view.endRendererCount, 0);
}

// Events in any order: e ended renderer, c top document complete, f load
// failed, r agent's reload, x address taken back, a address set again, w
// until a pending reload went out.
void TestPageRecovery::oddOrders_data()
{
    QTest::addColumn<QString>("events");
    QTest::addColumn<int>("navigations");
    QTest::addColumn<State>("state");

    QTest::newRow("complete without loss") << u"c c"_s << 0 << State::Watching;
    QTest::newRow("failure without loss") << u"f"_s << 0 << State::Watching;
    QTest::newRow("two endings at once") << u"e e w"_s << 1 << State::Reloading;
    QTest::newRow("ending during the reload") << u"e w e w c"_s << 2 << State::Watching;
    QTest::newRow("three endings without completing") << u"e w e w e"_s << 2 << State::GivenUp;
    QTest::newRow("reload without loss") << u"r w c"_s << 1 << State::Watching;
    QTest::newRow("address taken back while reloading") << u"e x w"_s << 0 << State::Idle;
    QTest::newRow("set again after") << u"e x a e w c"_s << 1 << State::Watching;
}

void TestPageRecovery::oddOrders()
{
    QFETCH(QString, events);
    QFETCH(int, navigations);
    QFETCH(State, state);

    fakes::FakeHtmlView view;
    Recorder recorder;
    mainwindow::PageRecovery recovery(view, recorder.hooks());
    recovery.setTiming(fastTiming());
    recovery.setAddress(Workbench);
    size_t navigationsBefore = 0;
    for (const QString &event : events.split(u' ')) {
        if (event == u"e")
            view.simulateRenderProcessEnded();
        else if (event == u"c")
            view.simulateDocumentComplete(Workbench);
        else if (event == u"f")
            view.simulateLoadFailed(Workbench);
        else if (event == u"r")
            recovery.reloadNow();
        else if (event == u"x")
            recovery.setAddress(QUrl());
        else if (event == u"a")
            recovery.setAddress(Workbench);
        else if (event == u"w") // until a pending reload has gone out
            QTRY_VERIFY(recovery.state() != State::Reloading || view.navigations.size() > navigationsBefore);
        navigationsBefore = view.navigations.size();
    }
    QCOMPARE(int(view.navigations.size()), navigations);
    QCOMPARE(recovery.state(), state);
    QVERIFY(recorder.announced <= 2);
}

QTEST_MAIN(TestPageRecovery)
#include "tst_pagerecovery.moc"
