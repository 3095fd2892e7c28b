/*
 * Builds the main window's three option menus (tray, settings, mode) from checkable actions and
 * binds each trigger to a handler. The check marks are the live copy of the options: handlers
 * check sign-in through the hooks, set the marks themselves, and write one key of the settings
 * file through Set_Value or one name of the program store. Work that belongs to other parts of the
 * window goes through OptionHooks, each read when an entry fires, so hooks filled in after
 * construction still take effect. applyAtLoad runs the start-up order: defaults when needed, mode,
 * file, then the real start switch. The page operations expose some of these methods by name to a
 * SyncBridge.
 */
#include "optionmenus.h"

#include "windowkit/choicemenu.h"
#include "core/store/jsonread.h"
#include "core/settings/peizhi.h"
#include "core/settings/programstore.h"
#include "platform/autostart.h"
#include "platform/htmlview.h"
#include "windowkit/timedmessagebox.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QWidget>

namespace quindo::mainwindow {

using namespace Qt::StringLiterals;

// Only warnings and above are shown by default. Every failed write in this file reports here.
Q_LOGGING_CATEGORY(lcOptions, "quindo.signin.options", QtWarningMsg)

namespace {

// The refusals, as the agent has always seen them: a blank first line, then
// the reason.
const auto NotSignedIn = u"  \r\n 请在登录以后再进行修改!"_s;
const auto UseLoginWindow = u"  \r\n 该功能登陆前请在登陆窗口进行操作!"_s;
const auto RememberPasswordFirst = u"  \r\n请先选择记住密码再进行自动登录!"_s;

// Default window sizes of restore-defaults, in twips (width, height).
constexpr QSize SimpleModeSize(10610, 8820);
// A twip is 1/1440 inch. These sizes go unchanged to the setDefaultSize hook.
constexpr QSize WorkbenchModeSize(14400, 9820);
constexpr int TwipsPerInch = 1440;
// Subtracted from both the width and the height of the full-screen size that config computes.
constexpr int FullScreenMarginTwips = 800;

// Where the two options agents asked for are kept.
const auto RepeatAlertName = u"RepeatAlert"_s;
// Names in the program store, not in the settings file. Their values are "1" for on and "0" for
// off.
const auto AwaySummaryName = u"AwaySummary"_s;

// The settings file keeps each switch as one character, '1' or '0'.
QChar flag(bool on)
{
    return on ? u'1' : u'0';
}

// An empty std::function is skipped, so any hook that was never set does nothing.
template<typename Hook, typename... Args>
void callHook(const Hook &hook, Args &&...args)
{
    if (hook)
        hook(std::forward<Args>(args)...);
}

} // namespace

// The window is the QObject parent, so this object is destroyed with it. All entries exist once
// the constructor returns.
OptionMenus::OptionMenus(core::PeizhiFile &settings, platform::HtmlView &WebBrowser1, platform::Autostart &autostart,
                         core::ProgramStore &store, QWidget *window, OptionHooks hooks)
    : QObject(window)
    , m_settings(settings)
    , m_view(WebBrowser1)
    , m_autostart(autostart)
    , m_store(store)
    , m_window(window)
    , m_hooks(std::move(hooks))
{
    buildMenus();
}

// Defined here, where QMenu is a complete type, so the unique_ptr members can delete their menus.
OptionMenus::~OptionMenus() = default;

void OptionMenus::buildMenus()
{
    auto &e = m_entries;
    // Adds one action to the given menu. Nothing in the settings is read here: the initial marks
    // are placeholders until config or loadMode sets them.
    auto entry = [](QMenu *menu, const QString &caption, bool checkable = false, bool checked = false) {
        QAction *action = menu->addAction(caption);
        action->setCheckable(checkable);
        action->setChecked(checked);
        return action;
    };

    auto tray = new windowkit::ChoiceMenu();
    // The tray menu has no parent and is owned here. The submenus below are its children and are
    // deleted with it.
    m_tray.reset(tray);
    // Creates a submenu parented to the tray and appends it at the current position. This is why
    // the submenus sit between the plain entries in build order.
    const auto submenu = [tray](const QString &caption) {
        auto *menu = new windowkit::ChoiceMenu(caption, tray);
        tray->addMenu(menu);
        return menu;
    };
    e.zx = entry(tray, u"我在线上"_s, true);
    e.lk = entry(tray, u"离开状态"_s, true);
    e.ys = entry(tray, u"隐身状态"_s, true);
    tray->addSeparator();
    // OnTop, ShowMessage, AutoLogins, kjqd and HOOKS start marked. config, readAutostart or
    // huanyuan later set them from the file or the session.
    e.OnTop = entry(tray, u"窗体始终置前端"_s, true, true);
    e.ShowMessage = entry(tray, u"访客进入提醒"_s, true, true);
    e.AutoHide = entry(tray, u"靠边自动隐藏"_s, true);
    e.AutoLogins = entry(tray, u"打开自动登录"_s, true, true);
    e.kjqd = entry(tray, u"开机自动启动"_s, true, true);
    auto *idle = submenu(u"不在电脑旁自动"_s);
    e.autoys = idle;
    e.wrhcz = entry(e.autoys, u"无任何操作"_s, true);
    e.autoy = entry(e.autoys, u"5分钟无动作自动隐身"_s, true);
    e.autohuifu = entry(e.autoys, u"5分钟无动作切换离开"_s, true);
    auto *size = submenu(u"默认窗口大小"_s);
    e.ctdx = size;
    e.mrck = entry(e.ctdx, u"默认窗口"_s, true);
    e.dck = entry(e.ctdx, u"自动全屏"_s, true);
    e.HOOKS = entry(tray, u"启用F8热键"_s, true, true);
    tray->addSeparator();
    e.openmusic = entry(tray, u"音效开关"_s, true);
    auto *alertMode = submenu(u"当前来消息时"_s);
    e.dqlxxs = alertMode;
    e.ts1 = entry(e.dqlxxs, u"弹窗"_s, true);
    e.ts2 = entry(e.dqlxxs, u"提示"_s, true);
    e.ts3 = entry(e.dqlxxs, u"闪动"_s, true);
    e.ts4 = entry(e.dqlxxs, u"提闪"_s, true);
    e.mnuTrayOpen = entry(tray, u"打开主窗体(F 8)"_s);
    e.send_bug1 = entry(tray, u"问题反馈"_s);
    e.mnuTrayClose = entry(tray, u"退出程序"_s);
    // The idle, size and alert groups handed to addOneOf are the same sets that selectOnly marks
    // elsewhere.
    tray->addOneOf({e.zx, e.lk, e.ys});
    idle->addOneOf({e.wrhcz, e.autoy, e.autohuifu});
    size->addOneOf({e.mrck, e.dck});
    alertMode->addOneOf({e.ts1, e.ts2, e.ts3, e.ts4});

    // The settings menu has no parent; the unique_ptr owns it.
    m_settingsMenu = std::make_unique<QMenu>(u"设置"_s);
    e.cshs = entry(m_settingsMenu.get(), u"配置初始化"_s);
    // Restoring the defaults cannot be undone: it stands apart.
    m_settingsMenu->addSeparator();
    e.qkjls = entry(m_settingsMenu.get(), u"清空所有记录"_s);
    e.zxsjs = entry(m_settingsMenu.get(), u"在线升级"_s);
    e.qinglihuancun = entry(m_settingsMenu.get(), u"报错时清理缓存"_s);
    // The gear menu is the login window's: once signed in the two are
    // reached from the tray menu.
    tray->insertActions(e.send_bug1, {e.zxsjs, e.qinglihuancun});
    m_settingsMenu->addSeparator();
    // Read from the program store, where only the exact value "1" counts as on. The settings file
    // plays no part.
    e.repeatAlert = entry(m_settingsMenu.get(), u"新对话每30秒重复提醒"_s, true, m_store.rreg(RepeatAlertName) == u"1");
    e.awaySummary = entry(m_settingsMenu.get(), u"回来时汇总离开期间的消息"_s, true,
                          m_store.rreg(AwaySummaryName) == u"1");

    auto *modes = new windowkit::ChoiceMenu(u"模式"_s);
    m_modeMenu.reset(modes);
    e.jjms = entry(modes, u"简洁模式"_s, true);
    e.gzt = entry(modes, u"工作台模式"_s, true);
    modes->addOneOf({e.jjms, e.gzt});

    // Presence codes handed to changePresence: "1" online, "2" away, "0" invisible.
    bind(e.zx, [this] { onPresence(u"1"_s); });
    bind(e.lk, [this] { onPresence(u"2"_s); });
    bind(e.ys, [this] { onPresence(u"0"_s); });
    bind(e.OnTop, [this] { onOnTop(); });
    bind(e.ShowMessage, [this] { onShowMessage(); });
    bind(e.AutoHide, [this] { onAutoHide(); });
    bind(e.AutoLogins, [this] { onAutoLogins(); });
    bind(e.kjqd, [this] { onKjqd(); });
    bind(e.wrhcz, [this] { onWrhcz(); });
    bind(e.autoy, [this] { onAutoy(); });
    bind(e.autohuifu, [this] { onAutohuifu(); });
    bind(e.mrck, [this] { onMrck(); });
    bind(e.dck, [this] { onDck(); });
    bind(e.HOOKS, [this] { onHooks(); });
    bind(e.openmusic, [this] { onOpenmusic(); });
    bind(e.ts1, [this] { onAlertMode(1); });
    bind(e.ts2, [this] { onAlertMode(2); });
    bind(e.ts3, [this] { onAlertMode(3); });
    bind(e.ts4, [this] { onAlertMode(4); });
    // Without the hook, the window is shown, raised and activated. A destroyed window (null
    // QPointer) makes this do nothing.
    bind(e.mnuTrayOpen, [this] {
        if (m_hooks.showMainWindow) {
            m_hooks.showMainWindow();
        } else if (m_window) {
            m_window->show();
            m_window->raise();
            m_window->activateWindow();
        }
    });
    bind(e.send_bug1, [this] { callHook(m_hooks.feedback); });
    bind(e.mnuTrayClose, [this] {
        if (m_hooks.quit)
            m_hooks.quit();
        else
            QCoreApplication::quit();
    });
    bind(e.cshs, [this] { onCshs(); });
    bind(e.qkjls, [this] { callHook(m_hooks.clearHistory); });
    bind(e.zxsjs, [this] { callHook(m_hooks.versionCheck); });
    bind(e.qinglihuancun, [this] { callHook(m_hooks.clearCache); });
    bind(e.repeatAlert, [this] { onStoredOption(m_entries.repeatAlert, RepeatAlertName); });
    bind(e.awaySummary, [this] { onStoredOption(m_entries.awaySummary, AwaySummaryName); });
    bind(e.jjms, [this] { onMode(1); });
    bind(e.gzt, [this] { onMode(2); });
}

// The connection uses this object as context, so it ends when this object is destroyed. The lambda
// keeps its own pointer to the action.
void OptionMenus::bind(QAction *action, std::function<void()> handler)
{
    connect(action, &QAction::triggered, this, [action, handler = std::move(handler)] {
        // A checkable action flips its own mark before it reports the
        // trigger; the entries set their marks themselves, and a refused
        // entry must leave its mark as it was.
        if (action->isCheckable())
            action->setChecked(!action->isChecked());
        // At this point the mark is back to its state before the click, so each handler decides
        // the new state from the old one.
        handler();
    });
}

// Reads from the settings file; empty when the key is absent.
QString OptionMenus::Get_Value(const QString &key) const
{
    return m_settings.Get_Value(key);
}

void OptionMenus::Set_Value(const QString &key, QChar value)
{
    // The write's result carries an error on failure. It is logged only: the mark the handler
    // already set stays as it is.
    if (auto written = m_settings.Set_Value(key, value); !written)
        qCWarning(lcOptions) << "setting not saved:" << written.error().message;
}

// Copies the file into the marks and the window. For OnTop, ShowMessage and HOOKS, only "1" means
// on and anything else, including empty, means off. applyOnTop then applies the on-top state to
// the window.
void OptionMenus::config()
{
    auto &e = m_entries;
    e.OnTop->setChecked(Get_Value(u"OnTop"_s) == u"1");
    applyOnTop();
    e.ShowMessage->setChecked(Get_Value(u"ShowMessage"_s) == u"1");
    e.HOOKS->setChecked(Get_Value(u"HOOKS"_s) == u"1");

    // The three idle entries and the two size entries each show one
    // choice, so choosing one by the file clears the others.
    const QString idle = Get_Value(u"autoys"_s);
    // Idle codes in the file: "1" nothing, "0" away (autohuifu), "2" invisible (autoy). Any other
    // value leaves the idle marks untouched.
    if (idle == u"1") {
        callHook(m_hooks.setIdleAction, IdleAction::None);
        selectOnly(e.wrhcz, {e.wrhcz, e.autohuifu, e.autoy});
    } else if (idle == u"0") {
        selectOnly(e.autohuifu, {e.wrhcz, e.autohuifu, e.autoy});
    } else if (idle == u"2") {
        selectOnly(e.autoy, {e.wrhcz, e.autohuifu, e.autoy});
    }

    const QString size = Get_Value(u"ckdx"_s);
    // Size codes: "1" default window, "3" full screen. Other values change nothing.
    if (size == u"1") {
        selectOnly(e.mrck, {e.mrck, e.dck});
        callHook(m_hooks.useModeDefaultSize);
    } else if (size == u"3") {
        selectOnly(e.dck, {e.mrck, e.dck});
        if (m_window && m_window->screen()) {
            // Example: at 96 logical dpi, twipsPerPixel is 1440/96 = 15. A 1920×1080 screen gives
            // 28800−800 = 28000 by 16200−800 = 15400 twips.
            const double twipsPerPixel = double(TwipsPerInch) / m_window->screen()->logicalDotsPerInch();
            const QSize screen = m_window->screen()->geometry().size();
            callHook(m_hooks.setDefaultSize,
                     QSize(qRound(screen.width() * twipsPerPixel) - FullScreenMarginTwips,
                           qRound(screen.height() * twipsPerPixel) - FullScreenMarginTwips));
        }
    }
}

// Restores the file's defaults first, then sets the marks and the window to match. A failed file
// write is logged, but the marks are still reset.
void OptionMenus::huanyuan()
{
    auto &e = m_entries;
    if (auto written = m_settings.huanyuan(); !written)
        qCWarning(lcOptions) << "defaults not saved:" << written.error().message;

    setWindowOnTop(false);
    e.OnTop->setChecked(false);
    e.ShowMessage->setChecked(true);
    e.HOOKS->setChecked(true);

    callHook(m_hooks.setEdgeHiding, false);
    e.AutoHide->setChecked(false);
    // A window slid above the screen's top edge comes back into view.
    if (m_window && !(m_window->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen))
        && m_window->pos().y() < 0) {
        m_window->move(m_window->pos().x(), 0);
        m_window->show();
    }

