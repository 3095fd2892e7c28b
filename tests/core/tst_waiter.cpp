// The waits of the page's synchronous calls: they end with their work, and
// a long one, or a long stretch of work made of short ones, shows the
// agent a note until it is over.

#include "core/waiter.h"

#include <QTest>
#include <QTimer>

using namespace quindo;
using namespace Qt::StringLiterals;

namespace {

// Waits `ms` for work that a timer ends.
bool work(core::Waiter &waiter, int ms)
{
    bool done = false;
    QTimer::singleShot(ms, [&done] { done = true; });
    return waiter.waitUntil([&done] { return done; }, 10000);
}

} // namespace

class TestWaiter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void endsWhenItsWorkEnds();
    void shortWaitShowsNothing();
    void longWaitShowsTheGeneralNote();
    void describedWorkOfShortWaits();
    void nestedWaitsShowOnce();
};

void TestWaiter::endsWhenItsWorkEnds()
{
    core::EventLoopWaiter waiter;
    QVERIFY(work(waiter, 30));
    QVERIFY(!waiter.waitUntil([] { return false; }, 20));
    QVERIFY(waiter.waitUntil([] { return true; }, 0));
}

void TestWaiter::shortWaitShowsNothing()
{
    core::EventLoopWaiter inner;
    QStringList shown;
    core::ShowingWaiter waiter(inner, [&shown](const QString &note) { shown.append(note); }, 2000);
    QVERIFY(work(waiter, 10));
    QCOMPARE(shown, QStringList());
}

void TestWaiter::longWaitShowsTheGeneralNote()
{
    core::EventLoopWaiter inner;
    QStringList shown;
    core::ShowingWaiter waiter(inner, [&shown](const QString &note) { shown.append(note); }, 20);
    QVERIFY(work(waiter, 400));
    QCOMPARE(shown, (QStringList{ core::ShowingWaiter::generalNote(), QString() }));
}

void TestWaiter::describedWorkOfShortWaits()
{
    core::EventLoopWaiter inner;
    QStringList shown;
    core::ShowingWaiter waiter(inner, [&shown](const QString &note) { shown.append(note); }, 100);
    // None of the waits is long; together they are.
    waiter.describe(u"正在同步微信粉丝 0/8,000"_s);
    for (int i = 0; i < 20; ++i)
        QVERIFY(work(waiter, 25));
    QCOMPARE(shown, QStringList{ u"正在同步微信粉丝 0/8,000"_s });
    waiter.describe(u"正在同步微信粉丝 3,200/8,000"_s);
    QCOMPARE(shown.constLast(), u"正在同步微信粉丝 3,200/8,000"_s);
    waiter.describe(QString());
    QCOMPARE(shown, (QStringList{ u"正在同步微信粉丝 0/8,000"_s, u"正在同步微信粉丝 3,200/8,000"_s, QString() }));
    // A stretch that ends before the note is due shows nothing.
    waiter.describe(u"正在同步微信粉丝"_s);
    QVERIFY(work(waiter, 5));
    waiter.describe(QString());
    QCOMPARE(shown.size(), 3);
}

void TestWaiter::nestedWaitsShowOnce()
{
    core::EventLoopWaiter inner;
    QStringList shown;
    core::ShowingWaiter waiter(inner, [&shown](const QString &note) { shown.append(note); }, 20);
    bool outerDone = false;
    QTimer::singleShot(10, [&] {
        (void)work(waiter, 300);
        outerDone = true;
    });
    QVERIFY(waiter.waitUntil([&outerDone] { return outerDone; }, 10000));
    QCOMPARE(shown, (QStringList{ core::ShowingWaiter::generalNote(), QString() }));
}

QTEST_GUILESS_MAIN(TestWaiter)
#include "tst_waiter.moc"
