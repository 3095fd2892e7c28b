#pragma once

#include "core/settings/presence.h"
#include "signinflow.h"

#include <QPointer>
#include <QSize>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QToolButton;
class QWindow;

namespace quindo::core {
class AccountHistory;
class ProgramStore;
struct LastSignIn;
} // namespace quindo::core

namespace quindo::platform {
class CredentialStore;
}

namespace quindo::signin {

class Form2;

// What the login window works with; all outlive it.
struct LoginWindowServices
{
    const core::AccountHistory &history; // quindo.ini, jilu.ini, peizhi.dll
    platform::CredentialStore &credentials; // remembered passwords
    const core::ProgramStore &programStore; // cleared with the history
    const core::ClientSettings &settings; // the web host of the two links
};

// What the login window asks of the main window. An empty hook takes the
// default named with it.
struct LoginWindowHooks
{
    // tanchuk: the confirmation popup; answers later with the agent's
    // choice. Default: a question box over the window.
    std::function<void(const QString &text, std::function<void(bool yes)> answer)> confirm;
    // The box of an account file that cannot be read (LoadIniFile).
    // Default: a warning box over the window.
    std::function<void(const QString &title, const QString &text)> fileError;
    // The box of a failure shown as SigninFailure::Display::TimedBox.
    // Default: a warning captioned "登陆失败" that closes after 5000 ms.
    std::function<void(const QString &text)> timedFailure;
    // Whether Caps Lock is on. Default: the system's state where the
    // desktop tells it (X11, Windows), else never on.
    std::function<bool()> capsLock;
};

// The login layout of the main window FrmMain: account and password boxes
// with their hints, the check boxes, the sign-in button, the message strip,
// the start-status chooser, the on-screen keyboard Form2 and the account
// history behind them.
//
// The sign-in itself belongs to SigninFlow: this window only builds the
// request, and shows what the flow reports through showRequesting() and
// restore(). Remembered passwords live in the credential store only; the
// history files never hold them.
class LoginWindow : public QWidget
{
    Q_OBJECT

public:
    // Design sizes in twips.
    static constexpr QSize DesignSizeTwips{ 5370, 3495 };
    static constexpr int StripTwips = 600; // the message strip adds this height
    static constexpr int Timer6Ms = 1000; // automatic sign-in after the history loaded
    static constexpr int Timer11Ms = 10; // Caps Lock watch
    // The longest account: an e-mail address of 254 characters.
    static constexpr int AccountMaxLength = 254;

    LoginWindow(const LoginWindowServices &services, LoginWindowHooks hooks = {}, QWidget *parent = nullptr);
    ~LoginWindow() override;

    QSize sizeHint() const override;

    // --- Account history ---

    // At start: the drop-down list, the last sign-in record, the remembered
    // password, and the automatic sign-in (Timer6) when the record asks for
    // it and a password was found.
    void loadHistory();
    // Getlist: fills the job number and the password of the account in the
    // account box from the history (also for the older "+" entries).
    void Getlist();
    // writeini: saves the account box's entry in the account file.
    void writeini();
    // StringSplit: fills the login fields from the last sign-in record again.
    void StringSplit();
    // The check page said yes: the sign-in record, and the password
    // remembered or forgotten as "记住密码" says.
    void signinSucceeded();
    // The first post-load step of the run: the account goes to the front of
    // the account file.
    void firstPostLoad();
    // A completion of the workbench view: without "记住密码" the account's
    // remembered password is removed.
    void workbenchCompleted();
    // 清空所有记录: asks first, then empties the history, its passwords and
    // the fields.
    void clearHistory();

    // --- The sign-in as the flow reports it ---

    // LoginCmd_Click: the sign-in button (also Enter and Timer6). Emits
    // signinRequested, or restores the window at once with the message of a
    // missing account or password.
    void LoginCmd_Click();
    // The request is out: the login controls hide, the button shows
    // BusyCaption and `accountLine` ("ID:" + account) is shown.
    void showRequesting(const QString &accountLine);
    // After every failure: the controls come back with IdleCaption; the
    // failure's message goes to the strip or the timed box.
    void restore(const std::optional<quindo::signin::SigninFailure> &failure);
    void setPasswordTabStop(bool on);
    void focusPassword();
    // The workbench is in: the login controls are hidden for good.
    void hideForGood();