    e.kjqd->setChecked(false);
    e.AutoLogins->setChecked(false);
    selectOnly(e.wrhcz, {e.wrhcz, e.autoy, e.autohuifu});
    callHook(m_hooks.setIdleAction, IdleAction::None);

    callHook(m_hooks.clearAutoSignInBox);
    // Clearing a checked Check3 is a click on it: the session entry goes.
    if (m_startSwitch) {
        m_startSwitch = false;
        callHook(m_hooks.setCheck3, false);
        Check3_Click(false);
    }

    selectOnly(e.mrck, {e.mrck, e.dck});
    // The size follows the current mode mark: simple mode gives 10610×8820 twips, and workbench
    // mode gives 14400×9820.
    callHook(m_hooks.setDefaultSize, e.jjms->isChecked() ? SimpleModeSize : WorkbenchModeSize);
}

// Both questions are answered asynchronously. The QPointer turns an answer that arrives after this
// object is gone into a no-op.
void OptionMenus::dqconfig()
{
    const QPointer<OptionMenus> self(this);
    m_view.pageObjectMember(u"qdclient"_s, u"sound"_s, [self](std::optional<QString> sound) {
        bool ok = false;
        // A missing member or text that is not a number leaves ok false. "1" marks the sound on,
        // "0" marks it off, and "abc" changes nothing.
        const double value = sound ? sound->trimmed().toDouble(&ok) : 0.0;
        // A member the page lacks, or one that is not a number, changes
        // nothing.
        if (self && ok)
            self->m_entries.openmusic->setChecked(value == 1.0);
    });
    m_view.pageObjectMember(u"qdclient"_s, u"msg_fs"_s, [self](std::optional<QString> mode) {
        if (!self || !mode)
            return;
        bool ok = false;
        const int value = mode->trimmed().toInt(&ok);
        // Only 1 to 4 index the array. For example, "5", "0" or "x" are ignored, which keeps
        // modes[value - 1] in range.
        if (!ok || value < 1 || value > 4)
            return;
        auto &e = self->m_entries;
        QAction *const modes[] = {e.ts1, e.ts2, e.ts3, e.ts4};
        self->selectOnly(modes[value - 1], {e.ts1, e.ts2, e.ts3, e.ts4});
    });
}

