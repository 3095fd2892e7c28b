// Idle time and the global hot key degrade quietly where the desktop does
// not offer them (here: the offscreen platform of the test run).

#include "platform/hotkey.h"
#include "platform/idletime.h"

#include <QGuiApplication>
#include <QTest>

using namespace quindo;

class TestDesktopInput : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void withoutADesktop();
};

void TestDesktopInput::withoutADesktop()
{
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        QSKIP("runs on the offscreen platform");
    const auto idle = platform::createIdleTime();
    QVERIFY(!idle->idleSeconds());
    const auto key = platform::createHotKey();
    QVERIFY(!key->grab(8));
    QCOMPARE(key->grabbed(), 0);
    key->release();
}

QTEST_MAIN(TestDesktopInput)
#include "tst_desktopinput.moc"