    // A message in the strip at the bottom of the window.
    void showStripMessage(const QString &message);

    // Hint restore for clicks on the window, its background or banner.
    void restoreHints();
    // The main window lost activation: the keyboard hides, the Caps Lock
    // watch stops.
    void hideKeyboard();

    // --- The main window's menus and options ---

    // Imageshezhi: the gear icon pops up the settings menu (jichupeizhis).
    void setSettingsMenu(QMenu *menu);
    // The mode icon pops up the mode menu (ms).
    void setModeMenu(QMenu *menu);
    // Where a menu of the banner's icons opens: below the icon, inside the window.
    QPoint menuPlace(const QToolButton *button, const QMenu *menu) const;
    // The chosen mode, 1 simple or 2 workbench (0 neither): its icon, and
    // the mode of the next request.
    void setMode(int mode);
    int mode() const { return m_mode; }
    // Check1 "记住密码".
    bool rememberPassword() const;
    // The AutoLogins entry: on checks "自动登录" and "记住密码", off clears
    // "自动登录"; then the sign-in record is saved.
    void setAutoSignIn(bool on);
    // Clears "自动登录" as its own rule does (Zidong 0).
    void clearAutoSignInBox();
    // Shows the start switch in Check3 without a click of the agent.
    void setCheck3(bool checked);
    // Zidong: 1 while automatic sign-in is on.
    int Zidong() const { return m_zidong; }
    // Combo2: the job number, never shown; "qd" from start-up.
    const QString &Combo2() const { return m_jobNumber; }
    // aaaaaaa: the start-status chooser menu ("在线", "离开", "隐身").
    QMenu *aaaaaaa() const { return m_chooser; }

    // The pages of the two links, on the service's web host.
    QUrl findPasswordAddress() const;
    QUrl registerAddress() const;

    // --- Controls, for the main window and tests ---
    QComboBox *Combo1() const { return m_Combo1; } // account
    QLineEdit *txtmain() const { return m_txtmain; } // password
    QCheckBox *Check1() const { return m_Check1; } // "记住密码"
    QCheckBox *Check2() const { return m_Check2; } // "自动登录"
    QCheckBox *Check3() const { return m_Check3; } // "开机启动"
    QPushButton *LoginCmd() const { return m_LoginCmd; } // "登  录"
    QLabel *Label1() const { return m_Label1; } // link "找回密码"
    QLabel *Label10() const { return m_Label10; } // link "注册账号"
    QFrame *Image4() const { return m_Image4; } // the message strip
    QLabel *Label7() const { return m_Label7; } // the strip's message
    QLabel *Label6_zh() const { return m_Label6_zh; } // "ID:" + account during a request
    QLabel *Image_loginditu() const { return m_Image_loginditu; } // login picture
    // Picturezx, Picturelk, Pictureys and their small forms: the chosen
    // start status, which pops up aaaaaaa.
    QToolButton *statusPicture() const { return m_statusPicture; }
    QToolButton *Image16() const { return m_Image16; } // opens and closes Form2
    QLabel *Picture3() const { return m_Picture3; } // Caps Lock warning
    QToolButton *Imageshezhi() const { return m_Imageshezhi; } // gear: settings menu
    QToolButton *modeIcon() const { return m_modeIcon; } // mode menu
    QProgressBar *progress() const { return m_progress; } // busy while a request runs
    Form2 *keyboard() const { return m_keyboard; }
    QTimer *Timer6() { return &m_Timer6; }
    QTimer *Timer11() { return &m_Timer11; }
    bool stripShown() const { return m_stripShown; }

Q_SIGNALS:
    void signinRequested(const quindo::signin::SigninRequest &request);
    void findPasswordClicked(); // Label1: open findPasswordAddress()
    void registerClicked(); // Label10: open registerAddress()
    void startStatusChosen(quindo::core::PresenceState state);
    // A press on the banner or the background: the window may be dragged.
    void dragRequested();
    // Zidong changed: AutoLogins shows it.
    void autoSignInChanged(bool on);
    // Check3_Click: the agent clicked "开机启动".
    void check3Clicked(bool checked);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    using PasswordFound = std::function<void(std::optional<QString> password)>;

