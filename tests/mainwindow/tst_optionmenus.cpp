// The option menus over a settings file in a temporary folder, a fake page
// and a fake session autostart; the hooks record what the entries asked of
// the rest of the window.

#include "core/settings/peizhi.h"
#include "core/settings/programstore.h"
#include "fakes/fakeautostart.h"
#include "fakes/fakehtmlview.h"
#include "fakes/fakepageaccess.h"
#include "optionsfixture.h"
#include "windowkit/choicemenu.h"
#include "mainwindow/optionmenus.h"
#include "windowkit/timedmessagebox.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <string_view>

using namespace Qt::StringLiterals;
using namespace quindo;
using mainwindow::IdleAction;
using mainwindow::OptionMenus;
using Members = QMap<QString, QString>;

namespace {

// The refusal texts carry leading spaces and a CRLF exactly as the entries pass them to the refuse
// hook; the tests compare them verbatim.
const auto NotSignedIn = u"  \r\n 请在登录以后再进行修改!"_s;
const auto UseLoginWindow = u"  \r\n 该功能登陆前请在登陆窗口进行操作!"_s;
const auto RememberPasswordFirst = u"  \r\n请先选择记住密码再进行自动登录!"_s;

using Member = QAction *OptionMenus::Entries::*;
// Maps each entry's test name to its member in Entries so entry() and checked() can work from
// strings; applyAtLoad lists checked names in this table's order, which is why HOOKS follows mrck
// there. repeatAlert and awaySummary are not listed and are reached through entries() directly.
const std::pair<const char16_t *, Member> EntryNames[] = {
    {u"zx", &OptionMenus::Entries::zx},
    {u"lk", &OptionMenus::Entries::lk},
    {u"ys", &OptionMenus::Entries::ys},
    {u"OnTop", &OptionMenus::Entries::OnTop},
    {u"ShowMessage", &OptionMenus::Entries::ShowMessage},
    {u"AutoHide", &OptionMenus::Entries::AutoHide},
    {u"AutoLogins", &OptionMenus::Entries::AutoLogins},
    {u"kjqd", &OptionMenus::Entries::kjqd},
    {u"wrhcz", &OptionMenus::Entries::wrhcz},
    {u"autoy", &OptionMenus::Entries::autoy},
    {u"autohuifu", &OptionMenus::Entries::autohuifu},
    {u"mrck", &OptionMenus::Entries::mrck},
    {u"dck", &OptionMenus::Entries::dck},
    {u"HOOKS", &OptionMenus::Entries::HOOKS},
    {u"openmusic", &OptionMenus::Entries::openmusic},
    {u"ts1", &OptionMenus::Entries::ts1},
    {u"ts2", &OptionMenus::Entries::ts2},
    {u"ts3", &OptionMenus::Entries::ts3},
    {u"ts4", &OptionMenus::Entries::ts4},
    {u"cshs", &OptionMenus::Entries::cshs},
    {u"jjms", &OptionMenus::Entries::jjms},
    {u"gzt", &OptionMenus::Entries::gzt},
};

// Gives the word logged by the setIdleAction hook; a value outside the three cases gives an empty
// string.
QString idleName(IdleAction action)
{
    switch (action) {
    case IdleAction::None:
        return u"none"_s;
    case IdleAction::Away:
        return u"away"_s;
    case IdleAction::Invisible:
        return u"invisible"_s;
    }
    return {};
}

// A menu as the agent reads it: captions in order, submenu entries
// indented, marks shown.
QStringList captions(const QMenu *menu, const QString &indent = QString())
{
    QStringList lines;
    // A submenu titled T holding one checked entry C gives "T>" then "  C [x]"; each deeper
    // submenu adds two more spaces, and a separator gives "-" at the current indent.
    for (const QAction *action : menu->actions()) {
        if (action->isSeparator()) {
            lines << indent + u'-';
        } else if (action->menu()) {
            lines << indent + action->text() + u'>';
            lines << captions(action->menu(), indent + u"  "_s);
        } else {
            lines << indent + action->text() + (action->isChecked() ? u" [x]"_s : QString());
        }
    }
    return lines;
}

} // namespace

// init builds a fresh window and OptionMenus for each test; every hook writes to m_calls or
// m_refusals or reads one of the flags, so a test sets the flags first and then compares the logs.
class TestOptionMenus : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void menusAsDesigned();
    void config_data();
    void config();
    void dqconfig_data();
    void dqconfig();
    void signedInEntries_data();
    void signedInEntries();
    void toggles_data();
    void toggles();
    void idleNothingNeedsNoSignIn();
    void huanyuanRestoresFileAndMarks();
    void cshsAsksFirst_data();
    void cshsAsksFirst();
    void startWithSession();
    void startWithSessionThatFails();
    void autoLogins_data();
    void autoLogins();
    void modeMenu();
    void applyAtLoad_data();
    void applyAtLoad();
    void pageOperations();
    void refusalBoxClosesItself();
    void oneOfMarks();
    void agentOptionsOffAndKept();

