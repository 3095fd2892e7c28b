// A view that exists before the browser engine: what it answers without the
// engine, how it hands over to the engine's view, and letting that view go.

#include "fakes/fakehtmlview.h"
#include "platform/browserengine.h"
#include "platform/lazyhtmlview.h"
#include "platform/syncbridge.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

using namespace quindo;
using namespace Qt::StringLiterals;

namespace {

// Makes FakeHtmlView pages, recording each page and the bridge it was given, so tests can count
// how many views were made and see which bridge reached the engine. The parent widget is ignored.
class FakeEngine final : public platform::BrowserEngine
{
public:
    std::unique_ptr<platform::HtmlView> createView(QWidget *, platform::SyncBridge *bridge) override
    {
        auto view = std::make_unique<fakes::FakeHtmlView>();
        views.append(view.get());
        bridges.append(bridge);
        return view;
    }
    void clearHttpCache() override { }

    // Held through QPointer, so a page that has since been deleted reads as null instead of
    // dangling.
    QList<QPointer<fakes::FakeHtmlView>> views;
    QList<platform::SyncBridge *> bridges;
};

// A browser whose engine is there from the start.
struct BrowserWithEngine
{
    // The raw engine pointer stays valid after ownership moves into browser, because both live and
    // die with this struct.
    BrowserWithEngine()
    {
        auto owned = std::make_unique<FakeEngine>();
        engine = owned.get();
        browser.setEngine(std::move(owned));
    }
    platform::Browser browser;
    FakeEngine *engine = nullptr;
};

} // namespace

class TestLazyHtmlView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void withoutEngineItIsAnEmptyView();
    void engineArrivalMakesTheView_data();
    void engineArrivalMakesTheView();
    void forwardsToTheEngineView();
    void releaseLetsTheViewGo();
};

void TestLazyHtmlView::withoutEngineItIsAnEmptyView()
{
    platform::Browser browser;
    QWidget window;
    platform::LazyHtmlView view(browser, &window);
    // With no engine there is no page, and the view reports the state of one that was never made.
    QCOMPARE(view.readyState(), u"uninitialized"_s);

    // Reads answer "missing", later and never inside the call.
    bool answered = false;
    // Starts non-empty so that an answer of nullopt can be seen.
    std::optional<QString> value = u"x"_s;
    view.elementProperty(u"uname"_s, platform::ElementProperty::Value, [&](std::optional<QString> v) {
        answered = true;
        value = v;
    });
    // The callback must not run inside elementProperty; it runs later from the event loop, which
    // QTRY lets turn.
    QVERIFY(!answered);
    QTRY_VERIFY(answered);
    QVERIFY(!value);

    view.runScript(u"f()"_s);
    view.navigate(QUrl(u"http://127.0.0.1/a.html"_s));
    // Navigating without an engine is remembered, and the view counts as busy and loading until an
    // engine can take it.
    QVERIFY(view.isBusy());
    QCOMPARE(view.readyState(), u"loading"_s);
    QVERIFY(!view.engineView());
    // The placeholder widget is parented to the given window even though no engine page exists.
    QCOMPARE(view.viewWidget()->parentWidget(), &window);
}

void TestLazyHtmlView::engineArrivalMakesTheView_data()
{
    QTest::addColumn<bool>("eager");
    QTest::addColumn<bool>("navigated");
    // Whether setEngine must make the engine's page at once.
    QTest::addColumn<bool>("made");
    QTest::newRow("eager, idle") << true << false << true;
    // OnNavigation with no navigation waiting leaves the engine unused when it arrives.
    QTest::newRow("on navigation, idle") << false << false << false;
    QTest::newRow("on navigation, navigated before") << false << true << true;
}

