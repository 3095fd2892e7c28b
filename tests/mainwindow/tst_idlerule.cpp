// The idle rule over a fake idle time and the option menus of a settings
// file in a temporary folder; the hooks record what it asked of the page
// and the notification-area icon.

#include "core/settings/peizhi.h"
#include "core/settings/programstore.h"
#include "fakes/fakeautostart.h"
#include "fakes/fakehtmlview.h"
#include "fakes/fakeidletime.h"
#include "mainwindow/idlerule.h"
#include "optionsfixture.h"
#include "mainwindow/optionmenus.h"

#include <QAction>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace quindo;
using core::PresenceState;
using mainwindow::IdleAction;
using mainwindow::IdleRule;

// Registers IdleAction so it can serve as a QTest data column and a QFETCH target.
Q_DECLARE_METATYPE(IdleAction)

class TestIdleRule : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // init runs before each test function and before each data row, so every row gets a fresh
    // settings folder, window, menus and rule.
    void init();
    void cleanup();

    void switchesWhenIdle_data();
    void switchesWhenIdle();
    void backFromIdle();
    void lkzd_data();
    void lkzd();
    void setAction();
    void idleTimeUnknown();

private:
    QString checkedIdleEntries() const;

    tests::OptionsFixture m_options;
    // Owns m_menus through Qt's parent–child link, so m_menus needs no delete of its own.
    std::unique_ptr<QWidget> m_window;
    mainwindow::OptionMenus *m_menus = nullptr; // owned by the window
    fakes::FakeIdleTime m_idle;
    std::unique_ptr<IdleRule> m_rule;

    // Written by the hooks; the rule never touches these fields directly.
    QString m_YNOline;
    bool m_balloonUp = false;
    QStringList m_calls; // page statements and tray pictures, in order
};

void TestIdleRule::init()
{
    QVERIFY(m_options.reset());
    m_window = std::make_unique<QWidget>();
    m_menus = new mainwindow::OptionMenus(*m_options.file, *m_options.view, *m_options.autostart, *m_options.store, m_window.get());
    // The rule is expected to act only while zx is checked (see the "not online" row), so each
    // case starts with it checked.
    m_menus->entries().zx->setChecked(true);
    m_idle.seconds = 0;
    m_YNOline = u"1"_s;
    m_balloonUp = false;
    m_calls.clear();

    // Each hook records into the test's fields: page statements and "tray:" plus the presence code
    // share m_calls, which keeps their order.
    mainwindow::IdleHooks hooks;
    hooks.runInPage = [this](const QString &statement) { m_calls << statement; };
    hooks.setYNOline = [this](const QString &code) { m_YNOline = code; };
    hooks.setTrayPresence = [this](PresenceState state) {
        m_calls << u"tray:"_s + core::presenceCode(state);
    };
    hooks.balloonUp = [this] { return m_balloonUp; };
    m_rule = std::make_unique<IdleRule>(m_idle, *m_menus, std::move(hooks));
}

void TestIdleRule::cleanup()
{
    // The rule is released before the window because it was built over *m_menus, which the window
    // owns.
    m_rule.reset();
    m_window.reset();
    m_menus = nullptr;
}

// Joins the names of the checked idle entries with spaces; when none are checked it returns an
// empty string, which the "other" lkzd row expects.
QString TestIdleRule::checkedIdleEntries() const
{
    const auto &e = m_menus->entries();
    QStringList on;
    if (e.wrhcz->isChecked())
        on << u"wrhcz"_s;
    if (e.autohuifu->isChecked())
        on << u"autohuifu"_s;
    if (e.autoy->isChecked())
        on << u"autoy"_s;
    return on.join(u' ');
}

void TestIdleRule::switchesWhenIdle_data()
{
    QTest::addColumn<QString>("minutes");
    QTest::addColumn<int>("idleSeconds");
    QTest::addColumn<IdleAction>("action");
    QTest::addColumn<bool>("online"); // the zx entry
    QTest::addColumn<bool>("balloonUp");
    QTest::addColumn<QString>("YNOline");
    QTest::addColumn<QStringList>("calls");

    const QStringList none;
    const QStringList away{u"chgzt(2)"_s};
    // One minute is stretched to 70 seconds.
    QTest::newRow("1 min, 69 s") << u"1"_s << 69 << IdleAction::Away << true << false << u"1"_s << none;
    QTest::newRow("1 min, 70 s") << u"1"_s << 70 << IdleAction::Away << true << false << u"1"_s << none;
    QTest::newRow("1 min, 71 s") << u"1"_s << 71 << IdleAction::Away << true << false << u"2"_s << away;
    QTest::newRow("5 min, 300 s") << u"5"_s << 300 << IdleAction::Away << true << false << u"1"_s << none;
    QTest::newRow("5 min, 301 s") << u"5"_s << 301 << IdleAction::Away << true << false << u"2"_s << away;
    // The Invisible action sends chgzt(0) and sets the presence code to "0".
    QTest::newRow("invisible") << u"5"_s << 301 << IdleAction::Invisible << true << false << u"0"_s
                               << QStringList{u"chgzt(0)"_s};
    // While a balloon is up the icon is put to the new presence as well.
    QTest::newRow("balloon up") << u"1"_s << 71 << IdleAction::Away << true << true << u"2"_s
                                << QStringList{u"chgzt(2)"_s, u"tray:2"_s};
    // Away or invisible chosen by hand: the rule leaves it.
    QTest::newRow("not online") << u"1"_s << 600 << IdleAction::Away << false << false << u"1"_s << none;
    // Minutes that are no number keep the minute before.
    QTest::newRow("minutes not a number") << u"x"_s << 71 << IdleAction::Away << true << false << u"2"_s << away;
}