private:
    // Stops the whole run with qFatal on a name the table lacks, so a mistyped name cannot pass
    // unnoticed.
    QAction *entry(const QString &name) const;
    // Keeps the order of names as given, so {"ts1","ts3"} with only ts3 checked gives "ts3".
    QString checked(const QStringList &names) const;
    // Runs the named page operation against a fresh FakePageAccess and returns its result; an
    // unknown name stops the run.
    QJsonValue callPage(const QString &operation, const QJsonArray &args = {});
    QByteArray fileBytes() const;
    void writeFile(const QByteArray &bytes);

    tests::OptionsFixture m_options;
    std::unique_ptr<QWidget> m_window;
    // The window is the parent, so deleting the window deletes this object.
    OptionMenus *m_menus = nullptr; // owned by the window

    // The hooks read these flags at the moment an entry is triggered, so a test may flip
    // m_signedIn between two triggers.
    bool m_signedIn = false;
    bool m_rememberPassword = true;
    // The answer that the confirm hook passes back.
    bool m_confirmAnswer = true;
    QStringList m_refusals;
    QStringList m_calls;
};

void TestOptionMenus::init()
{
    // Resets the settings file, page, autostart fake and store; the test fails if that reset
    // fails.
    QVERIFY(m_options.reset());
    m_window = std::make_unique<QWidget>();
    m_signedIn = false;
    m_rememberPassword = true;
    m_confirmAnswer = true;
    m_refusals.clear();
    m_calls.clear();

    mainwindow::OptionHooks hooks;
    hooks.signedIn = [this] { return m_signedIn; };
    hooks.refuse = [this](const QString &text) { m_refusals << text; };
    // The answer is given inside the call, so an entry that asks first acts within the same
    // trigger.
    hooks.confirm = [this](const QString &text, std::function<void(bool)> answer) {
        m_calls << u"confirm:"_s + text;
        answer(m_confirmAnswer);
    };
    hooks.changePresence = [this](const QString &code) { m_calls << u"presence:"_s + code; };
    hooks.rearmEdgeHiding = [this] { m_calls << u"rearm"_s; };
    hooks.setEdgeHiding = [this](bool on) { m_calls << u"edge:%1"_s.arg(int(on)); };
    hooks.raisePopups = [this] { m_calls << u"raisePopups"_s; };
    hooks.setIdleAction = [this](IdleAction action) { m_calls << u"idle:"_s + idleName(action); };
    hooks.useModeDefaultSize = [this] { m_calls << u"size:mode"_s; };
    // Logs the size in twips as "size:WxH", the form that config and huanyuan compare against.
    hooks.setDefaultSize = [this](QSize twips) { m_calls << u"size:%1x%2"_s.arg(twips.width()).arg(twips.height()); };
    hooks.showDefaultSize = [this] { m_calls << u"showDefaultSize"_s; };
    hooks.rememberPassword = [this] { return m_rememberPassword; };
    hooks.setAutoSignIn = [this](bool on) { m_calls << u"autoSignIn:%1"_s.arg(int(on)); };
    hooks.clearAutoSignInBox = [this] { m_calls << u"clearCheck2"_s; };
    hooks.setCheck3 = [this](bool on) { m_calls << u"check3:%1"_s.arg(int(on)); };
    hooks.modeChosen = [this](int mode) { m_calls << u"mode:%1"_s.arg(mode); };
    // The flags and logs are reset above before this, because the hooks read them from the first
    // trigger on.
    m_menus = new OptionMenus(*m_options.file, *m_options.view, *m_options.autostart, *m_options.store, m_window.get(), std::move(hooks));
}

void TestOptionMenus::cleanup()
{
    // Destroying the window also destroys m_menus, so the pointer is cleared afterwards instead of
    // being deleted a second time.
    m_window.reset();
    m_menus = nullptr;
}

QAction *TestOptionMenus::entry(const QString &name) const
{
    for (const auto &[entryName, member] : EntryNames) {
        if (name == QStringView(entryName))
            return m_menus->entries().*member;
    }
    qFatal("no entry %s", qPrintable(name));
}

// The names among `names` whose entries are checked.
QString TestOptionMenus::checked(const QStringList &names) const
{
    QStringList on;
    for (const QString &name : names) {
        if (entry(name)->isChecked())
            on << name;
    }
    return on.join(u' ');
}

QJsonValue TestOptionMenus::callPage(const QString &operation, const QJsonArray &args)
{
    tests::FakePageAccess page;
    for (auto &[name, run] : m_menus->pageOperations()) {
        if (name == operation)
            return run(args, page);
    }
    qFatal("no page operation %s", qPrintable(operation));
}

