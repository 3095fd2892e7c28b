// Shows the client's windows one state after another and saves a picture of
// each into the folder named on the command line: the login window, its
// keyboard and menus, the tray menu, the balloon, the conversation prompt,
// the tip cards and the popups. Run under a virtual display with a tray
// host (scripts/screenshots.sh); QT_SCALE_FACTOR gives the 2x pictures.

#include "alerts/confirmpopup.h"
#include "alerts/duihuatishi.h"
#include "alerts/showtishi.h"
#include "alerts/tanchu.h"
#include "capture/capturetoolbar.h"
#include "capture/upload.h"
#include "core/settings/accounthistory.h"
#include "core/settings/clientsettings.h"
#include "core/settings/peizhi.h"
#include "core/settings/programstore.h"
#include "fakes/fakeautostart.h"
#include "fakes/fakecredentialstore.h"
#include "fakes/fakefiledialogs.h"
#include "fakes/fakehtmlview.h"
#include "mainwindow/optionmenus.h"
#include "platform/applicationsetup.h"
#include "platform/filedialogs.h"
#include "platform/qttrayicon.h"
#include "signin/form2.h"
#include "signin/loginwindow.h"
#include "support/pointerevents.h"
#include "upkeep/noticepopup.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>

using namespace Qt::StringLiterals;
using namespace quindo;

namespace {

// The folder the pictures go into. main() sets it before the first save, and save() writes each
// picture there as NAME.png.
QDir out;

// Each round handles pending events for up to 20 ms and then sleeps 15 ms. The default 20 rounds
// give windows at least 300 ms to lay out, paint and be shown before a grab.
void settle(int rounds = 20)
{
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(15);
    }
}

void save(const QPixmap &picture, const QString &name)
{
    const QString file = out.filePath(name + u".png"_s);
    const bool saved = picture.save(file);
    // A failed save is only reported on standard output. The run goes on to the next state, so the
    // output has to be read to find missing pictures.
    QTextStream(stdout) << (saved ? "saved " : "NOT saved ") << file << '\n';
}

// One window as it draws itself.
void shoot(QWidget *window, const QString &name)
{
    settle();
    save(window->grab(), name);
}

// The screen around `area` (in logical pixels): windows of their own, such
// as menus, the keyboard, tooltips and the tray host, come out together.
void shootScreen(const QRect &area, const QString &name)
{
    settle();
    QScreen *screen = QGuiApplication::primaryScreen();
    // The grab is limited to the screen, so margins added by around() near a screen edge cannot
    // ask for pixels outside it.
    const QRect clipped = area.intersected(screen->geometry());
    save(screen->grabWindow(0, clipped.x(), clipped.y(), clipped.width(), clipped.height()), name);
}