    void buildControls();
    QWidget *buildBanner();
    void chooseStartStatus(core::PresenceState state);

    QString accountValue() const;
    bool accountShowsHint(bool withPlease) const;
    void accountFocusIn();
    void accountFocusOut();
    void accountKeyPress(const QKeyEvent &event);
    void accountChanged(const QString &text);
    void passwordFocusIn();
    void passwordFocusOut();
    void passwordClicked();
    void passwordChanged(const QString &text);
    void startCapsLockWatch();
    void Timer11_Timer();
    void Timer6_Timer();

    void readPassword(const QString &account, const QString &jobNumber, PasswordFound found);
    void finishLoading(const core::LastSignIn &record, bool storeAvailable);
    void clearHistoryConfirmed();
    void Check1_Click(bool checked);
    void Check2_Click(bool checked);
    void whenStoreAvailable(std::function<void()> then);
    void refuseRemember();
    void showStoreState(bool available);
    void clearRememberBoxes();
    // AutoLogins follows every change, and the outcome of loading.
    void setZidong(int value, bool announce = false);
    void cancelAutoSignIn();

    void setLoginControlsShown(bool shown);
    // The window takes the login size and keeps it while the login shows.
    void lockWindowSize();
    void unlockWindowSize();
    // The focus goes where typing is still needed: the account, else the password.
    void focusFirstEmptyField();
    void dismissMessage();
    void popUpMenu(QToolButton *button, QMenu *menu);
    // The keyboard icon and the Caps Lock warning inside the password box.
    void placeInsidePassword();
    void setStripShown(bool shown);
    void toggleKeyboard();
    void focusWindowChanged(QWindow *window);
    void closeStatusChooser();
    int pixels(int twips) const;

    const core::AccountHistory &m_history;
    platform::CredentialStore &m_credentials;
    const core::ProgramStore &m_programStore;
    const core::ClientSettings &m_settings;
    LoginWindowHooks m_hooks;

    QComboBox *m_Combo1 = nullptr;
    QLineEdit *m_txtmain = nullptr;
    QCheckBox *m_Check1 = nullptr;
    QCheckBox *m_Check2 = nullptr;
    QCheckBox *m_Check3 = nullptr;
    QPushButton *m_LoginCmd = nullptr;
    QLabel *m_Label1 = nullptr;
    QLabel *m_Label10 = nullptr;
    QFrame *m_Image4 = nullptr;
    QLabel *m_Label7 = nullptr;
    QLabel *m_Label6_zh = nullptr;
    QLabel *m_Image_loginditu = nullptr;
    QToolButton *m_statusPicture = nullptr;
    QMenu *m_chooser = nullptr;
    QAction *m_dlzx = nullptr; // "在线"
    QAction *m_dllk = nullptr; // "离开"
    QAction *m_dlys = nullptr; // "隐身"
    QToolButton *m_Image16 = nullptr;
    QLabel *m_Picture3 = nullptr;
    QToolButton *m_Imageshezhi = nullptr;
    QToolButton *m_modeIcon = nullptr;
    Form2 *m_keyboard = nullptr;
    QProgressBar *m_progress = nullptr;
    QPointer<QMenu> m_settingsMenu;
    QPointer<QMenu> m_modeMenu;
    mutable QSize m_baseSize;

    QTimer m_Timer6;
    QTimer m_Timer11;
    QString m_jobNumber;
    int m_mode = 0;
    int m_zidong = 0;
    bool m_stripShown = false;
    // The Caps Lock warning was shown and has not been hidden since.
    bool m_capsWarned = false;
    quint64 m_passwordEdits = 0; // changes of the password box's text
    // A press on the background: the window moves once the pointer does.
    std::optional<QPoint> m_pressAt;
    // The record asked for an automatic sign-in and its password is being read.
    bool m_autoPending = false;
    // Each fill of the fields from the history; a password read that
    // answers after a newer fill began is dropped.
    quint64 m_fillSerial = 0;
};

} // namespace quindo::signin