QByteArray TestOptionMenus::fileBytes() const
{
    QFile file(m_options.file->path());
    // A removed or unreadable file reads as empty bytes.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void TestOptionMenus::writeFile(const QByteArray &bytes)
{
    QFile file(m_options.file->path());
    // WriteOnly replaces the whole file; a failed open ends only this helper, and QTest records
    // the failure.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Compares the built captions and marks of all three menus, then checks that the tray's upkeep
// entries call hooks assigned after construction.
void TestOptionMenus::menusAsDesigned()
{
    const QStringList tray{
        u"我在线上"_s, u"离开状态"_s, u"隐身状态"_s, u"-"_s,
        u"窗体始终置前端 [x]"_s, u"访客进入提醒 [x]"_s, u"靠边自动隐藏"_s, u"打开自动登录 [x]"_s, u"开机自动启动 [x]"_s,
        u"不在电脑旁自动>"_s, u"  无任何操作"_s, u"  5分钟无动作自动隐身"_s, u"  5分钟无动作切换离开"_s,
        u"默认窗口大小>"_s, u"  默认窗口"_s, u"  自动全屏"_s,
        u"启用F8热键 [x]"_s, u"-"_s, u"音效开关"_s,
        u"当前来消息时>"_s, u"  弹窗"_s, u"  提示"_s, u"  闪动"_s, u"  提闪"_s,
        u"打开主窗体(F 8)"_s, u"在线升级"_s, u"报错时清理缓存"_s, u"问题反馈"_s, u"退出程序"_s,
    };
    QCOMPARE(captions(m_menus->mnuTray()), tray);
    // Signed in, the tray menu reaches the gear menu's upkeep.
    QStringList upkeep;
    // hooks() gives access to the stored hooks, and the tray entries read them when triggered, so
    // assigning them now takes effect.
    m_menus->hooks().versionCheck = [&upkeep] { upkeep << u"versionCheck"_s; };
    m_menus->hooks().clearCache = [&upkeep] { upkeep << u"clearCache"_s; };
    for (QAction *action : m_menus->mnuTray()->actions()) {
        if (action->text() == u"在线升级"_s || action->text() == u"报错时清理缓存"_s)
            action->trigger();
    }
    QCOMPARE(upkeep, (QStringList{u"versionCheck"_s, u"clearCache"_s}));
    QCOMPARE(m_menus->jichupeizhis()->title(), u"设置"_s);
    QCOMPARE(captions(m_menus->jichupeizhis()),
             (QStringList{u"配置初始化"_s, u"-"_s, u"清空所有记录"_s, u"在线升级"_s, u"报错时清理缓存"_s, u"-"_s,
                          u"新对话每30秒重复提醒"_s, u"回来时汇总离开期间的消息"_s}));
    QCOMPARE(m_menus->modeMenu()->title(), u"模式"_s);
    QCOMPARE(captions(m_menus->modeMenu()), (QStringList{u"简洁模式"_s, u"工作台模式"_s}));

    // The minute count goes into both idle captions: "10" turns each into a caption that begins
    // with 10.
    m_menus->setIdleMinutes(u"10"_s);
    QCOMPARE(m_menus->entries().autohuifu->text(), u"10分钟无动作自动离开"_s);
    QCOMPARE(m_menus->entries().autoy->text(), u"10分钟无动作自动隐身"_s);
}

void TestOptionMenus::config_data()
{
    // "<missing>" makes the test delete the file instead of writing it.
    QTest::addColumn<QByteArray>("content"); // "<missing>": no file
    QTest::addColumn<QString>("checkedAfter");
    QTest::addColumn<QStringList>("calls"); // "size:screen": the screen less 800 twips

    // Before each case every idle and size entry is checked, so that one
    // choice by the file shows as clearing the others.
    const QString allIdleAndSize = u"wrhcz autoy autohuifu mrck dck"_s;

    // In these rows the raisePopups call appears exactly when OnTop is not "1"; a missing file
    // counts the same.
    QTest::newRow("defaults") << QByteArray(core::PeizhiFile::DefaultText) << u"ShowMessage HOOKS wrhcz mrck"_s
                              << QStringList{u"raisePopups"_s, u"idle:none"_s, u"size:mode"_s};
    // With no file the marks set before the case stay as they were and no idle or size call is
    // made.
    QTest::newRow("missing file") << "<missing>"_ba << allIdleAndSize << QStringList{u"raisePopups"_s};
    // autoys 0 checks the away entry and ckdx 3 the full-screen entry; only the size call follows,
    // with no idle call.
    QTest::newRow("on top, away, full screen") << "autoys:0,OnTop:1,ShowMessage:0,HOOKS:0,ckdx:3,"_ba
                                               << u"OnTop autohuifu dck"_s << QStringList{u"size:screen"_s};
    // autoys 2 checks the invisible entry with no idle call, and ckdx 1 asks for the mode's
    // default size.
    QTest::newRow("invisible") << "autoys:2,OnTop:0,ShowMessage:1,HOOKS:1,ckdx:1,"_ba
                               << u"ShowMessage HOOKS autoy mrck"_s << QStringList{u"raisePopups"_s, u"size:mode"_s};
    // Values outside the known ones change no idle or size mark, so all five stay checked from the
    // setup; OnTop "x" and ShowMessage 11 leave those entries unchecked.
    QTest::newRow("values no entry has") << "autoys:7,OnTop:x,ShowMessage:11,HOOKS:1,ckdx:2,"_ba
                                         << u"HOOKS "_s + allIdleAndSize << QStringList{u"raisePopups"_s};
}

void TestOptionMenus::config()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, checkedAfter);
    QFETCH(QStringList, calls);

    if (content == "<missing>")
        QVERIFY(QFile::remove(m_options.file->path()));
    else
        writeFile(content);
    // Every idle and size entry is checked first, so a choice read from the file shows up as the
    // others being cleared.
    for (const QString &name : {u"wrhcz"_s, u"autoy"_s, u"autohuifu"_s, u"mrck"_s, u"dck"_s})
        entry(name)->setChecked(true);

    m_menus->config();

    QCOMPARE(checked({u"OnTop"_s, u"ShowMessage"_s, u"HOOKS"_s, u"wrhcz"_s, u"autoy"_s, u"autohuifu"_s, u"mrck"_s,
                      u"dck"_s}),
             checkedAfter);
    // The window's stay-on-top flag must follow the OnTop mark in every row.
    QCOMPARE(m_window->windowFlags().testFlag(Qt::WindowStaysOnTopHint), entry(u"OnTop"_s)->isChecked());
    const QScreen *screen = m_window->screen();
    // Twips per pixel is 1440 over the logical DPI: at 96 DPI that is 15, so a 1920x1080 screen is
    // 28800x16200 twips and the expected call is size:28000x15400.
    const double twipsPerPixel = 1440.0 / screen->logicalDotsPerInch();
    const QString screenSize = u"size:%1x%2"_s.arg(qRound(screen->geometry().width() * twipsPerPixel) - 800)
                                   .arg(qRound(screen->geometry().height() * twipsPerPixel) - 800);
    calls.replaceInStrings(u"size:screen"_s, screenSize);
    QCOMPARE(m_calls, calls);
}