// Joins the frame rectangles of the windows that are given and visible; null and hidden ones are
// skipped. The result is widened by `margin` on every side. For example, a frame at 100,100 of
// size 300x200 with margin 8 becomes 92,92 of size 316x216.
QRect around(const QList<QWidget *> &windows, int margin = 8)
{
    QRect area;
    for (QWidget *window : windows)
        if (window && window->isVisible())
            area = area.united(window->frameGeometry());
    return area.adjusted(-margin, -margin, margin, margin);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Windows are shown, hidden and rejected one after another, so closing the last visible one
    // must not make the application quit while later shots remain.
    QApplication::setQuitOnLastWindowClosed(false);
    // --grab-screen FILE: a picture of the whole screen, for the pictures
    // of the signed-in client.
    if (argc == 3 && QByteArrayView(argv[1]) == "--grab-screen") {
        QScreen *screen = QGuiApplication::primaryScreen();
        // Returns 0 only when there is a primary screen and its picture was saved to the file in
        // argv[2]; otherwise it returns 1. This runs before the folder check.
        return screen && screen->grabWindow(0).save(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
    }
    if (argc < 2) {
        QTextStream(stderr) << "usage: quindo_gallery <folder>\n";
        return 2;
    }
    out = QDir(QString::fromLocal8Bit(argv[1]));
    // Creates the output folder itself and any missing parent folders.
    out.mkpath(u"."_s);
    // Qt's own texts in the client's language, as the program has them.
    (void)platform::loadQtTranslations();

    // Account history, store.ini, the peizhi files and the sample files for the chooser all live
    // here, and are removed when main() returns.
    QTemporaryDir folder;
    core::AccountHistory history(folder.path());
    fakes::FakeCredentialStore credentials;
    core::ProgramStore programStore(folder.filePath(u"store.ini"_s), QSettings::IniFormat);
    core::ClientSettings settings;
    // The caps-lock hook reads this flag by reference, so the shots can turn the caps-lock warning
    // on and off.
    bool capsLock = false;
    signin::LoginWindowHooks hooks;
    hooks.capsLock = [&capsLock] {
        return capsLock;
    };
    hooks.timedFailure = [](const QString &) {
    };
    signin::LoginWindow login({ history, credentials, programStore, settings }, hooks);
    login.setWindowTitle(u"QUINDO"_s);

    core::PeizhiFile peizhi(folder.path());
    (void)peizhi.writeDefaultsIfMissing();
    fakes::FakeHtmlView view;
    fakes::FakeAutostart autostart;
    mainwindow::OptionMenus options(peizhi, view, autostart, programStore, &login);
    login.setSettingsMenu(options.jichupeizhis());
    login.setModeMenu(options.modeMenu());
    options.applyAtLoad();
    login.setMode(1);

    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    login.resize(login.sizeHint());
    // Centres the window horizontally with its bottom edge at the middle of the screen, which
    // leaves the lower half free for the keyboard shown below it.
    login.move(screen.center() - QPoint(login.sizeHint().width() / 2, login.sizeHint().height()));
    login.show();
    login.activateWindow();
    shoot(&login, u"01-login-empty"_s);

    login.Combo1()->setEditText(u"demo"_s);
    login.txtmain()->setFocus();
    shoot(&login, u"02-login-account-filled-focus-in-password"_s);

    capsLock = true;
    // With the hook now answering true, Timer11 is started and settle() gives it time to fire
    // before the tooltip under Picture3 is raised.
    login.Timer11()->start();
    settle();
    QToolTip::showText(login.Picture3()->mapToGlobal(login.Picture3()->rect().bottomLeft()),
        login.Picture3()->toolTip(), login.Picture3());
    // The tooltip is a window of its own, so the screen is grabbed around the login window with a
    // 40-pixel margin to take it in.
    shootScreen(around({ &login }, 40), u"03-login-caps-lock-with-words-and-tooltip"_s);
    QToolTip::hideText();
    capsLock = false;

    login.txtmain()->setText(u"wrong"_s);
    login.LoginCmd()->click();
    // The account is AccountMaxLength characters of 'a' after "ID:", which shows how a long
    // account is elided in the busy state.
    login.showRequesting(u"ID:"_s + QString(u"a"_s).repeated(signin::LoginWindow::AccountMaxLength));
    shoot(&login, u"04-login-requesting-busy-long-account-elided"_s);
    login.restore(signin::SigninFailure{ u"您输入的账号或密码不正确,忘记可点击找回密码;"_s });
    shoot(&login, u"05-login-error-strip-focus-in-password"_s);
    login.txtmain()->clear();

    // A 10,000-character account; the picture taken after the failed request shows whether the
    // window kept its size.
    login.Combo1()->setEditText(QString(u"x"_s).repeated(10000));
    login.txtmain()->setText(u"pw"_s);
    login.LoginCmd()->click();
    login.showRequesting(u"ID:"_s + login.Combo1()->currentText());
    login.restore(signin::SigninFailure{ u"连接服务器失败!请检查网络!"_s });
    shoot(&login, u"06-login-after-10000-character-account-same-size"_s);
    login.Combo1()->setEditText(u"demo"_s);
    login.txtmain()->clear();
    // Puts back a short account, an empty password and a state with no failure before the menu
    // shots.
    login.restore(std::nullopt);

    login.Image16()->click();
    // The keyboard is its own window, so around() joins it with the login window.
    shootScreen(around({ &login, login.keyboard() }), u"07-keyboard-below-window-even-keys"_s);
    login.keyboard()->hide();

    login.statusPicture()->click();
    shootScreen(around({ &login, login.aaaaaaa() }), u"08-status-chooser-one-of-marks"_s);
    login.aaaaaaa()->hide();

    login.Imageshezhi()->click();
    shootScreen(around({ &login, options.jichupeizhis() }), u"09-gear-menu-inside-window-separator"_s);
    options.jichupeizhis()->hide();

    login.modeIcon()->click();
    shootScreen(around({ &login, options.modeMenu() }), u"10-mode-menu-one-of-marks"_s);
    options.modeMenu()->hide();

    QToolTip::showText(login.Imageshezhi()->mapToGlobal(QPoint(0, login.Imageshezhi()->height())),
        login.Imageshezhi()->toolTip(), login.Imageshezhi());
    shootScreen(around({ &login }, 40), u"11-gear-tooltip"_s);
    QToolTip::hideText();

    // The tray menu and its alert-mode choice.
    const auto &e = options.entries();
    // Checks these entries so the tray menu and its submenu show their marks.
    e.zx->setChecked(true);
    e.ts2->setChecked(true);
    QMenu *tray = options.mnuTray();
    tray->popup(screen.topLeft() + QPoint(40, 40));
    // Lets the tray menu take its final geometry, because the submenu is placed at that menu's
    // top-right corner.
    settle();
    e.dqlxxs->popup(tray->geometry().topRight());
    shootScreen(around({ tray, e.dqlxxs }), u"12-tray-menu-one-of-marks"_s);
    e.dqlxxs->hide();
    tray->hide();

    // The tray icon with the client's own balloon (no notification service here).
    platform::QtTrayIcon icon;
    icon.setNotifications(nullptr);
    icon.balloon(platform::TrayImage::Online, u"QUINDO"_s, u"QUINDO"_s,
        u"来自 127.0.0.1 的访客 访客1 进入网站!\r\nhttp://127.0.0.1/product/detail.html?id=12345&from=search&keyword=customer-service"_s,
        platform::BalloonKind::Information, 60000);
    settle(40);
    // Takes a 520x260 area at the top-right corner of the available screen. When the icon has a
    // balloon window, the area is joined with that window's frame widened by 8 pixels.
    shootScreen(
        QRect(screen.right() - 520, screen.top(), 520, 260)
            .united(icon.balloonWindow() ? icon.balloonWindow()->frameGeometry().adjusted(-8, -8, 8, 8) : QRect()),
        u"13-tray-and-own-balloon-wrapping-address"_s);
    // An empty balloon text takes the balloon down, so it does not appear in the later shots.
    icon.balloon(
        platform::TrayImage::Online, u"QUINDO"_s, u"QUINDO"_s, QString(), platform::BalloonKind::Information, 0);

    // The conversation prompt with a web and a WeChat row.
    alerts::Duihuatishi prompt({});
    (void)prompt.tishi(u"101"_s, u"访客1"_s, u"北京"_s, u"1"_s, u"您好，请问在吗？"_s);
    (void)prompt.tishi(u"'wx2'"_s, u"访客2"_s, u"微信"_s, u"3"_s, QString());
    (void)prompt.tishi(u"103"_s, u"访客3"_s, u"上海"_s, u"2"_s, u"价格是多少"_s);
    (void)prompt.showFromTray();
    // Only the prompt's Picture1 widget is grabbed, not the screen around it.
    shoot(prompt.Picture1(), u"14-prompt-whole-column-line-header-and-source-letters"_s);
    prompt.qk_dh();

    // The tip cards.
    alerts::Showtishi tips({});
    tips.showFixedTextCard(alerts::Showtishi::Background::Message);
    // Each card gets 80 rounds, about 1.2 s of sleep, before shoot() adds its own 20 rounds.
    settle(80);
    shoot(tips.Picture1(0), u"15-tip-card-message"_s);
    tips.showWaitingCard(12, u"演示客服"_s);
    settle(80);
    shoot(tips.Picture1(1), u"16-tip-card-waiting-round-badge-visible-close-mark"_s);
    tips.showWeChatCard();
    settle(80);
    shoot(tips.Picture1(2), u"17-tip-card-wechat"_s);
    tips.close();

    // The popups, centred over their owner, the first button the default.
    alerts::Tanchu tanchu(&login);
    // The popup is centred over the login window, so an 8-pixel margin around that window is
    // enough to catch it.
    tanchu.showMessage(u"您确定要还原默认配置吗?"_s);
    shootScreen(around({ &login }, 8), u"18-message-popup-centred-first-button-default"_s);
    tanchu.reject();
    tanchu.showMessage(QString(u"这是一条很长的提示消息，"_s).repeated(12));
    shoot(&tanchu, u"19-message-popup-long-text-ellipsis"_s);
    tanchu.reject();
    // The answer callback does nothing; the popup is only shown and then rejected.
    alerts::ConfirmPopup confirm(alerts::ConfirmPopup::Kind::Tanchuqueren, &login, [](const QString &) {});
    confirm.ask(u"确定要结束与该访客的对话吗？"_s, u"end()"_s);
    shoot(&confirm, u"20-confirmation-first-button-default"_s);
    confirm.reject();

    // The agents' options in the gear menu.
    e.repeatAlert->setChecked(true);
    login.Imageshezhi()->click();
    shootScreen(around({ &login, options.jichupeizhis() }), u"21-gear-menu-repeat-and-summary-options"_s);
    options.jichupeizhis()->hide();

    // The capture's toolbar, and the upload dialog empty and with a file.
    capture::CaptureToolbar toolbar;
    toolbar.adjustSize();
    toolbar.move(screen.center() - toolbar.rect().center());
    toolbar.show();
    shoot(&toolbar, u"27-capture-toolbar"_s);
    toolbar.hide();
    fakes::FakeFileDialogs dialogs;
    QNetworkAccessManager network;
    // Built on the fake dialogs, so nothing real opens for the empty and filled upload shots.
    capture::Upload upload(QUrl(u"http://127.0.0.1/upload.jsp"_s), dialogs, network, {});
    upload.show();
    shoot(&upload, u"28-upload-dialog-empty"_s);
    upload.Text1()->setText(u"报价单-2026年12月-最终版.xlsx"_s);
    shoot(&upload, u"29-upload-dialog-file-chosen"_s);

    // The file chooser of "选择文件..", in a folder of a few files.
    QDir files(folder.filePath(u"files"_s));
    files.mkpath(u"."_s);
    for (const auto &[name, size] : { std::pair{ u"报价单.xlsx"_s, 48000 }, std::pair{ u"截图.png"_s, 3500000 },
             std::pair{ u"说明.txt"_s, 500 } }) {
        QFile file(files.filePath(name));
        // Each file is grown to its listed size (48,000, 3,500,000 and 500 bytes), so the detail
        // view shows a spread of sizes.
        if (file.open(QIODevice::WriteOnly))
            (void)file.resize(size);
    }
    // This one uses real dialogs, because the chooser itself is the subject of the next shot.
    const auto realDialogs = platform::createFileDialogs();
    capture::Upload chooserOwner(QUrl(u"http://127.0.0.1/upload.jsp"_s), *realDialogs, network, {});
    chooserOwner.move(screen.center() - chooserOwner.rect().center());
    chooserOwner.show();
    // Scheduled before the click, since the chooser opened by the click is found among the
    // top-level widgets from inside this timer. After its picture is taken it is rejected, and
    // that lets the click's handling finish.
    QTimer::singleShot(300, [&] {
        for (QWidget *window : QApplication::topLevelWidgets()) {
            auto *chooser = qobject_cast<QFileDialog *>(window);
            if (!chooser || !chooser->isVisible())
                continue;
            chooser->setDirectory(files.path());
            chooser->setViewMode(QFileDialog::Detail);
            shoot(chooser, u"30-file-chooser-chinese-sizes-and-dates"_s);
            chooser->reject();
        }
    });
    chooserOwner.Command1()->click();
    chooserOwner.hide();

    // The notice popup: its close picture shows while the pointer is on the close area.
    upkeep::NoticePopup notice(u"QUINDO通知"_s);
    notice.setTitle(u"系统升级通知"_s);
    notice.fillText(u"   本周六凌晨 2:00 至 4:00 系统升级，期间对话可能中断，请提前安排好接待工作。"_s);
    notice.placeInCorner();
    notice.show();
    shoot(&notice, u"31-notice-close-area-at-rest"_s);
    tests::sendEnter(notice.Label1());
    shoot(&notice, u"32-notice-close-picture-under-pointer"_s);
    notice.close();
    // Returns 0 even when some pictures were not saved; those show only as "NOT saved" lines.
    return 0;
}
