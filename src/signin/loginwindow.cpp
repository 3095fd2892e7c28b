/*
 * Implements the login form's behaviour: building the controls, keeping hint text out of the
 * account value, and turning a click on the sign-in button into a SigninRequest sent through
 * signinRequested. The sign-in flow then calls showRequesting, followed by restore after a failure
 * or hideForGood once the workbench is in. An event filter sends focus, key and mouse events of
 * the account box, the password box, the Caps Lock badge and the two link labels to their
 * handlers. Timer6 fires one automatic sign-in, and Timer11 polls Caps Lock every 10 ms while the
 * password is in use. The counters m_fillSerial and m_passwordEdits let delayed work notice that
 * newer changes have happened.
 */
#include "loginwindow.h"
#include "loginwindowparts.h"

#include "windowkit/elidedlabel.h"
#include "windowkit/twips.h"
#include "core/settings/accounthistory.h"
#include "core/settings/programstore.h"
#include "core/settings/signinanswer.h"
#include "windowkit/drawnpixmap.h"
#include "form2.h"
#include "platform/credentialstore.h"
#include "platform/keyboardstate.h"
#include "windowkit/timedmessagebox.h"

#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFocusEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

namespace quindo::signin {

using namespace Qt::StringLiterals;

namespace {

// With QtWarningMsg as the default threshold, debug and info messages of this category are dropped
// unless logging rules enable them.
Q_LOGGING_CATEGORY(lcLogin, "quindo.signin.login", QtWarningMsg)

constexpr auto StartJobNumber = u"qd";
// A text with this character in the account box is a hint, never an account.
constexpr QChar Please = u'请';
// How long the default timed failure box stays before it closes.
constexpr std::chrono::milliseconds TimedFailureMs{ 5000 };

} // namespace

using loginparts::chooserWord;
using loginparts::modeName;
using loginparts::modePicture;
using loginparts::presenceIcon;

LoginWindow::LoginWindow(const LoginWindowServices &services, LoginWindowHooks hooks, QWidget *parent)
    : QWidget(parent)
    , m_history(services.history)
    , m_credentials(services.credentials)
    , m_programStore(services.programStore)
    , m_settings(services.settings)
    , m_hooks(std::move(hooks))
    , m_jobNumber(QString::fromUtf16(StartJobNumber))
{
    // The default hook counts an unknown keyboard state as Caps Lock off.
    if (!m_hooks.capsLock)
        m_hooks.capsLock = [] { return platform::capsLockOn().value_or(false); };

    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::WindowText, QColor(0x33, 0x33, 0x33));
    setPalette(palette);
    setAutoFillBackground(true);

    buildControls();

    // Single-shot, so each start gives one automatic attempt at most.
    m_Timer6.setSingleShot(true);
    m_Timer6.setInterval(Timer6Ms);
    connect(&m_Timer6, &QTimer::timeout, this, &LoginWindow::Timer6_Timer);
    // Repeats every Timer11Ms until passwordFocusOut or hideKeyboard stops it.
    m_Timer11.setInterval(Timer11Ms);
    connect(&m_Timer11, &QTimer::timeout, this, &LoginWindow::Timer11_Timer);
    // qGuiApp is null without a GUI application; in that case the keyboard is never hidden on
    // focus changes.
    if (qGuiApp)
        connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &LoginWindow::focusWindowChanged);
}

LoginWindow::~LoginWindow()
{
    // The keyboard is a window of its own: its going may move the focus
    // window, which must not reach this half-destroyed window.
    if (qGuiApp)
        disconnect(qGuiApp, nullptr, this, nullptr);
    // Deleted only after the disconnect above, so focus changes caused by its closing no longer
    // reach this window.
    delete m_keyboard;
}

void LoginWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // From the event loop: a page switch that shows the login may come from
    // the window's own teardown, which must not be resized then. The focus
    // waits for whatever fills the account box on the way up.
    QTimer::singleShot(0, this, [this] {
        // The window context drops the call if the window is destroyed first; the visibility check
        // covers a hide in between.
        if (!isVisible())
            return;
        lockWindowSize();
        focusFirstEmptyField();
    });
}

void LoginWindow::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // The workbench takes the window over; hidden to the notification area,
    // the next showing locks it again.
    unlockWindowSize();
}