void TestOptionMenus::dqconfig_data()
{
    // An empty map means the page gets no qdclient object at all.
    QTest::addColumn<Members>("qdclient"); // empty: the page has no qdclient
    QTest::addColumn<QString>("checkedAfter");

    // Before each case openmusic and ts1 are checked.
    QTest::newRow("sound on, flash") << Members{{u"sound"_s, u"1"_s}, {u"msg_fs"_s, u"3"_s}} << u"openmusic ts3"_s;
    QTest::newRow("sound off") << Members{{u"sound"_s, u"0"_s}, {u"msg_fs"_s, u"2"_s}} << u"ts2"_s;
    QTest::newRow("alert mode 5 changes no mark") << Members{{u"sound"_s, u"0"_s}, {u"msg_fs"_s, u"5"_s}} << u"ts1"_s;
    QTest::newRow("alert mode 0") << Members{{u"sound"_s, u"1"_s}, {u"msg_fs"_s, u"0"_s}} << u"openmusic ts1"_s;
    QTest::newRow("members missing") << Members{{u"client"_s, u"1"_s}} << u"openmusic ts1"_s;
    QTest::newRow("sound not a number") << Members{{u"sound"_s, u"on"_s}, {u"msg_fs"_s, u"4"_s}} << u"openmusic ts4"_s;
    QTest::newRow("no qdclient") << Members{} << u"openmusic ts1"_s;
}

void TestOptionMenus::dqconfig()
{
    QFETCH(Members, qdclient);
    QFETCH(QString, checkedAfter);

    // Inserted only when the row has members, so the last row reads from a page without qdclient.
    if (!qdclient.isEmpty())
        m_options.view->pageObjects.insert(u"qdclient"_s, qdclient);
    entry(u"openmusic"_s)->setChecked(true);
    entry(u"ts1"_s)->setChecked(true);

    m_menus->dqconfig();
    QCOMPARE(checked({u"openmusic"_s, u"ts1"_s, u"ts2"_s, u"ts3"_s, u"ts4"_s}), checkedAfter);
    // Reading the page's settings must not run any script in it.
    QVERIFY(m_options.view->scripts.empty());
}

void TestOptionMenus::signedInEntries_data()
{
    // group is the set of entries whose marks are compared, script the single script expected in
    // the page, and key and value what the settings file must hold afterwards.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<QStringList>("group");
    QTest::addColumn<QString>("checkedAfter");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");

    const QStringList alertModes{u"ts1"_s, u"ts2"_s, u"ts3"_s, u"ts4"_s};
    const QStringList idle{u"wrhcz"_s, u"autoy"_s, u"autohuifu"_s};
    const QStringList size{u"mrck"_s, u"dck"_s};
    const QStringList presence{u"zx"_s, u"lk"_s, u"ys"_s};

    // Alert entries run cmessage with their number and openmusic runs client_quiet(1); none of
    // these make a hook call or write the file.
    QTest::newRow("ts3") << u"ts3"_s << NotSignedIn << alertModes << u"ts3"_s << u"cmessage(3)"_s << QStringList()
                         << QString() << QString();
    QTest::newRow("ts1") << u"ts1"_s << NotSignedIn << alertModes << u"ts1"_s << u"cmessage(1)"_s << QStringList()
                         << QString() << QString();
    QTest::newRow("sound on") << u"openmusic"_s << NotSignedIn << QStringList{u"openmusic"_s} << u"openmusic"_s
                              << u"client_quiet(1)"_s << QStringList() << QString() << QString();
    // Idle entries store 2 or 0 under autoys; size entries store 1 or 3 under ckdx, and only the
    // default size asks to be shown.
    QTest::newRow("idle invisible") << u"autoy"_s << NotSignedIn << idle << u"autoy"_s << QString()
                                    << QStringList{u"idle:invisible"_s} << u"autoys"_s << u"2"_s;
    QTest::newRow("idle away") << u"autohuifu"_s << NotSignedIn << idle << u"autohuifu"_s << QString()
                               << QStringList{u"idle:away"_s} << u"autoys"_s << u"0"_s;
    QTest::newRow("default size") << u"mrck"_s << NotSignedIn << size << u"mrck"_s << QString()
                                  << QStringList{u"showDefaultSize"_s} << u"ckdx"_s << u"1"_s;
    QTest::newRow("full screen") << u"dck"_s << NotSignedIn << size << u"dck"_s << QString() << QStringList()
                                 << u"ckdx"_s << u"3"_s;
    // The three presence rows expect the other refusal text, change no mark and pass codes 1, 2
    // and 0 to changePresence.
    QTest::newRow("online") << u"zx"_s << UseLoginWindow << presence << QString() << QString()
                            << QStringList{u"presence:1"_s} << QString() << QString();
    QTest::newRow("away") << u"lk"_s << UseLoginWindow << presence << QString() << QString()
                          << QStringList{u"presence:2"_s} << QString() << QString();
    QTest::newRow("invisible") << u"ys"_s << UseLoginWindow << presence << QString() << QString()
                               << QStringList{u"presence:0"_s} << QString() << QString();
}

