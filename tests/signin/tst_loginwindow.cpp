// The login window over history files in a temporary install folder and a
// credential store held in memory; the hooks record the boxes the window
// would show.

#include "windowkit/twips.h"
#include "core/settings/accounthistory.h"
#include "core/settings/clientsettings.h"
#include "core/settings/programstore.h"
#include "fakes/fakecredentialstore.h"
#include "signin/form2.h"
#include "signin/loginwindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using namespace quindo;
using fakes::FakeCredentialStore;
using signin::LoginWindow;
using signin::SigninFailure;
using signin::SigninRequest;

namespace {

const auto AccountHint = u"ID/手机号/邮箱"_s;
const auto NoAccount = u"请输入帐号ID或注册邮箱或手机号!"_s;
const auto NoPassword = u"请输入您的密码！忘记密码可以点击上方[找回密码]。"_s;
const auto NoStore = u"系统没有可用的密码保管库,无法记住密码"_s;

// The fake store answers from the event loop, a step per request.
void settle()
{
    // Five rounds are a fixed budget: a chain of more than five queued steps from the fake store
    // would not finish before the checks that follow a settle() call.
    for (int round = 0; round < 5; ++round)
        QCoreApplication::processEvents();
}

// Fixture builds one LoginWindow over a fresh temporary folder, with hooks that record what the
// window would show instead of showing it. Member order matters: folder comes first so history and
// programStore, built from its path in their initializers, see a valid folder; login comes last,
// so it is destroyed first, before the services and vectors it was given.
struct Fixture
{
    QTemporaryDir folder;
    // history and programStore both live inside folder, so write() below can seed the files they
    // read under the same names.
    core::AccountHistory history{ folder.path() };
    // Tests set secrets and isAvailable on the fake store before loading, and read back its
    // secrets and requests afterwards.
    FakeCredentialStore store;
    core::ProgramStore programStore{ folder.filePath(u"store.ini"_s), QSettings::IniFormat };
    core::ClientSettings settings;
    // The value the capsLock hook returns; capsLockWarning flips it while Timer11 polls it.
    bool capsLock = false;
    // timedBoxes and fileErrors keep every text passed to their hooks, in order, so a test can
    // count them as well as read them.
    QStringList timedBoxes;
    QStringList fileErrors;
    QString confirmText;
    // The reply handed back to the window, synchronously, from inside the confirm hook.
    bool confirmAnswer = true;
    // requests keeps every signinRequested emission and autoSignIn every autoSignInChanged value,
    // in order; tests compare whole vectors, so an extra emission fails a test.
    std::vector<SigninRequest> requests;
    std::vector<bool> autoSignIn;
    std::unique_ptr<LoginWindow> login;

    Fixture()
    {
        signin::LoginWindowHooks hooks;
        hooks.capsLock = [this] {
            return capsLock;
        };
        hooks.timedFailure = [this](const QString &text) {
            timedBoxes << text;
        };
        hooks.fileError = [this](const QString &, const QString &text) {
            fileErrors << text;
        };
        // The confirm hook answers inside the call, so the window's follow-up to the question runs
        // before clearHistory returns; only the store's queued work still needs settle().
        hooks.confirm = [this](const QString &text, std::function<void(bool)> answer) {
            confirmText = text;
            answer(confirmAnswer);
        };
        // The window is built only after every hook is set, because hooks is moved into it and
        // later changes to the local would not reach it.
        login = std::make_unique<LoginWindow>(
            signin::LoginWindowServices{ history, store, programStore, settings }, std::move(hooks));
        // These connections have no context object; they end when the window is destroyed, which
        // happens before requests and autoSignIn go because login is declared last.
        QObject::connect(login.get(), &LoginWindow::signinRequested,
            [this](const SigninRequest &request) { requests.push_back(request); });
        QObject::connect(login.get(), &LoginWindow::autoSignInChanged, [this](bool on) { autoSignIn.push_back(on); });
    }