QString OptionMenus::rreg(const QString &name) const
{
    return m_store.rreg(name);
}

// Only the error code is logged, never the data itself.
void OptionMenus::wreg(const QString &name, const QString &data)
{
    // The data may be anything the page keeps; only the reason is logged.
    if (auto written = m_store.wreg(name, data); !written)
        qCWarning(lcOptions) << "page value not stored:" << written.error().code;
}

// The QPointer is null when no chooser was set or the chooser was deleted, so nothing is hidden.
void OptionMenus::djyc()
{
    if (m_statusChooser)
        m_statusChooser->hide();
}

void OptionMenus::applyAtLoad()
{
    // An empty "ms" means the file has no mode yet, so all defaults are written before anything
    // else reads the file.
    if (Get_Value(u"ms"_s).isEmpty())
        huanyuan();
    // With no settings file on disk, automatic sign-in is shown off.
    if (!QFile::exists(m_settings.path()))
        m_entries.AutoLogins->setChecked(false);
    // loadMode runs before config, so modeChosen has reported the mode before config may ask for
    // the mode's default size. readAutostart runs last, so kjqd shows the session's real state.
    loadMode();
    config();
    readAutostart();
}

void OptionMenus::loadMode()
{
    // Any value but "2", including empty, selects simple mode.
    const bool workbench = Get_Value(u"ms"_s) == u"2";
    m_entries.gzt->setChecked(workbench);
    m_entries.jjms->setChecked(!workbench);
    callHook(m_hooks.modeChosen, workbench ? 2 : 1);
}