void TestOptionMenus::signedInEntries()
{
    QFETCH(QString, name);
    QFETCH(QString, refusal);
    QFETCH(QStringList, group);
    QFETCH(QString, checkedAfter);
    QFETCH(QString, script);
    QFETCH(QStringList, calls);
    QFETCH(QString, key);
    QFETCH(QString, value);

    // Before sign-in: the refusal, and nothing else changes.
    const QString marksBefore = checked(group);
    const QByteArray fileBefore = fileBytes();
    entry(name)->trigger();
    QCOMPARE(m_refusals, QStringList{refusal});
    QCOMPARE(checked(group), marksBefore);
    QVERIFY(m_options.view->scripts.empty());
    QVERIFY(m_calls.isEmpty());
    QCOMPARE(fileBytes(), fileBefore);

    // Second pass signed in: no further refusal, and the row's effects appear.
    m_signedIn = true;
    entry(name)->trigger();
    QCOMPARE(m_refusals.size(), 1);
    QCOMPARE(checked(group), checkedAfter);
    // Exactly one script when the row names one, else none.
    QCOMPARE(int(m_options.view->scripts.size()), script.isEmpty() ? 0 : 1);
    if (!script.isEmpty())
        QCOMPARE(m_options.view->scripts.front().code, script);
    QCOMPARE(m_calls, calls);
    if (!key.isEmpty())
        QCOMPARE(m_options.file->Get_Value(key), value);
}

void TestOptionMenus::toggles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("maximised");
    QTest::addColumn<QStringList>("callsOn"); // switching on from off

    // When the window is maximised the tests expect no rearm call on switching on.
    QTest::newRow("on top") << u"OnTop"_s << false << QStringList{u"rearm"_s};
    QTest::newRow("on top, maximised") << u"OnTop"_s << true << QStringList();
    QTest::newRow("visitor balloon") << u"ShowMessage"_s << false << QStringList{u"rearm"_s};
    QTest::newRow("hot key") << u"HOOKS"_s << false << QStringList{u"rearm"_s};
    QTest::newRow("hot key, maximised") << u"HOOKS"_s << true << QStringList();
    QTest::newRow("edge hiding") << u"AutoHide"_s << false << QStringList{u"edge:1"_s};
}