    // QVERIFY in this void helper returns from the helper only: a failed open marks the test
    // failed, but the caller carries on.
    void write(const char *name, const QByteArray &bytes)
    {
        QFile file(folder.filePath(QString::fromLatin1(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    bool exists(const char *name) const { return QFile::exists(folder.filePath(QString::fromLatin1(name))); }

    // Setting the texts directly emits the widgets' text-change signals but sends no key events,
    // so rules tied to key presses or focus changes are not run by fill().
    void fill(const QString &account, const QString &password)
    {
        login->Combo1()->setEditText(account);
        login->txtmain()->setText(password);
    }

    // Resizing to sizeHint before show() gives every test the same starting height; waiting for
    // exposure makes the later geometry and visibility checks meaningful.
    void showWindow()
    {
        login->resize(login->sizeHint());
        login->show();
        QVERIFY(QTest::qWaitForWindowExposed(login.get()));
    }

    // StripTwips is converted at the window's vertical logical DPI; tests expect the window to
    // grow by exactly this many pixels when the strip appears and shrink by it when it goes.
    int stripPixels() const { return windowkit::Twips::toPixels(LoginWindow::StripTwips, login->logicalDpiY()); }
};

// Tests insert and look up secrets under the key AccountHistory builds, so the fake store holds
// them where the window is expected to look.
QString key(const QString &account, const QString &jobNumber)
{
    return core::AccountHistory::credentialKey(account, jobNumber);
}

} // namespace

class TestLoginWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void hintRules_data();
    void hintRules();
    void missingFieldRefused_data();
    void missingFieldRefused();
    void requestingAndRestoring();
    void keyboardTypesRealCharacters();
    void capsLockWarning();
    void startStatusChooser();
    void autoSignInBox_data();
    void autoSignInBox();
    void loadSignsInAutomatically();
    void loadWithoutPassword_data();
    void loadWithoutPassword();
    void unreadableAccountFile();
    void chooseFromList_data();
    void chooseFromList();
    void signinSucceeded_data();
    void signinSucceeded();
    void noCredentialStore();
    void clearHistory_data();
    void clearHistory();
    void longAccountKeepsTheWindow_data();
    void longAccountKeepsTheWindow();
    void focusGoesWhereTypingIsNeeded();
    void keysBeforeTheFocusSettlesStay();
    void quickClickIsNoDrag();
    void messageGoesWhileRetyping();
};

// Each row fills the account, sets the password to pw and checks both boxes, applies one action,
// then gives the four expected states after it.
void TestLoginWindow::hintRules_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("wantAccount");
    QTest::addColumn<QString>("wantPassword");
    QTest::addColumn<bool>("wantRemember");
    QTest::addColumn<bool>("wantAutomatic");

    // Every row starts with the password "pw" and both boxes checked.
    QTest::newRow("real account kept on leaving")
        << u"demo"_s << u"accountFocusOut"_s << QString() << u"demo"_s << u"pw"_s << true << true;
    // Account text containing 请 counts as the hint: on leaving the box, or on a key up, the
    // account is emptied and, as for any emptied account, the password and both boxes go with it.
    QTest::newRow("text with 请 becomes the hint on leaving")
        << u"请输入"_s << u"accountFocusOut"_s << QString() << QString() << QString() << false << false;
    QTest::newRow("text with 请 becomes the hint on key up")
        << u"请"_s << u"accountType"_s << u"1"_s << QString() << QString() << false << false;
    // Text equal to the hint counts as empty; when the hint is only a prefix, as in a paste, it is
    // cut away and the rest (x1) stays with the other fields untouched.
    QTest::newRow("hint text in the account is empty")
        << u"demo"_s << u"accountEdit"_s << AccountHint << QString() << QString() << false << false;
    QTest::newRow("pasted hint taken out of the account")
        << u"demo"_s << u"accountEdit"_s << AccountHint + u"x1"_s << u"x1"_s << u"pw"_s << true << true;
    QTest::newRow("emptied account takes password and boxes")
        << u"demo"_s << u"accountEdit"_s << QString() << QString() << QString() << false << false;
    // Typing x turns demo into demox; the password is emptied and Check2 cleared, while Check1
    // stays checked.
    QTest::newRow("letter typed in the account empties the password")
        << u"demo"_s << u"accountType"_s << u"x"_s << u"demox"_s << QString() << true << false;
    // Ctrl+A changes no text, so nothing is cleared.
    QTest::newRow("Ctrl+A in the account keeps the password")
        << u"demo"_s << u"accountCtrlA"_s << QString() << u"demo"_s << u"pw"_s << true << true;
    // An emptied password clears Check2 only; the password box is also exempt from the 请 rule, so
    // 请密码1 stays as typed.
    QTest::newRow("emptied password clears 自动登录 only")
        << u"demo"_s << u"passwordEdit"_s << QString() << u"demo"_s << QString() << true << false;
    QTest::newRow("password keeps 请 and 密码")
        << u"demo"_s << u"passwordEdit"_s << u"请密码1"_s << u"demo"_s << u"请密码1"_s << true << true;
    QTest::newRow("password left keeps its text")
        << u"demo"_s << u"passwordFocusOut"_s << QString() << u"demo"_s << u"pw"_s << true << true;
    // restoreHints applies the same account rule as leaving the box: 请问 is emptied along with the
    // password and boxes, while a real account survives.
    QTest::newRow("click on the window restores the account hint")
        << u"请问"_s << u"restoreHints"_s << QString() << QString() << QString() << false << false;
    QTest::newRow("click on the window keeps a real account")
        << u"demo"_s << u"restoreHints"_s << QString() << u"demo"_s << u"pw"_s << true << true;
}

void TestLoginWindow::hintRules()
{
    QFETCH(QString, account);
    QFETCH(QString, action);
    QFETCH(QString, input);

    Fixture f;
    LoginWindow &login = *f.login;
    f.fill(account, u"pw"_s);
    login.Check1()->setChecked(true);
    login.Check2()->setChecked(true);

    if (action == u"accountFocusOut") {
        // A FocusOut sent straight to the combo does not move the real focus, so no other widget
        // receives FocusIn and only the leaving rule runs.
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QCoreApplication::sendEvent(login.Combo1(), &out);
    } else if (action == u"accountType") {
        // Only the first character is typed; every accountType row gives a non-empty ASCII input,
        // so front() and toLatin1() hold. For the 请 row the text becomes 请1 before the key-up rule
        // empties it.
        QTest::keyClick(login.Combo1(), input.front().toLatin1());
    } else if (action == u"accountCtrlA") {
        QTest::keyClick(login.Combo1(), Qt::Key_A, Qt::ControlModifier);
    } else if (action == u"accountEdit") {
        login.Combo1()->setEditText(input);
    } else if (action == u"passwordEdit") {
        login.txtmain()->setText(input);
    } else if (action == u"passwordFocusOut") {
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QCoreApplication::sendEvent(login.txtmain(), &out);
    } else if (action == u"restoreHints") {
        login.restoreHints();
    }

    // QTEST reads the expected value from the named column of the current row.
    QTEST(login.Combo1()->currentText(), "wantAccount");
    QTEST(login.txtmain()->text(), "wantPassword");
    QTEST(login.Check1()->isChecked(), "wantRemember");
    QTEST(login.Check2()->isChecked(), "wantAutomatic");
}

void TestLoginWindow::missingFieldRefused_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("message");
    // Only the empty-password row expects the focus to move into txtmain.
    QTest::addColumn<bool>("passwordFocused");