void OptionMenus::readAutostart()
{
    showStartSwitch(m_autostart.isEnabled());
}

void OptionMenus::Check3_Click(bool checked)
{
    // Recorded before the attempt. On failure, showStartSwitch overwrites it with the session's
    // real state.
    m_startSwitch = checked;
    if (auto changed = m_autostart.setEnabled(checked); !changed) {
        qCWarning(lcOptions) << "start with the session not changed:" << changed.error().message;
        // The switch shows what the session will really do.
        showStartSwitch(m_autostart.isEnabled());
        return;
    }
    // Turning it on writes kjqd '1' to the file. Turning it off only clears the mark and writes
    // nothing.
    if (checked) {
        Set_Value(u"kjqd"_s, u'1');
        m_entries.kjqd->setChecked(true);
    } else {
        m_entries.kjqd->setChecked(false);
    }
}

// Not owned. The QPointer clears itself if the menu is deleted elsewhere.
void OptionMenus::setStatusChooser(QMenu *aaaaaaa)
{
    m_statusChooser = aaaaaaa;
}

void OptionMenus::setIdleMinutes(const QString &minutes)
{
    // The given minutes are put in front of the caption text, so "10" gives a caption beginning
    // with 10. The caption keeps its fixed wording after the number.
    m_entries.autohuifu->setText(minutes + u"分钟无动作自动离开"_s);
    m_entries.autoy->setText(minutes + u"分钟无动作自动隐身"_s);
}