// No guard: each flips its mark and writes "1" or "0" under its own key.
void TestOptionMenus::toggles()
{
    QFETCH(QString, name);
    QFETCH(bool, maximised);
    QFETCH(QStringList, callsOn);

    // Maximised before the triggers, because the rows expect rearm only for a window that is not
    // maximised.
    if (maximised)
        m_window->showMaximized();
    QAction *action = entry(name);
    // Starting unchecked, with the log cleared, makes the first trigger a switch on from off; each
    // writes under a key equal to its test name.
    action->setChecked(false);
    m_calls.clear();

    action->trigger();
    QVERIFY(action->isChecked());
    QCOMPARE(m_options.file->Get_Value(name), u"1"_s);
    // Only the first calls are compared, so later calls are allowed; for the maximised rows the
    // prefix is empty and nothing is checked.
    QCOMPARE(m_calls.mid(0, callsOn.size()), callsOn);

    action->trigger();
    QVERIFY(!action->isChecked());
    QCOMPARE(m_options.file->Get_Value(name), u"0"_s);
    QVERIFY(m_refusals.isEmpty());
    // Switching OnTop off also clears the window's stay-on-top flag.
    if (name == u"OnTop")
        QVERIFY(!m_window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

void TestOptionMenus::idleNothingNeedsNoSignIn()
{
    // Unlike the other two idle entries, this one acts while signed out and rewrites autoys from 2
    // to 1.
    writeFile("autoys:2,");
    entry(u"autoy"_s)->setChecked(true);
    entry(u"wrhcz"_s)->trigger();
    QVERIFY(m_refusals.isEmpty());
    QCOMPARE(checked({u"wrhcz"_s, u"autoy"_s, u"autohuifu"_s}), u"wrhcz"_s);
    QCOMPARE(m_calls, QStringList{u"idle:none"_s});
    QCOMPARE(m_options.file->Get_Value(u"autoys"_s), u"1"_s);
}

void TestOptionMenus::huanyuanRestoresFileAndMarks()
{
    // Starts from a file with no value left at its default, autostart on, every mark checked
    // except jjms, and the window kept on top and moved above the screen's top edge.
    writeFile("autoys:2,OnTop:1,ShowMessage:0,HOOKS:0,AutoHide:1,ckdx:3,kjqd:1,ms:1,");
    m_options.autostart->enabled = true;
    // Reads the session state into the kjqd mark before the marks are overwritten below.
    m_menus->readAutostart();
    for (const auto &[name, member] : EntryNames)
        (m_menus->entries().*member)->setChecked(name != std::u16string_view(u"jjms"));
    m_window->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    m_window->show();
    m_window->move(40, -50);
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // The window manager might refuse a negative position, so this confirms the start is above the
    // top and the later y of 0 comes from huanyuan.
    QVERIFY(m_window->pos().y() < 0);
    m_calls.clear();

    m_menus->huanyuan();

    QVERIFY(!fileBytes().contains("RepeatAlert"));
    QCOMPARE(checked({u"OnTop"_s, u"ShowMessage"_s, u"HOOKS"_s, u"AutoHide"_s, u"kjqd"_s, u"AutoLogins"_s,
                      u"wrhcz"_s, u"autoy"_s, u"autohuifu"_s, u"mrck"_s, u"dck"_s}),
             u"ShowMessage HOOKS wrhcz mrck"_s);
    QVERIFY(!m_window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QCOMPARE(m_window->pos().y(), 0);
    QVERIFY(!m_options.autostart->enabled);
    // jjms unchecked: the workbench mode's standard size.
    QCOMPARE(m_calls, (QStringList{u"edge:0"_s, u"idle:none"_s, u"clearCheck2"_s, u"check3:0"_s, u"size:14400x9820"_s}));

    entry(u"jjms"_s)->setChecked(true);
    m_calls.clear();
    m_menus->huanyuan();
    // The switch is off already: no second change of the session.
    QCOMPARE(m_options.autostart->requests, std::vector<bool>{false});
    QCOMPARE(m_calls.last(), u"size:10610x8820"_s);
}

void TestOptionMenus::cshsAsksFirst_data()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("yes") << true;
    QTest::newRow("no") << false;
}

void TestOptionMenus::cshsAsksFirst()
{
    QFETCH(bool, yes);
    writeFile("ms:2,");
    m_confirmAnswer = yes;
    entry(u"cshs"_s)->trigger();
    // value(0) gives an empty string if confirm was never called, so a missing question fails the
    // comparison instead of reading past the end.
    QCOMPARE(m_calls.value(0), u"confirm:您确定要还原默认配置吗?"_s);
    // Yes replaces the file with the default text; no leaves it byte for byte.
    QCOMPARE(fileBytes(), yes ? QByteArray(core::PeizhiFile::DefaultText) : "ms:2,"_ba);
}

void TestOptionMenus::startWithSession()
{
    // The fake session starts disabled, so reading it clears the mark that kjqd was built with.
    m_menus->readAutostart();
    QVERIFY(!entry(u"kjqd"_s)->isChecked()); // the design mark gives way to the real state
    m_calls.clear();

    entry(u"kjqd"_s)->trigger();
    QVERIFY(m_options.autostart->enabled);
    QVERIFY(entry(u"kjqd"_s)->isChecked());
    QCOMPARE(m_options.file->Get_Value(u"kjqd"_s), u"1"_s);

    entry(u"kjqd"_s)->trigger();
    QVERIFY(!m_options.autostart->enabled);
    QVERIFY(!entry(u"kjqd"_s)->isChecked());
    // The check3 hook follows each switch: on, then off.
    QCOMPARE(m_calls, (QStringList{u"check3:1"_s, u"check3:0"_s}));

    // The login window's check box is the same switch.
    m_menus->Check3_Click(true);
    QVERIFY(m_options.autostart->enabled);
    QVERIFY(entry(u"kjqd"_s)->isChecked());
    QVERIFY(m_refusals.isEmpty());
}

void TestOptionMenus::startWithSessionThatFails()
{
    m_menus->readAutostart();
    // The fake's request now fails with this error, so the session cannot be changed.
    m_options.autostart->failWith = core::Error{u"autostart"_s, u"read-only"_s};
    m_calls.clear();

    // The warning is required: ignoreMessage fails the test if no such warning is logged.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^start with the session not changed"_s));
    entry(u"kjqd"_s)->trigger();
    // The switch is asked for once; the mark stays off and the file keeps "0".
    QCOMPARE(m_options.autostart->requests, std::vector<bool>{true});
    QVERIFY(!entry(u"kjqd"_s)->isChecked());
    QCOMPARE(m_options.file->Get_Value(u"kjqd"_s), u"0"_s);
    // Check3 was set for the click, then put back to what the session does.
    QCOMPARE(m_calls, (QStringList{u"check3:1"_s, u"check3:0"_s}));
}

void TestOptionMenus::autoLogins_data()
{
    QTest::addColumn<bool>("remember");
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<QStringList>("calls");

    // With the password not remembered the refusal asks for that first; signed out it points to
    // the login window; in both cases the mark stays checked and no hook is called.
    QTest::newRow("password not remembered") << false << true << RememberPasswordFirst << QStringList();
    QTest::newRow("not signed in") << true << false << UseLoginWindow << QStringList();
    // Allowed, the entry unchecks and calls rearm and then autoSignIn with 0.
    QTest::newRow("switched off") << true << true << QString() << QStringList{u"rearm"_s, u"autoSignIn:0"_s};
}

void TestOptionMenus::autoLogins()
{
    QFETCH(bool, remember);
    QFETCH(bool, signedIn);
    QFETCH(QString, refusal);
    QFETCH(QStringList, calls);

    m_rememberPassword = remember;
    m_signedIn = signedIn;
    QVERIFY(entry(u"AutoLogins"_s)->isChecked());
    entry(u"AutoLogins"_s)->trigger();
    QCOMPARE(m_refusals, refusal.isEmpty() ? QStringList() : QStringList{refusal});
    QCOMPARE(entry(u"AutoLogins"_s)->isChecked(), !refusal.isEmpty());
    QCOMPARE(m_calls, calls);
}

void TestOptionMenus::modeMenu()
{
    // The two mode entries exclude each other, write 2 or 1 under ms and pass that number to
    // modeChosen.
    entry(u"gzt"_s)->trigger();
    QCOMPARE(checked({u"jjms"_s, u"gzt"_s}), u"gzt"_s);
    QCOMPARE(m_options.file->Get_Value(u"ms"_s), u"2"_s);
    entry(u"jjms"_s)->trigger();
    QCOMPARE(checked({u"jjms"_s, u"gzt"_s}), u"jjms"_s);
    QCOMPARE(m_options.file->Get_Value(u"ms"_s), u"1"_s);
    QCOMPARE(m_calls, (QStringList{u"mode:2"_s, u"mode:1"_s}));
}

void TestOptionMenus::applyAtLoad_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("autostart");
    QTest::addColumn<QByteArray>("fileAfter");
    QTest::addColumn<QString>("checkedAfter");
    QTest::addColumn<QString>("modeIcon");

    const QByteArray defaults(core::PeizhiFile::DefaultText);
    // A readable file stays untouched; kjqd is checked because the session autostarts even though
    // the file says 0.
    QTest::newRow("workbench mode, starts with the session")
        << "autoys:1,OnTop:0,ShowMessage:1,HOOKS:1,AutoHide:0,ckdx:1,kjqd:0,ms:2,"_ba << true
        << "autoys:1,OnTop:0,ShowMessage:1,HOOKS:1,AutoHide:0,ckdx:1,kjqd:0,ms:2,"_ba
        << u"ShowMessage AutoLogins kjqd wrhcz mrck HOOKS gzt"_s << u"mode:2"_s;
    // A file without a mode value is replaced by the default text and the first mode is marked.
    QTest::newRow("mode unreadable: defaults") << "OnTop:1,"_ba << false << defaults
                                               << u"ShowMessage wrhcz mrck HOOKS jjms"_s << u"mode:1"_s;
}

void TestOptionMenus::applyAtLoad()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, autostart);
    QFETCH(QByteArray, fileAfter);
    QFETCH(QString, checkedAfter);
    QFETCH(QString, modeIcon);

    writeFile(content);
    m_options.autostart->enabled = autostart;
    m_menus->applyAtLoad();
    QCOMPARE(fileBytes(), fileAfter);
    QStringList all;
    // All names from the table, so marks outside the file's keys are compared as well.
    for (const auto &[name, member] : EntryNames)
        all << QString::fromUtf16(name);
    QCOMPARE(checked(all), checkedAfter);
    // Reading the autostart state at load must not ask the session to change.
    QVERIFY(m_options.autostart->requests.empty()); // reading back writes nothing
    QVERIFY(m_calls.contains(modeIcon));
}