void TestLazyHtmlView::engineArrivalMakesTheView()
{
    QFETCH(bool, eager);
    QFETCH(bool, navigated);
    QFETCH(bool, made);
    platform::Browser browser;
    platform::SyncBridge bridge{core::ServiceHosts{}};
    platform::LazyHtmlView view(browser, nullptr, &bridge,
                                eager ? platform::LazyHtmlView::Start::Eager : platform::LazyHtmlView::Start::OnNavigation);
    // Set before the engine arrives; the page made later must receive both settings, as checked
    // below.
    view.setSilent(true);
    view.setDropEnabled(false);
    const QUrl url(u"http://127.0.0.1/a.html"_s);
    if (navigated)
        view.navigate(url);

    auto engine = std::make_unique<FakeEngine>();
    FakeEngine *fake = engine.get();
    browser.setEngine(std::move(engine));
    // The page is made inside setEngine itself, so it is counted without waiting.
    QCOMPARE(fake->views.size(), made ? 1 : 0);
    if (!made)
        return;
    fakes::FakeHtmlView *inner = fake->views.first();
    QCOMPARE(view.engineView(), inner);
    // The bridge handed to the lazy view is the one passed on to createView.
    QCOMPARE(fake->bridges.first(), &bridge);
    QVERIFY(inner->silent);
    QVERIFY(!inner->dropEnabled);
    // The waiting navigation goes through once.
    QCOMPARE(inner->navigations.size(), navigated ? size_t(1) : size_t(0));
    if (navigated)
        QCOMPARE(inner->navigations.front(), url);
}

void TestLazyHtmlView::forwardsToTheEngineView()
{
    BrowserWithEngine at;
    FakeEngine *fake = at.engine;
    platform::LazyHtmlView view(at.browser, nullptr);
    // An engine already there is used from the event loop on, or at the
    // first navigation, whichever comes first.
    QVERIFY(fake->views.isEmpty());
    const QUrl first(u"http://127.0.0.1/a.html"_s);
    const QUrl second(u"http://127.0.0.1/b.html"_s);
    view.navigate(first);
    view.navigate(second);
    // The first navigation makes the page; the second goes to the same page.
    QCOMPARE(fake->views.size(), 1);
    fakes::FakeHtmlView *inner = fake->views.first();
    // Each navigation once, in order, and nothing else.
    QCOMPARE(inner->navigations, (std::vector<QUrl>{first, second}));
    // Gives the fake page an element value to answer with.
    inner->elements[u"uname"_s][platform::ElementProperty::InnerText] = u"客服"_s;

    QSignalSpy complete(&view, &platform::HtmlView::documentComplete);
    QSignalSpy pressed(&view, &platform::HtmlView::mousePressed);
    QSignalSpy closing(&view, &platform::HtmlView::windowCloseRequested);
    inner->simulateDocumentComplete(QUrl(u"http://127.0.0.1/a.html"_s));
    inner->simulateMousePress();
    inner->simulateWindowCloseRequested();
    // Each signal of the engine's page is re-emitted by the lazy view exactly once.
    QCOMPARE(complete.size(), 1);
    QCOMPARE(pressed.size(), 1);
    QCOMPARE(closing.size(), 1);

    view.runScript(u"f()"_s);
    QCOMPARE(inner->scripts.size(), size_t(1));
    std::optional<QString> name;
    view.elementProperty(u"uname"_s, platform::ElementProperty::InnerText, [&](std::optional<QString> v) { name = v; });
    // Compared without waiting: with an engine page present, the page's answer comes straight
    // through.
    QCOMPARE(name, std::optional<QString>(u"客服"_s));
}

void TestLazyHtmlView::releaseLetsTheViewGo()
{
    BrowserWithEngine at;
    FakeEngine *fake = at.engine;
    platform::LazyHtmlView view(at.browser, nullptr);
    view.navigate(QUrl(u"http://127.0.0.1/signin"_s));
    QPointer<fakes::FakeHtmlView> first = fake->views.first();
    QSignalSpy complete(&view, &platform::HtmlView::documentComplete);

    // From inside the view's own signal, as the sign-in does.
    connect(first, &platform::HtmlView::documentComplete, &view, [&view] { view.release(); });
    first->simulateDocumentComplete(QUrl(u"http://127.0.0.1/signin"_s));
    // The lazy view's own documentComplete still arrives for the signal that triggered the
    // release.
    QCOMPARE(complete.size(), 1);
    QVERIFY(!view.engineView());
    QCOMPARE(view.readyState(), u"uninitialized"_s);
    // The page is destroyed only after its signal has returned, hence the wait.
    QTRY_VERIFY(!first);

    // The next navigation makes a new page.
    view.navigate(QUrl(u"http://127.0.0.1/signin"_s));
    // A released view makes a new page at the next navigation instead of reusing the old one.
    QCOMPARE(fake->views.size(), 2);
    QVERIFY(view.engineView());
}

QTEST_MAIN(TestLazyHtmlView)
#include "tst_lazyhtmlview.moc"