    QTest::newRow("account shows its hint") << QString() << u"pw"_s << NoAccount << false;
    // An account of blanks is refused like an empty one; the final check expects the trimmed text,
    // here empty, to be what gets written.
    QTest::newRow("account of blanks") << u"   "_s << u"pw"_s << NoAccount << false;
    QTest::newRow("password empty") << u"demo"_s << QString() << NoPassword << true;
}

void TestLoginWindow::missingFieldRefused()
{
    QFETCH(QString, account);
    QFETCH(QString, password);

    Fixture f;
    LoginWindow &login = *f.login;
    f.showWindow();
    // The height is taken before any refusal: for a starting height H and strip S, the window is
    // H+S after the first refusal and still H+S after the second.
    const int height = login.height();
    f.fill(account, password);
    // One form of the word, before and after a refusal.
    QCOMPARE(login.LoginCmd()->text(), u"登录"_s);

    login.LoginCmd()->click();
    QVERIFY(f.requests.empty());
    QVERIFY(login.stripShown());
    QTEST(login.Label7()->text(), "message");
    QCOMPARE(login.height(), height + f.stripPixels());
    QVERIFY(login.LoginCmd()->isEnabled());
    QCOMPARE(login.LoginCmd()->text(), u"登录"_s);
    // QTEST compares this bool expression with the passwordFocused column.
    QTEST(login.focusWidget() == login.txtmain(), "passwordFocused");

    // A second refusal leaves the strip as it is.
    login.LoginCmd()->click();
    QVERIFY(f.requests.empty());
    QCOMPARE(login.height(), height + f.stripPixels());
    // The account box's text was written all the same.
    QCOMPARE(f.history.lastTyped(), account.trimmed());
}

void TestLoginWindow::requestingAndRestoring()
{
    Fixture f;
    LoginWindow &login = *f.login;
    f.showWindow();
    const int height = login.height();
    // A refused first click shows the strip, so the accepted request below can be seen to remove
    // it.
    login.LoginCmd()->click();
    QVERIFY(login.stripShown());

    f.fill(u"demo"_s, u"pw"_s);
    // The mode set here travels unchanged into the request.
    login.setMode(2);
    login.LoginCmd()->click();
    QCOMPARE(f.requests.size(), 1u);
    const SigninRequest &request = f.requests.front();
    QCOMPARE(request.account, u"demo"_s);
    // With no history loaded, the request still carries the job number qd.
    QCOMPARE(request.jobNumber, u"qd"_s);
    QCOMPARE(request.password, u"pw"_s);
    QCOMPARE(request.mode, 2);
    QVERIFY(!request.automatic);
    QCOMPARE(f.history.lastTyped(), u"demo"_s);
    // LoginCmd stays disabled from the request until restore() re-enables it, so a second click
    // cannot send a second request meanwhile.
    QVERIFY(!login.LoginCmd()->isEnabled());

    // showRequesting relabels the button, shows Label6_zh with the given text and hides each of
    // the eight input controls checked below.
    login.showRequesting(u"ID:demo"_s);
    QCOMPARE(login.LoginCmd()->text(), u"登录中"_s);
    QVERIFY(login.Label6_zh()->isVisible());
    QCOMPARE(login.Label6_zh()->text(), u"ID:demo"_s);
    for (QWidget *control : std::initializer_list<QWidget *>{ login.Combo1(), login.txtmain(), login.Check1(),
             login.Label1(), login.Label10(), login.Image16(), login.statusPicture(), login.Image_loginditu() })
        QVERIFY(!control->isVisible());
    // Both fields filled: the strip goes and the window shrinks back.
    QVERIFY(!login.stripShown());
    QCOMPARE(login.height(), height);

    // A TimedBox failure goes to the timedFailure hook, not the strip; passwordTabStop set to true
    // is expected to give txtmain StrongFocus.
    SigninFailure boxed{ u"连接服务器失败!请检查网络!"_s, SigninFailure::Display::TimedBox };
    boxed.passwordTabStop = true;
    login.restore(boxed);
    QCOMPARE(f.timedBoxes, QStringList{ boxed.message });
    QVERIFY(!login.stripShown());
    QVERIFY(login.Combo1()->isVisible() && login.txtmain()->isEnabled() && login.LoginCmd()->isEnabled());
    QVERIFY(!login.Label6_zh()->isVisible());
    QCOMPARE(login.LoginCmd()->text(), u"登录"_s);
    QCOMPARE(login.txtmain()->focusPolicy(), Qt::StrongFocus);

    // A failure with the default display shows its message in the strip, and the window grows by
    // the strip again.
    login.restore(SigninFailure{ u"您输入的账号或密码不正确,忘记可点击找回密码;"_s });
    QVERIFY(login.stripShown());
    QCOMPARE(login.Label7()->text(), u"您输入的账号或密码不正确,忘记可点击找回密码;"_s);
    QCOMPARE(login.height(), height + f.stripPixels());
}

void TestLoginWindow::keyboardTypesRealCharacters()
{
    Fixture f;
    LoginWindow &login = *f.login;
    f.showWindow();
    signin::Form2 *keyboard = login.keyboard();

    // A click on Image16 opens the on-screen keyboard.
    login.Image16()->click();
    QVERIFY(keyboard->isVisible());
    // testFlags needs all four flags; WindowDoesNotAcceptFocus keeps the keyboard from taking the
    // focus when a key is clicked.
    QVERIFY(keyboard->windowFlags().testFlags(
        Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus));
    // Below the window, no wider than it: it covers none of the window's controls.
    const QRect frame = login.frameGeometry();
    // The keyboard must lie wholly outside the window's frame, no wider than it, its centre within
    // one pixel of the window's centre to allow for rounding.
    QVERIFY(keyboard->width() <= frame.width());
    QVERIFY(!keyboard->frameGeometry().intersects(frame));
    QVERIFY(qAbs(keyboard->frameGeometry().center().x() - frame.center().x()) <= 1);
    // Every key of the letter rows and the digits has one width.
    const int keyWidth = keyboard->key(u'a')->width();
    for (QChar key : {u'1', u'0', u'm', u'n', u'z'})
        QVERIFY2(qAbs(keyboard->key(key)->width() - keyWidth) <= 1, qPrintable(QString(key)));

    // From an empty password: a, then upper case on so b gives B, then 1, then delete removes the
    // 1, leaving aB.
    f.fill(u"demo"_s, QString());
    keyboard->key(u'a')->click();
    keyboard->upperCase()->setChecked(true);
    keyboard->key(u'b')->click();
    keyboard->key(u'1')->click();
    keyboard->deleteKey()->click();
    QCOMPARE(login.txtmain()->text(), u"aB"_s);
    // The box shows only the mask.
    QCOMPARE(login.txtmain()->displayText().size(), 2);
    QVERIFY(!login.txtmain()->displayText().contains(u'a'));

    // A click on LoginCmd sends the keyboard's text as the password.
    login.LoginCmd()->click();
    QCOMPARE(f.requests.size(), 1u);
    QCOMPARE(f.requests.front().password, u"aB"_s);
    // The request hides the keyboard.
    QVERIFY(!keyboard->isVisible());

    // The clear key still empties the password after the keyboard has been hidden.
    keyboard->clearKey()->click();
    QVERIFY(login.txtmain()->text().isEmpty());
}

void TestLoginWindow::capsLockWarning()
{
    Fixture f;
    LoginWindow &login = *f.login;
    // A 1 ms interval lets the QTRY checks see each change of capsLock almost at once instead of
    // waiting for the normal poll.
    login.Timer11()->setInterval(1);
    f.capsLock = true;
    QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
    // Focus entering txtmain starts Timer11, which reads the capsLock hook and shows or hides
    // Picture3 to match.
    QCoreApplication::sendEvent(login.txtmain(), &in);
    QTRY_VERIFY(!login.Picture3()->isHidden());

    f.capsLock = false;
    QTRY_VERIFY(login.Picture3()->isHidden());

    f.capsLock = true;
    // Leaving the box stops the timer and hides Picture3 at once, although the hook still reports
    // caps lock on.
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QCoreApplication::sendEvent(login.txtmain(), &out);
    QVERIFY(!login.Timer11()->isActive());
    QVERIFY(login.Picture3()->isHidden());
}

void TestLoginWindow::startStatusChooser()
{
    Fixture f;
    LoginWindow &login = *f.login;
    std::vector<core::PresenceState> chosen;
    connect(&login, &LoginWindow::startStatusChosen, [&](core::PresenceState state) { chosen.push_back(state); });

    // The aaaaaaa menu holds three entries; triggering the second and then the third emits Away
    // and then Invisible, and only the last one triggered stays checked.
    const QList<QAction *> entries = login.aaaaaaa()->actions();
    QCOMPARE(entries.size(), 3);
    QCOMPARE(entries.at(1)->text(), u"离开"_s);
    entries.at(1)->trigger();
    entries.at(2)->trigger();
    QCOMPARE(chosen, (std::vector{ core::PresenceState::Away, core::PresenceState::Invisible }));
    QVERIFY(!entries.at(0)->isChecked() && !entries.at(1)->isChecked() && entries.at(2)->isChecked());
}

void TestLoginWindow::autoSignInBox_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("wantChecked");