void TestOptionMenus::pageOperations()
{
    QStringList names;
    for (const auto &operation : m_menus->pageOperations())
        names << operation.first;
    // The page sees these seven operations in this order.
    QCOMPARE(names, (QStringList{u"Get_Value"_s, u"config"_s, u"huanyuan"_s, u"dqconfig"_s, u"djyc"_s, u"rreg"_s,
                                 u"wreg"_s}));

    QCOMPARE(callPage(u"Get_Value"_s, {u"ShowMessage"_s}), QJsonValue(u"1"_s));
    // An unknown key or a missing argument gives an empty string rather than an error.
    QCOMPARE(callPage(u"Get_Value"_s, {u"Message"_s}), QJsonValue(QString()));
    QCOMPARE(callPage(u"Get_Value"_s, {}), QJsonValue(QString()));

    // Written under Agent with spaces, the value reads back under agent as abc.
    QCOMPARE(callPage(u"wreg"_s, {u"Agent"_s, u"a b c"_s}), QJsonValue());
    QCOMPARE(callPage(u"rreg"_s, {u"agent"_s}), QJsonValue(u"abc"_s));
    // A name that reaches outside the program's values writes nothing.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^page value not stored"_s));
    callPage(u"wreg"_s, {u"../Run/x"_s, u"1"_s});
    // Reading the store's ini file directly shows that agent is the only key and that nothing was
    // stored under the rejected name.
    QCOMPARE(QSettings(m_options.store->location(), QSettings::IniFormat).allKeys(), QStringList{u"agent"_s});
    // A non-string name gives an empty string.
    QCOMPARE(callPage(u"rreg"_s, {42}), QJsonValue(QString()));

    QMenu chooser;
    chooser.addAction(u"在线"_s);
    // djyc hides the status chooser that was set here, so it is shown first and must be hidden
    // after the call.
    m_menus->setStatusChooser(&chooser);
    chooser.popup(QPoint(10, 10));
    QVERIFY(chooser.isVisible());
    callPage(u"djyc"_s);
    QVERIFY(!chooser.isVisible());

    writeFile("OnTop:1,ShowMessage:1,");
    callPage(u"config"_s);
    QVERIFY(entry(u"OnTop"_s)->isChecked());
    callPage(u"huanyuan"_s);
    QVERIFY(!fileBytes().contains("RepeatAlert"));
}