std::vector<OptionMenus::PageOperation> OptionMenus::pageOperations()
{
    using Args = const QJsonArray &;
    using Page = core::PageAccess &;
    // Each operation ignores the PageAccess argument. Operations with nothing to return give a
    // null QJsonValue.
    return {
        {u"Get_Value"_s, [this](Args args, Page) { return QJsonValue(Get_Value(core::jsonItemText(args, 0))); }},
        {u"config"_s, [this](Args, Page) { config(); return QJsonValue(); }},
        {u"huanyuan"_s, [this](Args, Page) { huanyuan(); return QJsonValue(); }},
        {u"dqconfig"_s, [this](Args, Page) { dqconfig(); return QJsonValue(); }},
        {u"djyc"_s, [this](Args, Page) { djyc(); return QJsonValue(); }},
        {u"rreg"_s, [this](Args args, Page) { return QJsonValue(rreg(core::jsonItemText(args, 0))); }},
        {u"wreg"_s, [this](Args args, Page) { wreg(core::jsonItemText(args, 0), core::jsonItemText(args, 1)); return QJsonValue(); }},
    };
}

void OptionMenus::registerPageOperations(platform::SyncBridge &bridge)
{
    // The vector is a temporary, so each operation is moved into the bridge.
    for (auto &[name, operation] : pageOperations())
        bridge.addOperation(name, std::move(operation));
}