    QTest::newRow("empty password") << u"demo"_s << QString() << false;
    QTest::newRow("empty account") << QString() << u"pw"_s << false;
    QTest::newRow("both filled") << u"demo"_s << u"pw"_s << true;
}

void TestLoginWindow::autoSignInBox()
{
    QFETCH(QString, account);
    QFETCH(QString, password);
    QFETCH(bool, wantChecked);

    Fixture f;
    LoginWindow &login = *f.login;
    f.fill(account, password);
    // With both fields filled, a click on Check2 also checks Check1, sets Zidong to 1 and emits
    // true once; with either field empty, the click is undone and nothing is emitted.
    login.Check2()->click();
    settle();
    QCOMPARE(login.Check2()->isChecked(), wantChecked);
    QCOMPARE(login.Check1()->isChecked(), wantChecked);
    QCOMPARE(login.Zidong(), wantChecked ? 1 : 0);
    QCOMPARE(f.autoSignIn, wantChecked ? std::vector{ true } : std::vector<bool>{});

    if (!wantChecked)
        return;
    // Clearing "记住密码" clears "自动登录" with it.
    login.Check1()->click();
    QVERIFY(!login.Check2()->isChecked());
    QCOMPARE(login.Zidong(), 0);
}

void TestLoginWindow::loadSignsInAutomatically()
{
    Fixture f;
    // Two accounts in the account file, and a last-sign-in file naming demo with qd; with a secret
    // stored for demo/qd, loading is expected to lead to an automatic sign-in.
    f.write("quindo.ini", "[demo]\r\ndemo*qd%1=\r\n[other]\r\nother*qd%1=\r\n");
    f.write("jilu.ini", "11demo+qd%");
    f.store.secrets.insert(key(u"demo"_s, u"qd"_s), u"s3cret密"_s);
    LoginWindow &login = *f.login;

    // loadHistory fills Combo1 with both accounts and selects demo; the password arrives later,
    // from the store through the event loop.
    login.loadHistory();
    QCOMPARE(login.Combo1()->count(), 2);
    QCOMPARE(login.Combo1()->currentText(), u"demo"_s);
    // QTRY waits for the store's answer, which fills the password, checks both boxes and starts
    // Timer6.
    QTRY_VERIFY(login.Timer6()->isActive());
    QCOMPARE(login.txtmain()->text(), u"s3cret密"_s);
    QVERIFY(login.Check1()->isChecked() && login.Check2()->isChecked());
    QCOMPARE(login.Zidong(), 1);
    QCOMPARE(f.autoSignIn, std::vector{ true });
    // While Timer6 runs the fields are hidden and no request has gone out yet.
    QVERIFY(login.Combo1()->isHidden() && login.txtmain()->isHidden());
    QVERIFY(f.requests.empty());

    // Shortening Timer6 makes it fire; it fires once, sends the request marked automatic and is
    // not restarted.
    login.Timer6()->setInterval(1);
    QTRY_COMPARE(f.requests.size(), 1u);
    QVERIFY(!login.Timer6()->isActive());
    const SigninRequest &request = f.requests.front();
    QCOMPARE(request.account, u"demo"_s);
    QCOMPARE(request.jobNumber, u"qd"_s);
    QCOMPARE(request.password, u"s3cret密"_s);
    QVERIFY(request.automatic);
}