void TestOptionMenus::refusalBoxClosesItself()
{
    // The box closes itself after 50 ms; the QPointer becomes null once the box is deleted.
    const QPointer<QMessageBox> box =
        windowkit::TimedMessageBox::show(m_window.get(), NotSignedIn, std::chrono::milliseconds(50));
    QVERIFY(box);
    QCOMPARE(box->windowTitle(), u"修改失败"_s);
    QCOMPARE(box->text(), NotSignedIn);
    QCOMPARE(box->icon(), QMessageBox::Warning);
    QVERIFY(box->isVisible());
    // QTRY_VERIFY keeps the event loop running until the box is gone or its timeout ends.
    QTRY_VERIFY(box.isNull());
}

QTEST_MAIN(TestOptionMenus)
void TestOptionMenus::oneOfMarks()
{
    const auto &e = m_menus->entries();
    // Menus that are not a ChoiceMenu count as NotCheckable, so any group placed in a plain QMenu
    // fails the comparisons below.
    const auto mark = [](const QMenu *menu, const QAction *action) {
        const auto *choices = qobject_cast<const windowkit::ChoiceMenu *>(menu);
        return choices ? choices->styleOptionFor(action).checkType : QStyleOptionMenuItem::NotCheckable;
    };
    const auto exclusive = QStyleOptionMenuItem::Exclusive;
    const auto nonExclusive = QStyleOptionMenuItem::NonExclusive;
    // Presence, idle, size, alert and mode entries show as one-of choices; the tray toggles show
    // as independent marks.
    for (QAction *action : {e.zx, e.lk, e.ys})
        QCOMPARE(mark(m_menus->mnuTray(), action), exclusive);
    for (QAction *action : {e.OnTop, e.ShowMessage, e.HOOKS, e.openmusic})
        QCOMPARE(mark(m_menus->mnuTray(), action), nonExclusive);
    for (QAction *action : {e.wrhcz, e.autoy, e.autohuifu})
        QCOMPARE(mark(e.autoys, action), exclusive);
    for (QAction *action : {e.mrck, e.dck})
        QCOMPARE(mark(e.ctdx, action), exclusive);
    for (QAction *action : {e.ts1, e.ts2, e.ts3, e.ts4})
        QCOMPARE(mark(e.dqlxxs, action), exclusive);
    for (QAction *action : {e.jjms, e.gzt})
        QCOMPARE(mark(m_menus->modeMenu(), action), exclusive);

    // The marks still move one at a time, as the entries set them.
    m_signedIn = true;
    e.ts3->trigger();
    QCOMPARE(checked({u"ts1"_s, u"ts2"_s, u"ts3"_s, u"ts4"_s}), u"ts3"_s);
    QVERIFY(qobject_cast<windowkit::ChoiceMenu *>(e.dqlxxs)->styleOptionFor(e.ts3).checked);
    // The choices not taken show an empty ring; the one taken its mark.
    QVERIFY(qobject_cast<windowkit::ChoiceMenu *>(e.dqlxxs)->styleOptionFor(e.ts3).icon.isNull());
    QVERIFY(!qobject_cast<windowkit::ChoiceMenu *>(e.dqlxxs)->styleOptionFor(e.ts1).icon.isNull());
    // A checked toggle in the tray menu carries no icon either.
    QVERIFY(qobject_cast<windowkit::ChoiceMenu *>(m_menus->mnuTray())->styleOptionFor(e.OnTop).icon.isNull());
    // A refused entry leaves them as they were.
    m_signedIn = false;
    // Signed out, the trigger is refused and the mark stays on ts3.
    e.ts1->trigger();
    QCOMPARE(checked({u"ts1"_s, u"ts2"_s, u"ts3"_s, u"ts4"_s}), u"ts3"_s);
}

void TestOptionMenus::agentOptionsOffAndKept()
{
    const auto &e = m_menus->entries();
    // Both agent options start unchecked regardless of the settings file.
    QVERIFY(!e.repeatAlert->isChecked());
    QVERIFY(!e.awaySummary->isChecked());
    // They need no sign-in, and survive a restart.
    e.repeatAlert->trigger();
    QVERIFY(e.repeatAlert->isChecked());
    QVERIFY(m_refusals.isEmpty());
    // The value goes to the program store under RepeatAlert, not to the settings file.
    QCOMPARE(m_options.store->rreg(u"RepeatAlert"_s), u"1"_s);
    // The settings file keeps its eight entries.
    QVERIFY(!fileBytes().contains("RepeatAlert"));

    QWidget window;
    // A second OnTop of the same store without hooks reads the stored value at construction; it is
    // declared after window, so it is destroyed first.
    OptionMenus again(*m_options.file, *m_options.view, *m_options.autostart, *m_options.store, &window);
    QVERIFY(again.entries().repeatAlert->isChecked());
    QVERIFY(!again.entries().awaySummary->isChecked());
    again.entries().repeatAlert->trigger();
    // Triggering it there switches it off and stores "0".
    QCOMPARE(m_options.store->rreg(u"RepeatAlert"_s), u"0"_s);
}

#include "tst_optionmenus.moc"