void LoginWindow::focusFirstEmptyField()
{
    // Nothing moves while the account box is hidden or disabled, for example during a request.
    if (!isVisible() || !m_Combo1->isVisible() || !m_Combo1->isEnabled())
        return;
    // An empty account takes the focus; otherwise the password gets it when empty or not already
    // focused, so a filled and focused password keeps its cursor.
    if (accountValue().isEmpty())
        m_Combo1->setFocus(Qt::OtherFocusReason);
    else if (m_txtmain->text().isEmpty() || !m_txtmain->hasFocus())
        focusPassword();
}

void LoginWindow::dismissMessage()
{
    if (m_stripShown)
        setStripShown(false);
}

void LoginWindow::placeInsidePassword()
{
    const QRect box = m_txtmain->rect();
    // At least 2 px even when 45 twips round smaller.
    const int gap = qMax(2, pixels(45));
    // Places items from the right edge leftwards. Example: box 200 wide, gap 3 and icon 16: the
    // icon sits at x 181, right drops to 177, and the text margin is 199−177 = 22.
    int right = box.right() - gap;
    const QSize icon = m_Image16->sizeHint();
    m_Image16->setGeometry(right - icon.width() + 1, (box.height() - icon.height()) / 2, icon.width(), icon.height());
    right -= icon.width() + gap;
    if (!m_Picture3->isHidden()) {
        const QSize badge = m_Picture3->sizeHint();
        // The badge is shrunk so that it keeps a gap above and below.
        const int height = qMin(badge.height(), box.height() - 2 * gap);
        m_Picture3->setGeometry(right - badge.width() + 1, (box.height() - height) / 2, badge.width(), height);
        right -= badge.width() + gap;
    }
    m_txtmain->setTextMargins(0, 0, box.right() - right, 0);
}

// --- Sign-in ---

void LoginWindow::LoginCmd_Click()
{
    // Enter and Timer6 also reach this method, so a disabled button means a request is already
    // running.
    if (!m_LoginCmd->isEnabled())
        return;
    // Stopped so a manual click is not followed by a second, automatic attempt.
    m_Timer6.stop();
    m_Combo1->setEnabled(false);
    m_txtmain->setEnabled(false);
    m_LoginCmd->setEnabled(false);
    m_LoginCmd->setDefault(false);
    m_LoginCmd->setText(QString::fromUtf16(BusyCaption));
    hideKeyboard();
    // The password leaves the Tab chain while busy; restore puts it back only when the failure
    // asks for it.
    setPasswordTabStop(false);

    // The typed text is saved before the checks below, so an attempt with no password still
    // records it; a write error is only logged.
    if (auto written = m_history.writeLastTyped(m_Combo1->currentText()); !written)
        qCWarning(lcLogin) << "last typed account not written:" << written.error().code;

    SigninRequest request;
    request.account = accountValue();
    request.jobNumber = core::withoutHint(m_jobNumber, core::JobNumberHint);
    request.password = m_txtmain->text();
    request.mode = m_mode;
    // Automatic only when Zidong is exactly 1.
    request.automatic = m_zidong == 1;
    // No signal is sent; with an empty account, restore puts the focus back in the account box.
    if (request.account.isEmpty()) {
        restore(SigninFailure{ QString::fromUtf16(NoAccountMessage) });
        return;
    }
    if (request.password.isEmpty()) {
        SigninFailure failure{ QString::fromUtf16(NoPasswordMessage) };
        failure.focusPassword = true;
        restore(failure);
        return;
    }
    Q_EMIT signinRequested(request);
}

void LoginWindow::showRequesting(const QString &accountLine)
{
    m_LoginCmd->setEnabled(false);
    m_LoginCmd->setDefault(false);
    m_LoginCmd->setText(QString::fromUtf16(BusyCaption));
    m_Image_loginditu->hide();
    m_Label6_zh->setText(accountLine);
    m_Label6_zh->show();
    m_progress->show();
    setLoginControlsShown(false);
    // The old message disappears only once both fields hold something.
    if (m_stripShown && !accountValue().isEmpty() && !m_txtmain->text().isEmpty())
        setStripShown(false);
}