void TestLoginWindow::loadWithoutPassword_data()
{
    QTest::addColumn<bool>("storeAvailable");
    QTest::addColumn<bool>("wantRemember");
    QTest::addColumn<QString>("wantTip");

    QTest::newRow("nothing remembered") << true << true << QString();
    QTest::newRow("no credential store") << false << false << NoStore;
}

// Same files but no secret: with a store, Check1 stays checked and has no tooltip; without one,
// Check1 is cleared and its tooltip becomes NoStore. Either way false is emitted once and no timer
// starts.
void TestLoginWindow::loadWithoutPassword()
{
    QFETCH(bool, storeAvailable);

    Fixture f;
    f.write("quindo.ini", "[demo]\r\ndemo*qd%1=\r\n");
    f.write("jilu.ini", "11demo+qd%");
    f.store.isAvailable = storeAvailable;
    LoginWindow &login = *f.login;

    login.loadHistory();
    settle();
    QCOMPARE(login.Combo1()->currentText(), u"demo"_s);
    QVERIFY(login.txtmain()->text().isEmpty());
    QTEST(login.Check1()->isChecked(), "wantRemember");
    QTEST(login.Check1()->toolTip(), "wantTip");
    QVERIFY(!login.Check2()->isChecked());
    QCOMPARE(login.Zidong(), 0);
    QCOMPARE(f.autoSignIn, std::vector{ false });
    QVERIFY(!login.Timer6()->isActive());
    QVERIFY(!login.Combo1()->isHidden() && !login.txtmain()->isHidden());
    QVERIFY(f.requests.empty());
}