bool OptionMenus::allowedSignedIn()
{
    // An unset signedIn hook counts as not signed in, so the entry is refused.
    if (m_hooks.signedIn && m_hooks.signedIn())
        return true;
    refuse(NotSignedIn);
    return false;
}

void OptionMenus::refuse(const QString &text)
{
    // Without the hook, the refusal text appears in a self-closing box over the window.
    if (m_hooks.refuse)
        m_hooks.refuse(text);
    else
        windowkit::TimedMessageBox::show(m_window, text);
}

void OptionMenus::rearmUnlessMaximised()
{
    // A null window still re-arms edge hiding. Only a maximized window skips it.
    if (!m_window || !m_window->isMaximized())
        callHook(m_hooks.rearmEdgeHiding);
}

void OptionMenus::toggleAndWrite(QAction *action, const QString &key)
{
    // The new mark is written as '1' or '0' right after it flips.
    action->setChecked(!action->isChecked());
    Set_Value(key, flag(action->isChecked()));
}

void OptionMenus::applyOnTop()
{
    const bool on = m_entries.OnTop->isChecked();
    setWindowOnTop(on);
    // raisePopups is called only when the window leaves the topmost band.
    if (!on)
        callHook(m_hooks.raisePopups);
}

void OptionMenus::setWindowOnTop(bool on)
{
    // Returns early when there is no window or the flag already matches. This avoids hiding and
    // re-showing the window for nothing.
    if (!m_window || m_window->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == on)
        return;
    // Changing a window flag hides a shown window.
    const bool visible = m_window->isVisible();
    m_window->setWindowFlag(Qt::WindowStaysOnTopHint, on);
    if (visible)
        m_window->show();
}