void LoginWindow::restore(const std::optional<SigninFailure> &failure)
{
    m_Timer6.stop();
    m_autoPending = false;
    // A Strip failure with an empty message shows no strip.
    if (failure && failure->display == SigninFailure::Display::Strip && !failure->message.isEmpty())
        showStripMessage(failure->message);
    setLoginControlsShown(true);
    m_Label6_zh->hide();
    m_progress->hide();
    m_Image_loginditu->show();
    m_Combo1->setEnabled(true);
    m_txtmain->setEnabled(true);
    m_LoginCmd->setEnabled(true);
    m_LoginCmd->setDefault(true);
    m_LoginCmd->setText(QString::fromUtf16(IdleCaption));
    // Without a failure the controls come back, but the focus and tab order stay untouched.
    if (!failure)
        return;
    if (failure->display == SigninFailure::Display::TimedBox) {
        // A set hook replaces the built-in box completely.
        if (m_hooks.timedFailure)
            m_hooks.timedFailure(failure->message);
        else
            windowkit::TimedMessageBox::show(this, failure->message, TimedFailureMs)->setWindowTitle(u"登录失败"_s);
    }
    if (failure->passwordTabStop)
        setPasswordTabStop(true);
    // The focus goes back to the field to put right.
    if (failure->focusPassword || !accountValue().isEmpty())
        focusPassword();
    else
        m_Combo1->setFocus(Qt::OtherFocusReason);
}

void LoginWindow::setPasswordTabStop(bool on)
{
    // ClickFocus keeps the box reachable by mouse but skipped by Tab.
    m_txtmain->setFocusPolicy(on ? Qt::StrongFocus : Qt::ClickFocus);
}

void LoginWindow::focusPassword()
{
    m_txtmain->setFocus(Qt::OtherFocusReason);
}

void LoginWindow::hideForGood()
{
    m_Timer6.stop();
    m_autoPending = false;
    setLoginControlsShown(false);
    m_Label6_zh->hide();
    m_progress->hide();
    hideKeyboard();
}

void LoginWindow::setLoginControlsShown(bool shown)
{
    // These hide and show together; the mode icon stays visible and is only disabled.
    for (QWidget *control : std::initializer_list<QWidget *>{
             m_Combo1, m_txtmain, m_Label10, m_Image16, m_Check1, m_Check2, m_Check3, m_Label1, m_statusPicture })
        control->setVisible(shown);
    m_modeIcon->setEnabled(shown);
    // Hiding also drops the Caps Lock badge and its warned state, the keyboard and the status
    // chooser.
    if (!shown) {
        m_Picture3->hide();
        m_capsWarned = false;
        m_keyboard->hide();
        closeStatusChooser();
    }
}

void LoginWindow::showStripMessage(const QString &message)
{
    m_Label7->setText(message);
    setStripShown(true);
}

void LoginWindow::setStripShown(bool shown)
{
    // Repeated calls with the same state return here, so the window is never resized twice.
    if (m_stripShown == shown)
        return;
    m_stripShown = shown;
    m_Image4->setVisible(shown);
    updateGeometry();
    // The window grows by the strip, so the rest of the layout keeps its place.
    QWidget *top = window();
    // A maximised or full-screen window only shows or hides the strip.
    if (top->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))
        return;
    // A window locked to a fixed size is locked again at the new height instead of resized.
    if (top->minimumSize() == top->maximumSize() && isVisible()) {
        lockWindowSize();
        return;
    }
    const int height = pixels(StripTwips);
    top->resize(top->width(), top->height() + (shown ? height : -height));
}

// --- Account and password boxes ---

QString LoginWindow::accountValue() const
{
    // The hint is removed before trimming, so "  abc  " gives "abc".
    return core::withoutHint(m_Combo1->currentText(), core::AccountHint).trimmed();
}

bool LoginWindow::accountShowsHint(bool withPlease) const
{
    const QString text = m_Combo1->currentText();
    // With withPlease, any text containing 请 also counts as a hint.
    return text.isEmpty() || text == QStringView(core::AccountHint) || (withPlease && text.contains(Please));
}

void LoginWindow::restoreHints()
{
    // The non-empty check avoids clearing an already empty box.
    if (accountShowsHint(true) && !m_Combo1->currentText().isEmpty())
        m_Combo1->clearEditText();
}

void LoginWindow::accountFocusIn()
{
    closeStatusChooser();
    if (accountShowsHint(false) && !m_Combo1->currentText().isEmpty())
        m_Combo1->clearEditText();
}

void LoginWindow::accountFocusOut()
{
    restoreHints();
}