void TestLoginWindow::unreadableAccountFile()
{
    Fixture f;
    // A folder where the account file should be cannot be read as one.
    QVERIFY(QDir(f.folder.path()).mkdir(u"quindo.ini"_s));
    f.login->loadHistory();
    QCOMPARE(f.fileErrors.size(), 1);
    QVERIFY(f.fileErrors.front().startsWith(u"Error "_s));
    QVERIFY(f.fileErrors.front().endsWith(f.history.accountsPath() + u" from disk."_s));
}

void TestLoginWindow::chooseFromList_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("wantJobNumber");
    QTest::addColumn<QString>("wantPassword");
    QTest::addColumn<bool>("wantRemember");

    // Picking demo brings in job number qd7 and its stored password and keeps both boxes; picking
    // other, which has no secret, empties the password and clears both boxes.
    QTest::newRow("remembered password") << 0 << u"qd7"_s << u"pw7"_s << true;
    QTest::newRow("nothing remembered") << 1 << u"qd"_s << QString() << false;
}

void TestLoginWindow::chooseFromList()
{
    QFETCH(int, index);

    Fixture f;
    f.write("quindo.ini", "[demo]\r\ndemo*qd7%1=\r\n[other]\r\nother*qd%1=\r\n");
    f.store.secrets.insert(key(u"demo"_s, u"qd7"_s), u"pw7"_s);
    LoginWindow &login = *f.login;
    login.loadHistory();
    settle();
    // The typed password and both checked boxes show what a choice from the list overwrites.
    login.txtmain()->setText(u"typed"_s);
    login.Check1()->setChecked(true);
    login.Check2()->setChecked(true);

    login.Combo1()->setCurrentIndex(index);
    // setCurrentIndex() does not emit activated, so the signal is emitted by hand, as a user's
    // pick would emit it.
    Q_EMIT login.Combo1()->activated(index);
    settle();
    QTEST(login.Combo2(), "wantJobNumber");
    QTEST(login.txtmain()->text(), "wantPassword");
    QTEST(login.Check1()->isChecked(), "wantRemember");
    QCOMPARE(login.Check2()->isChecked(), index == 0);
}

void TestLoginWindow::signinSucceeded_data()
{
    QTest::addColumn<bool>("remember");
    QTest::newRow("remember the password") << true;
    QTest::newRow("forget the password") << false;
}

void TestLoginWindow::signinSucceeded()
{
    QFETCH(bool, remember);

    Fixture f;
    const QString stored = key(u"demo"_s, u"qd"_s);
    f.store.secrets.insert(stored, u"old"_s);
    LoginWindow &login = *f.login;
    // The store already holds old under demo/qd; Check1 decides whether the new password replaces
    // it or the old one is removed.
    f.fill(u"demo"_s, u"new密码"_s);
    login.Check1()->setChecked(remember);

    // value() gives an empty string for a missing key, so the forget case expects the old secret
    // gone.
    login.signinSucceeded();
    settle();
    QCOMPARE(f.store.secrets.value(stored), remember ? u"new密码"_s : QString());
    // The last sign-in records the remember flag, automatic off, the account and the job number.
    QCOMPARE(f.history.lastSignIn(), (core::LastSignIn{ remember, false, u"demo"_s, u"qd"_s }));
    QCOMPARE(f.history.accounts().value(), QStringList{ u"demo"_s });
    // The files hold no password either way.
    QFile accounts(f.history.accountsPath());
    QVERIFY(accounts.open(QIODevice::ReadOnly));
    // Only the ASCII start of the password is searched for in the account file's raw bytes.
    QVERIFY(!accounts.readAll().contains("new"));

    // The secret is put back so that workbenchCompleted can be seen to remove it again in the
    // forget case and keep it in the remember case.
    f.store.secrets.insert(stored, u"new密码"_s);
    login.workbenchCompleted();
    settle();
    QCOMPARE(f.store.secrets.contains(stored), remember);
}

void TestLoginWindow::noCredentialStore()
{
    Fixture f;
    f.store.isAvailable = false;
    LoginWindow &login = *f.login;
    login.loadHistory();
    settle();
    QCOMPARE(login.Check1()->toolTip(), NoStore);
    f.fill(u"demo"_s, u"pw"_s);

    // A click on either box, with a store that is unavailable, leaves both boxes unchecked, Zidong
    // at 0 and NoStore in the strip.
    for (QCheckBox *box : { login.Check1(), login.Check2() }) {
        box->click();
        settle();
        QVERIFY(!login.Check1()->isChecked() && !login.Check2()->isChecked());
        QCOMPARE(login.Zidong(), 0);
        QVERIFY(login.stripShown());
        QCOMPARE(login.Label7()->text(), NoStore);
    }

    // After a sign-in with no store, the fake has received no write request and holds no secret.
    login.signinSucceeded();
    settle();
    QVERIFY(std::ranges::none_of(
        f.store.requests, [](const auto &request) { return request.kind == FakeCredentialStore::Kind::Write; }));
    QVERIFY(f.store.secrets.isEmpty());
}

