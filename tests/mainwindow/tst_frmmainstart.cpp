// The main window as it starts, before any sign-in: the marks and menus
// that the settings file and the later steps rely on.

#include "mainwindow/frmmain.h"
#include "mainwindow/optionmenus.h"
#include "mainwindow/windowplacement.h"
#include "support/mainwindowfixture.h"

#include <QAction>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace quindo;

class TestFrmMainStart : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startState_data();
    void startState();
};

void TestFrmMainStart::startState_data()
{
    QTest::addColumn<QChar>("autoHide");
    QTest::newRow("edge hiding off") << QChar(u'0');
    QTest::newRow("edge hiding chosen") << QChar(u'1');
}

void TestFrmMainStart::startState()
{
    QFETCH(QChar, autoHide);
    tests::MainWindowFixture main;
    core::PeizhiFile settings(main.dir.path());
    QVERIFY(settings.writeDefaultsIfMissing());
    QVERIFY(settings.Set_Value(u"AutoHide"_s, autoHide));
    // No service runs there: nothing here loads a page.
    QVERIFY(main.create(QUrl(u"http://127.0.0.1:9"_s)));
    mainwindow::FrmMain &window = *main.window;
    window.Form_Initialize();
    window.Form_Load();
    window.show();

    // Online is chosen from the start: the idle rule acts only then.
    QVERIFY(window.options()->entries().zx->isChecked());

    const bool edge = autoHide == u'1';
    QCOMPARE(window.options()->entries().AutoHide->isChecked(), edge);
    QCOMPARE(window.windowFlags().testFlag(Qt::Tool), edge);
    QCOMPARE(window.windowFlags().testFlag(Qt::WindowMinimizeButtonHint), !edge);
    // The docking timers wait until the window is placed.
    QVERIFY(!window.placement()->Timer8()->isActive());

    // The tray menu opens before the page is bound too (打开主窗体, 退出程序;
    // the signed-in entries say where to act).
    Q_EMIT main.tray.menuRequested();
    QCOMPARE(main.tray.menuShows, 1);
}

QTEST_MAIN(TestFrmMainStart)
#include "tst_frmmainstart.moc"