// Only a single ASCII letter or digit without Ctrl clears the password: "a" does, but Ctrl+V,
// arrow keys and Chinese input do not.
void LoginWindow::accountKeyPress(const QKeyEvent &event)
{
    // Another account is being typed: the password shown belongs to the old one.
    const QString text = event.text();
    if (text.size() == 1 && text.front().unicode() < 0x80 && text.front().isLetterOrNumber()
        && !(event.modifiers() & Qt::ControlModifier))
        m_txtmain->clear();
}

void LoginWindow::accountChanged(const QString &text)
{
    // Makes any password read started for an earlier fill stale.
    ++m_fillSerial;
    // Any edit of the account cancels a pending automatic sign-in.
    if (m_autoPending)
        cancelAutoSignIn();
    closeStatusChooser();
    const QString hint = QString::fromUtf16(core::AccountHint);
    if (text == hint) {
        m_Combo1->clearEditText();
        return;
    }
    // An emptied account also empties the password and clears the remember boxes.
    if (text.isEmpty()) {
        m_txtmain->clear();
        clearRememberBoxes();
        return;
    }
    // For example, hint+"x" becomes "x"; setting the text re-enters this method, which bumps the
    // serial again.
    if (text.contains(hint))
        m_Combo1->setEditText(QString(text).remove(hint));
}

void LoginWindow::passwordFocusIn()
{
    startCapsLockWatch();
    closeStatusChooser();
    // Selected once the focus has settled (a click would undo it at once),
    // and only while nothing was typed since: keys that come first stay.
    const quint64 typed = m_passwordEdits;
    QTimer::singleShot(0, m_txtmain, [this, typed] {
        if (m_passwordEdits == typed && m_txtmain->hasFocus())
            m_txtmain->selectAll();
    });
}

void LoginWindow::passwordFocusOut()
{
    m_Timer11.stop();
    m_Picture3->hide();
    m_capsWarned = false;
}

void LoginWindow::passwordClicked()
{
    startCapsLockWatch();
    // Shows the badge at once instead of waiting for the first timer tick.
    if (m_hooks.capsLock()) {
        m_Picture3->show();
        m_capsWarned = true;
    }
    restoreHints();
}

void LoginWindow::passwordChanged(const QString &text)
{
    ++m_passwordEdits;
    closeStatusChooser();
    // Whatever is typed stays as typed: the hint is drawn, never held, so no
    // character of a password is taken for it.
    if (text.isEmpty() && m_Check2->isChecked()) {
        m_Check2->setChecked(false);
        setZidong(0);
    }
}

void LoginWindow::startCapsLockWatch()
{
    // Calling start on a running timer restarts its interval.
    m_Timer11.start();
}

void LoginWindow::Timer11_Timer()
{
    if (!m_hooks.capsLock()) {
        m_Picture3->hide();
        m_capsWarned = false;
    } else if (!m_capsWarned) {
        m_Picture3->show();
        m_capsWarned = true;
    }
}

bool LoginWindow::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    const auto lostFocus = [&] {
        // Focus lost to a popup, such as the combo's list or a menu, does not count as leaving the
        // field.
        return type == QEvent::FocusOut && static_cast<QFocusEvent *>(event)->reason() != Qt::PopupFocusReason;
    };
    if (watched == m_Combo1) {
        if (type == QEvent::FocusIn)
            accountFocusIn();
        else if (lostFocus())
            accountFocusOut();
        else if (type == QEvent::KeyPress)
            accountKeyPress(*static_cast<QKeyEvent *>(event));
        else if (type == QEvent::KeyRelease && m_Combo1->currentText().contains(Please))
            m_Combo1->clearEditText();
    } else if (watched == m_Picture3) {
        if (type == QEvent::Show || type == QEvent::Hide)
            placeInsidePassword();
    } else if (watched == m_txtmain) {
        if (type == QEvent::Resize || type == QEvent::Show)
            placeInsidePassword();
        else if (type == QEvent::FocusIn)
            passwordFocusIn();
        else if (lostFocus())
            passwordFocusOut();
        else if (type == QEvent::MouseButtonPress)
            passwordClicked();
    } else if ((watched == m_Label1 || watched == m_Label10) && type == QEvent::MouseButtonPress
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        if (watched == m_Label1)
            Q_EMIT findPasswordClicked();
        else
            Q_EMIT registerClicked();
        // Consumed, so the label itself never sees the press.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void LoginWindow::mousePressEvent(QMouseEvent *event)
{
    // Only the left button can start a drag.
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    restoreHints();
    // The window follows the pointer only once the pointer moves with the
    // button held: a quick click is no drag.
    m_pressAt = event->globalPosition().toPoint();
    event->accept();
}

void LoginWindow::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressAt || !(event->buttons() & Qt::LeftButton)) {
        m_pressAt.reset();
        QWidget::mouseMoveEvent(event);
        return;
    }
    // Example: a press at (100,100) and a move to (103,104) gives a distance of 7, which is
    // ignored if that is below the drag distance.
    if ((event->globalPosition().toPoint() - *m_pressAt).manhattanLength() < QApplication::startDragDistance())
        return;
    // Cleared so that each press emits dragRequested at most once.
    m_pressAt.reset();
    Q_EMIT dragRequested();
    event->accept();
}