void TestLoginWindow::clearHistory_data()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("agent says yes") << true;
    QTest::newRow("agent says no") << false;
}

void TestLoginWindow::clearHistory()
{
    QFETCH(bool, yes);

    Fixture f;
    // Three files and three secrets; only the secrets under the two accounts' keys belong to the
    // history, and unrelated must survive a yes.
    f.write("quindo.ini", "[demo]\r\ndemo*qd%1=\r\n[other]\r\nother*qd7%1=\r\n");
    f.write("jilu.ini", "10demo+qd%");
    f.write("peizhi.dll", "demo");
    f.store.secrets
        = { { key(u"demo"_s, u"qd"_s), u"a"_s }, { key(u"other"_s, u"qd7"_s), u"b"_s }, { u"unrelated"_s, u"c"_s } };
    f.confirmAnswer = yes;
    LoginWindow &login = *f.login;
    login.loadHistory();
    settle();
    // The password a came from the store, which shows loadHistory selected demo with qd before the
    // clearing.
    QCOMPARE(login.txtmain()->text(), u"a"_s);

    // The window asks first; yes deletes the three files and both account secrets and empties the
    // list, the password and Check1, while no leaves every file, secret and field as it was.
    login.clearHistory();
    settle();
    QCOMPARE(f.confirmText, u"您确定要清空历史记录吗?"_s);
    QCOMPARE(f.exists("quindo.ini"), !yes);
    QCOMPARE(f.exists("jilu.ini"), !yes);
    QCOMPARE(f.exists("peizhi.dll"), !yes);
    const QStringList kept = yes ? QStringList{ u"unrelated"_s }
                                 : QStringList{ key(u"demo"_s, u"qd"_s), key(u"other"_s, u"qd7"_s), u"unrelated"_s };
    QCOMPARE(f.store.secrets.keys(), kept);
    QCOMPARE(login.Combo1()->count(), yes ? 0 : 2);
    QCOMPARE(login.Combo1()->currentText(), yes ? QString() : u"demo"_s);
    QCOMPARE(login.txtmain()->text(), yes ? QString() : u"a"_s);
    QCOMPARE(login.Check1()->isChecked(), !yes);
}

// QTEST_MAIN builds the application object and runs the private slots in declaration order; the
// moc include supplies the meta-object for the class declared in this .cpp, and the slot
// definitions below still link because main only needs the class.
QTEST_MAIN(TestLoginWindow)
#include "tst_loginwindow.moc"

void TestLoginWindow::longAccountKeepsTheWindow_data()
{
    // 69 and 10000 characters are both expected to be cut to at most AccountMaxLength by the
    // account box.
    QTest::addColumn<int>("length");
    QTest::newRow("69 characters") << 69;
    QTest::newRow("10000 characters") << 10000;
}

void TestLoginWindow::longAccountKeepsTheWindow()
{
    QFETCH(int, length);
    Fixture f;
    LoginWindow &login = *f.login;
    f.showWindow();
    // The login window has a fixed size: minimum and maximum equal the size shown.
    const QSize size = login.size();
    // The window cannot be stretched or maximised while it is the login.
    QCOMPARE(login.minimumSize(), size);
    QCOMPARE(login.maximumSize(), size);

    const QString account(length, u'a');
    f.fill(account, u"pw"_s);
    QVERIFY(login.Combo1()->currentText().size() <= LoginWindow::AccountMaxLength);
    login.LoginCmd()->click();
    QCOMPARE(f.requests.size(), 1u);
    // The request carries the cut account; processEvents lets pending layout work run before the
    // size is checked.
    login.showRequesting(u"ID:"_s + f.requests.front().account);
    QCoreApplication::processEvents();
    QCOMPARE(login.size(), size);
    // The account line is cut short on screen and whole in its text.
    QVERIFY(login.Label6_zh()->width() <= login.width());
    QCOMPARE(login.Label6_zh()->text(), u"ID:"_s + f.requests.front().account);

    login.restore(SigninFailure{ u"您输入的账号或密码不正确,忘记可点击找回密码;"_s });
    QCoreApplication::processEvents();
    // After a failure only the strip adds height; the width stays fixed and the account box stays
    // narrower than the window.
    QCOMPARE(login.width(), size.width());
    QCOMPARE(login.height(), size.height() + f.stripPixels());
    QVERIFY(login.Combo1()->width() < login.width());
}