void TestIdleRule::switchesWhenIdle()
{
    QFETCH(QString, minutes);
    QFETCH(int, idleSeconds);
    QFETCH(IdleAction, action);
    QFETCH(bool, online);
    QFETCH(bool, balloonUp);
    QFETCH(QString, YNOline);
    QFETCH(QStringList, calls);

    m_rule->setIdleMinutes(minutes);
    m_rule->setAction(action);
    QVERIFY(m_rule->isRunning());
    // Setting an action starts Timer9 with a 4-second interval.
    QCOMPARE(m_rule->Timer9()->interval(), 4000);
    m_menus->entries().zx->setChecked(online);
    m_balloonUp = balloonUp;
    m_idle.seconds = idleSeconds;

    m_rule->Timer9_Timer();
    QCOMPARE(m_YNOline, YNOline);
    QCOMPARE(m_calls, calls);
    // autoSwitched is expected to be true exactly when the check asked the page for something.
    QCOMPARE(m_rule->autoSwitched(), !calls.isEmpty());
}

void TestIdleRule::backFromIdle()
{
    // No minutes are set here, so the rule runs on the threshold it starts with.
    m_rule->setAction(IdleAction::Invisible);
    m_idle.seconds = 100;
    m_rule->Timer9_Timer();
    QCOMPARE(m_YNOline, u"0"_s);
    // The page took the presence.
    m_menus->entries().zx->setChecked(false);
    m_calls.clear();

    // On return the icon is set even though no balloon is up, unlike the switch away.
    m_idle.seconds = 3;
    m_rule->Timer9_Timer();
    QCOMPARE(m_YNOline, u"1"_s);
    QCOMPARE(m_calls, (QStringList{u"chgzt(1)"_s, u"tray:1"_s}));
    QVERIFY(!m_rule->autoSwitched());

    // Once back, further input changes nothing.
    m_calls.clear();
    // With autoSwitched cleared, another check with low idle time records nothing.
    m_rule->Timer9_Timer();
    QVERIFY(m_calls.isEmpty());
}

void TestIdleRule::lkzd_data()
{
    QTest::addColumn<QString>("autoys");
    QTest::addColumn<IdleAction>("action");
    QTest::addColumn<QString>("checked");

    QTest::newRow("nothing") << u"1"_s << IdleAction::None << u"wrhcz"_s;
    QTest::newRow("away") << u"0"_s << IdleAction::Away << u"autohuifu"_s;
    QTest::newRow("invisible") << u"2"_s << IdleAction::Invisible << u"autoy"_s;
    // A code outside the three maps to None and checks no entry.
    QTest::newRow("other") << u"7"_s << IdleAction::None << QString();
}

void TestIdleRule::lkzd()
{
    QFETCH(QString, autoys);
    QFETCH(IdleAction, action);
    QFETCH(QString, checked);

    // All three entries are unchecked first, so only what lkzd checks remains.
    const auto &e = m_menus->entries();
    for (QAction *entry : {e.wrhcz, e.autohuifu, e.autoy})
        entry->setChecked(false);
    m_rule->start();
    // The set-up checks at once, with its own action.
    m_idle.seconds = 500;

    m_rule->lkzd(autoys);
    QCOMPARE(m_rule->action(), action);
    QCOMPARE(checkedIdleEntries(), checked);
    // Code "1" also stops the timer that start() began.
    if (autoys == u"1")
        QVERIFY(!m_rule->isRunning());
    if (action != IdleAction::None)
        QCOMPARE(m_YNOline, action == IdleAction::Away ? u"2"_s : u"0"_s);
}

void TestIdleRule::setAction()
{
    m_rule->setAction(IdleAction::Away);
    QVERIFY(m_rule->isRunning());
    // None stops the timer but leaves the stored action at Away.
    m_rule->setAction(IdleAction::None);
    QVERIFY(!m_rule->isRunning());
    QCOMPARE(m_rule->action(), IdleAction::Away);

    // The set-up from the file does not start the check.
    QVERIFY(m_options.file->Set_Value(u"autoys"_s, u'2').ok());
    // Without an argument lkzd reads autoys from the settings file; "2" gives Invisible without
    // starting the timer.
    m_rule->lkzd();
    QCOMPARE(m_rule->action(), IdleAction::Invisible);
    QVERIFY(!m_rule->isRunning());
}

void TestIdleRule::idleTimeUnknown()
{
    m_rule->setAction(IdleAction::Away);
    // An unknown idle time is never treated as idle: three checks leave the presence and the calls
    // untouched.
    m_idle.seconds = std::nullopt;
    for (int check = 0; check < 3; ++check)
        m_rule->Timer9_Timer();
    QCOMPARE(m_YNOline, u"1"_s);
    QVERIFY(m_calls.isEmpty());
    QVERIFY(!m_rule->autoSwitched());
}

// Builds the application object and runs every slot, with init and cleanup around each one.
QTEST_MAIN(TestIdleRule)
#include "tst_idlerule.moc"