void LoginWindow::mouseReleaseEvent(QMouseEvent *event)
{
    m_pressAt.reset();
    QWidget::mouseReleaseEvent(event);
}

// --- Start status, keyboard, menus ---

void LoginWindow::chooseStartStatus(core::PresenceState state)
{
    // Any state other than Away or Invisible selects the online action.
    QAction *const chosen = state == core::PresenceState::Away ? m_dllk
        : state == core::PresenceState::Invisible              ? m_dlys
                                                               : m_dlzx;
    chosen->setChecked(true);
    m_statusPicture->setIcon(presenceIcon(state, m_statusPicture->iconSize().width()));
    m_statusPicture->setText(chooserWord(state));
    Q_EMIT startStatusChosen(state);
}

void LoginWindow::closeStatusChooser()
{
    if (m_chooser->isVisible())
        m_chooser->hide();
}

void LoginWindow::toggleKeyboard()
{
    if (m_keyboard->isVisible()) {
        m_keyboard->hide();
        return;
    }
    // Attached to the password box each time before it is shown beside the window.
    m_keyboard->attach(m_txtmain);
    m_keyboard->showNextTo(window());
}

void LoginWindow::hideKeyboard()
{
    m_keyboard->hide();
    // Also ends the Caps Lock polling.
    m_Timer11.stop();
}

void LoginWindow::focusWindowChanged(QWindow *focus)
{
    if (!m_keyboard->isVisible())
        return;
    // Menus and tips of the window, and the keyboard itself, leave the
    // main window active.
    if (focus
        && (focus == window()->windowHandle() || focus == m_keyboard->windowHandle() || focus->type() == Qt::Popup
            || focus->type() == Qt::ToolTip))
        return;
    hideKeyboard();
}

void LoginWindow::setSettingsMenu(QMenu *menu)
{
    m_settingsMenu = menu;
}

void LoginWindow::setModeMenu(QMenu *menu)
{
    m_modeMenu = menu;
}

QPoint LoginWindow::menuPlace(const QToolButton *button, const QMenu *menu) const
{
    // Under the icon, its right edge at the icon's, so it stays over the window.
    const QSize size = menu->sizeHint();
    // Example: a button at global x 500 and 24 wide with a 200-wide menu gives x 324; with the
    // window's left at 350, the clamp below moves it to 350.
    QPoint place = button->mapToGlobal(QPoint(button->width() - size.width(), button->height()));
    const QPoint windowLeft = window()->mapToGlobal(QPoint(0, 0));
    place.setX(qMax(place.x(), windowLeft.x()));
    return place;
}

void LoginWindow::popUpMenu(QToolButton *button, QMenu *menu)
{
    // Nothing happens until setSettingsMenu or setModeMenu has supplied a menu.
    if (!menu)
        return;
    menu->popup(menuPlace(button, menu));
}

void LoginWindow::setMode(int mode)
{
    // Read by LoginCmd_Click as the mode of the next request.
    m_mode = mode;
    m_modeIcon->setIcon(modePicture(mode, m_modeIcon->iconSize().width()));
    m_modeIcon->setToolTip(modeName(mode));
}

void LoginWindow::setCheck3(bool checked)
{
    m_Check3->setChecked(checked);
}

QUrl LoginWindow::findPasswordAddress() const
{
    const QUrl host = m_settings.hosts.webHost;
    return host.isValid() && !host.isEmpty() ? host.resolved(QUrl(u"/login/findpwd.html"_s)) : QUrl();
}

QUrl LoginWindow::registerAddress() const
{
    const QUrl host = m_settings.hosts.webHost;
    return host.isValid() && !host.isEmpty() ? host.resolved(QUrl(u"/login/zhuce.html"_s)) : QUrl();
}

} // namespace quindo::signin