void TestLoginWindow::focusGoesWhereTypingIsNeeded()
{
    {
        Fixture f;
        f.showWindow();
        // With nothing typed, the focus settles in the account box once the window is active; QTRY
        // allows for it being set after activation.
        QVERIFY(QTest::qWaitForWindowActive(f.login.get()));
        QTRY_VERIFY(f.login->Combo1()->hasFocus());
    }
    {
        // An account filled in as the window comes up: the password is next.
        Fixture f;
        f.login->resize(f.login->sizeHint());
        f.login->show();
        // The account is filled after show() but before activation, so when the focus settles the
        // window sends it to the password box instead.
        f.login->Combo1()->setEditText(u"demo"_s);
        QVERIFY(QTest::qWaitForWindowActive(f.login.get()));
        QTRY_VERIFY(f.login->txtmain()->hasFocus());
    }
}

// Keys typed before the focus has settled in the password box stay: the
// box selects its old text only while nothing was typed since.
void TestLoginWindow::keysBeforeTheFocusSettlesStay()
{
    Fixture f;
    LoginWindow &login = *f.login;
    f.showWindow();
    QVERIFY(QTest::qWaitForWindowActive(&login));
    f.fill(u"demo"_s, QString());
    // The refused click moves the focus into txtmain at once, before any queued events run.
    login.LoginCmd()->click(); // no password: the strip, the focus in the box
    QCOMPARE(QApplication::focusWidget(), login.txtmain());
    // Keys sent to the window's handle reach the focus widget; a and b arrive before the queued
    // selection runs, so it is skipped and c is appended rather than replacing the text.
    QTest::keyClick(login.windowHandle(), Qt::Key_A);
    QTest::keyClick(login.windowHandle(), Qt::Key_B);
    QCOMPARE(login.txtmain()->text(), u"ab"_s);
    QCoreApplication::processEvents();
    QTest::keyClick(login.windowHandle(), Qt::Key_C);
    QCOMPARE(login.txtmain()->text(), u"abc"_s);
}

void TestLoginWindow::quickClickIsNoDrag()
{
    Fixture f;
    LoginWindow &login = *f.login;
    f.showWindow();
    int drags = 0;
    // Each dragRequested emission is counted; the window is the context, so the lambda ends with
    // it.
    QObject::connect(&login, &LoginWindow::dragRequested, &login, [&drags] { ++drags; });
    const QPoint background(2, login.height() / 2);
    QTest::mouseClick(&login, Qt::LeftButton, {}, background);
    QCOMPARE(drags, 0);
    // Moving without the button held after the click moves nothing either.
    QMouseEvent idleMove(QEvent::MouseMove, QPointF(background + QPoint(40, 0)),
        QPointF(login.mapToGlobal(background + QPoint(40, 0))), Qt::NoButton, Qt::NoButton, {});
    QApplication::sendEvent(&login, &idleMove);
    QCOMPARE(drags, 0);

    // A press and a move of a few pixels with the button held is a drag.
    QTest::mousePress(&login, Qt::LeftButton, {}, background);
    // A move farther than startDragDistance by four pixels is surely past the threshold; with the
    // common 10-pixel distance the point moves 14 pixels.
    const QPoint far = background + QPoint(QApplication::startDragDistance() + 4, 0);
    // A move event has no button of its own; the held left button is given in the buttons
    // argument.
    QMouseEvent dragMove(QEvent::MouseMove, QPointF(far), QPointF(login.mapToGlobal(far)), Qt::NoButton,
        Qt::LeftButton, {});
    QApplication::sendEvent(&login, &dragMove);
    QCOMPARE(drags, 1);
    // The release ends the press so no mouse state is left behind.
    QTest::mouseRelease(&login, Qt::LeftButton, {}, far);
}

void TestLoginWindow::messageGoesWhileRetyping()
{
    Fixture f;
    LoginWindow &login = *f.login;
    f.showWindow();
    const int height = login.height();
    f.fill(u"demo"_s, u"wrong"_s);
    login.LoginCmd()->click();
    login.showRequesting(u"ID:demo"_s);
    // The progress bar shows while requesting and is hidden again by restore().
    QVERIFY(login.progress()->isVisible());
    login.restore(SigninFailure{ u"您输入的账号或密码不正确,忘记可点击找回密码;"_s });
    QVERIFY(!login.progress()->isVisible());
    QVERIFY(login.stripShown());
    // The focus is back in the password box, ready for a new try, the old
    // try selected once the focus has settled.
    QCOMPARE(login.focusWidget(), login.txtmain());
    // QTRY waits for the deferred selection of the old password, made once the focus has settled.
    QTRY_COMPARE(login.txtmain()->selectedText(), u"wrong"_s);

    // x replaces the selected wrong, hides the strip and brings the window back to its first
    // height.
    QTest::keyClick(login.windowHandle(), Qt::Key_X);
    QVERIFY(!login.stripShown());
    QCOMPARE(login.height(), height);
    // Every later key, Enter included, goes to the same box.
    QTest::keyClick(login.windowHandle(), Qt::Key_Y);
    QCOMPARE(login.txtmain()->text(), u"xy"_s);
    QCOMPARE(QApplication::focusWidget(), login.txtmain());
    // Return in the password box sends a second request, with xy as its password.
    QTest::keyClick(login.windowHandle(), Qt::Key_Return);
    QCOMPARE(int(f.requests.size()), 2);
    QCOMPARE(f.requests.back().password, u"xy"_s);
}