void OptionMenus::bringToNormalState()
{
    // Only the minimized, maximized and full-screen bits are cleared; other state bits stay.
    if (m_window)
        m_window->setWindowState(m_window->windowState()
                                 & ~(Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
}

// A chosen action that is not in the group leaves every member unmarked.
void OptionMenus::selectOnly(QAction *chosen, std::initializer_list<QAction *> group)
{
    for (QAction *action : group)
        action->setChecked(action == chosen);
}

// Sets all three copies of the switch together: m_startSwitch, Check3 and kjqd. The session's
// setting is not changed here.
void OptionMenus::showStartSwitch(bool on)
{
    m_startSwitch = on;
    callHook(m_hooks.setCheck3, on);
    m_entries.kjqd->setChecked(on);
}

// This refusal points to the login window instead of the generic not-signed-in text.
void OptionMenus::onPresence(const QString &code)
{
    if (!m_hooks.signedIn || !m_hooks.signedIn()) {
        refuse(UseLoginWindow);
        return;
    }
    callHook(m_hooks.changePresence, code);
}

void OptionMenus::onOnTop()
{
    rearmUnlessMaximised();
    // Edge hiding is re-armed before the toggle. applyOnTop then acts on the new mark.
    toggleAndWrite(m_entries.OnTop, u"OnTop"_s);
    applyOnTop();
}

void OptionMenus::onShowMessage()
{
    rearmUnlessMaximised();
    toggleAndWrite(m_entries.ShowMessage, u"ShowMessage"_s);
}

void OptionMenus::onAutoHide()
{
    // The window is switched through the hook before the new value is written to the file.
    const bool on = !m_entries.AutoHide->isChecked();
    m_entries.AutoHide->setChecked(on);
    callHook(m_hooks.setEdgeHiding, on);
    Set_Value(u"AutoHide"_s, flag(on));
}

void OptionMenus::onAutoLogins()
{
    // The password check comes first, so a signed-out agent without a remembered password sees
    // that refusal. No settings key is written here; only the hook receives the new state.
    if (!m_hooks.rememberPassword || !m_hooks.rememberPassword()) {
        refuse(RememberPasswordFirst);
        return;
    }
    if (!m_hooks.signedIn || !m_hooks.signedIn()) {
        refuse(UseLoginWindow);
        return;
    }
    rearmUnlessMaximised();
    const bool on = !m_entries.AutoLogins->isChecked();
    m_entries.AutoLogins->setChecked(on);
    callHook(m_hooks.setAutoSignIn, on);
}

void OptionMenus::onKjqd()
{
    // Flips from m_startSwitch, not from the kjqd mark. Check3 is updated first, then the same
    // path as a click on it runs.
    const bool on = !m_startSwitch;
    callHook(m_hooks.setCheck3, on);
    Check3_Click(on);
}

void OptionMenus::onWrhcz()
{
    // Unlike the other two idle entries, this one needs no sign-in. The file is written before the
    // hook and the marks.
    Set_Value(u"autoys"_s, u'1');
    callHook(m_hooks.setIdleAction, IdleAction::None);
    selectOnly(m_entries.wrhcz, {m_entries.wrhcz, m_entries.autoy, m_entries.autohuifu});
}

void OptionMenus::onAutoy()
{
    if (!allowedSignedIn())
        return;
    callHook(m_hooks.setIdleAction, IdleAction::Invisible);
    selectOnly(m_entries.autoy, {m_entries.wrhcz, m_entries.autoy, m_entries.autohuifu});
    Set_Value(u"autoys"_s, u'2');
}

void OptionMenus::onAutohuifu()
{
    if (!allowedSignedIn())
        return;
    callHook(m_hooks.setIdleAction, IdleAction::Away);
    Set_Value(u"autoys"_s, u'0');
    selectOnly(m_entries.autohuifu, {m_entries.wrhcz, m_entries.autoy, m_entries.autohuifu});
}

void OptionMenus::onMrck()
{
    if (!allowedSignedIn())
        return;
    // Leaves the maximized or full-screen state first, so the default size can actually show.
    bringToNormalState();
    selectOnly(m_entries.mrck, {m_entries.mrck, m_entries.dck});
    Set_Value(u"ckdx"_s, u'1');
    if (m_hooks.showDefaultSize)
        m_hooks.showDefaultSize();
    else if (m_window)
        m_window->show();
}

void OptionMenus::onDck()
{
    if (!allowedSignedIn())
        return;
    bringToNormalState();
    selectOnly(m_entries.dck, {m_entries.mrck, m_entries.dck});
    // Full screen is stored as '3', the value config checks for.
    Set_Value(u"ckdx"_s, u'3');
    if (m_window)
        m_window->showMaximized();
}

void OptionMenus::onHooks()
{
    rearmUnlessMaximised();
    toggleAndWrite(m_entries.HOOKS, u"HOOKS"_s);
}

void OptionMenus::onOpenmusic()
{
    if (!allowedSignedIn())
        return;
    const bool on = !m_entries.openmusic->isChecked();
    m_entries.openmusic->setChecked(on);
    // The sound switch lives in the page: on sends client_quiet(1), off sends client_quiet(0). No
    // settings key is written; dqconfig reads the value back from qdclient.
    m_view.runScript(on ? u"client_quiet(1)"_s : u"client_quiet(0)"_s);
}

void OptionMenus::onAlertMode(int mode)
{
    if (!allowedSignedIn())
        return;
    auto &e = m_entries;
    QAction *const modes[] = {e.ts1, e.ts2, e.ts3, e.ts4};
    // mode comes only from the four bindings, 1 to 4. For example, mode 3 marks ts3 and runs
    // cmessage(3).
    selectOnly(modes[mode - 1], {e.ts1, e.ts2, e.ts3, e.ts4});
    m_view.runScript(u"cmessage("_s + QString::number(mode) + u')');
}

void OptionMenus::onCshs()
{
    const QString question = u"您确定要还原默认配置吗?"_s;
    const QPointer<OptionMenus> self(this);
    // The answer may come after this object is gone. The QPointer then drops it, and only a yes
    // restores the defaults.
    auto answer = [self](bool yes) {
        if (self && yes)
            self->huanyuan();
    };
    if (m_hooks.confirm) {
        m_hooks.confirm(question, answer);
        return;
    }
    auto *box = new QMessageBox(QMessageBox::Question, u"QUINDO"_s, question, QMessageBox::Yes | QMessageBox::No,
                                m_window);
    // The box deletes itself once closed, so nothing here keeps or frees it.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setDefaultButton(QMessageBox::No); // the yes cannot be undone
    connect(box, &QMessageBox::finished, this, [answer](int result) { answer(result == QMessageBox::Yes); });
    // open() is window-modal and returns at once. The answer arrives through finished.
    box->open();
}

void OptionMenus::onStoredOption(QAction *action, const QString &name)
{
    const bool on = !action->isChecked();
    action->setChecked(on);
    // Stored as "1" or "0", the values the constructor reads back. A failure is logged by code,
    // and the mark keeps its new state.
    if (auto written = m_store.wreg(name, on ? u"1"_s : u"0"_s); !written)
        qCWarning(lcOptions) << "option not stored:" << written.error().code;
}

void OptionMenus::onMode(int mode)
{
    // Any mode other than 2 is stored and shown as simple mode ('1').
    Set_Value(u"ms"_s, mode == 2 ? u'2' : u'1');
    m_entries.gzt->setChecked(mode == 2);
    m_entries.jjms->setChecked(mode != 2);
    callHook(m_hooks.modeChosen, mode);
}

} // namespace quindo::mainwindow
