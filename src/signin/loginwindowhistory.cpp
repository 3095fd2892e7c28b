// The login window's memory: the account history files, the remembered
// passwords in the credential store, and the automatic sign-in.

#include "loginwindow.h"

#include "core/settings/accounthistory.h"
#include "core/settings/programstore.h"
#include "platform/credentialstore.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMessageBox>

namespace quindo::signin {

using namespace Qt::StringLiterals;

namespace {

// Only warnings and above are logged in this category by default.
Q_LOGGING_CATEGORY(lcHistory, "quindo.signin.history", QtWarningMsg)

constexpr auto NoCredentialStore = u"系统没有可用的密码保管库,无法记住密码";
// Question asked before the history is wiped.
constexpr auto ClearQuestion = u"您确定要清空历史记录吗?";

} // namespace

// --- Remembering ---

bool LoginWindow::rememberPassword() const
{
    return m_Check1->isChecked();
}

// Stores the auto sign-in value and emits autoSignInChanged with true only for 1. An unchanged
// value is skipped unless announce is set: setZidong(0) twice emits once, while setZidong(0, true)
// always emits.
void LoginWindow::setZidong(int value, bool announce)
{
    if (m_zidong == value && !announce)
        return;
    m_zidong = value;
    Q_EMIT autoSignInChanged(value == 1);
}

void LoginWindow::clearRememberBoxes()
{
    m_Check1->setChecked(false);
    m_Check2->setChecked(false);
    setZidong(0);
}

// Unchecking the remember box also drops auto sign-in. Checking it only confirms a store exists;
// the empty action does nothing, and a missing store unchecks the boxes through refuseRemember.
void LoginWindow::Check1_Click(bool checked)
{
    if (!checked) {
        m_Check2->setChecked(false);
        setZidong(0);
        return;
    }
    whenStoreAvailable([] {});
}

void LoginWindow::Check2_Click(bool checked)
{
    // Auto sign-in needs an account, a job number that is not just the hint, and a password. If
    // any is missing, the box is forced back off whatever the click was.
    if (accountValue().isEmpty() || core::withoutHint(m_jobNumber, core::JobNumberHint).trimmed().isEmpty()
        || m_txtmain->text().isEmpty()) {
        m_Check2->setChecked(false);
        setZidong(0);
        return;
    }
    if (!checked) {
        setZidong(0);
        return;
    }
    // The store check may answer later, so the box is read again first in case it was unchecked in
    // the meantime. Auto sign-in then also turns on the remember box.
    whenStoreAvailable([this] {
        if (!m_Check2->isChecked())
            return;
        m_Check1->setChecked(true);
        setZidong(1);
    });
}

// If the store is already known to be available, the action runs at once. Otherwise the answer
// from checkAvailable updates the tooltip, then either runs the action or refuses. The action is
// moved into the callback.
void LoginWindow::whenStoreAvailable(std::function<void()> then)
{
    if (m_credentials.available()) {
        then();
        return;
    }
    // Nothing has found a store yet: look once more before refusing.
    m_credentials.checkAvailable(this, [this, then = std::move(then)](bool available) {
        showStoreState(available);
        if (available)
            then();
        else
            refuseRemember();
    });
}

void LoginWindow::refuseRemember()
{
    m_Check1->setChecked(false);
    m_Check2->setChecked(false);
    setZidong(0);
    // The strip explains why both boxes were just cleared.
    showStripMessage(QString::fromUtf16(NoCredentialStore));
}

void LoginWindow::showStoreState(bool available)
{
    // An empty tooltip when the store works; otherwise the tooltip explains why passwords cannot
    // be remembered.
    m_Check1->setToolTip(available ? QString() : QString::fromUtf16(NoCredentialStore));
}

// Turning auto sign-in on forces the remember box on, but turning it off leaves that box as it is.
// The resulting state is then written as the last sign-in, and a failed write is only logged.
void LoginWindow::setAutoSignIn(bool on)
{
    m_Check2->setChecked(on);
    if (on)
        m_Check1->setChecked(true);
    setZidong(on ? 1 : 0);
    const core::LastSignIn record{ m_Check1->isChecked(), m_Check2->isChecked(), accountValue(), m_jobNumber };
    if (auto written = m_history.writeLastSignIn(record); !written)
        qCWarning(lcHistory) << "sign-in record not written:" << written.error().code;
}

void LoginWindow::clearAutoSignInBox()
{
    m_Check2->setChecked(false);
    setZidong(0);
}

// --- Account history ---

void LoginWindow::loadHistory()
{
    // The result has three outcomes: an error is logged as a warning, true means old passwords
    // were removed, and false is passed over in silence.
    if (const auto leftovers = m_history.removeLeftoverPasswords(); !leftovers)
        qCWarning(lcHistory) << "history files not checked for old passwords:" << leftovers.error().code;
    else if (*leftovers)
        qCInfo(lcHistory) << "passwords that an older client kept in the history files were removed";

    if (const auto accounts = m_history.accounts(); accounts) {
        m_Combo1->addItems(*accounts);
    } else {
        const QString path = m_history.accountsPath();
        const QString title = u".Ini Error in Procedure 'LoadIniFile'"_s;
        const QString text = u"Error "_s + accounts.error().code + u" (" + accounts.error().message
            + u") occurred while reading " + path + u" from disk.";
        if (m_hooks.fileError) {
            m_hooks.fileError(title, text);
        } else {
            // Shows the error window-modal through open(), without holding up the rest of
            // loadHistory. The box deletes itself when closed.
            auto *box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok, this);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->open();
        }
    }

    const std::optional<core::LastSignIn> record = m_history.lastSignIn();
    if (record) {
        // Restores the account, the job number (only if the record has one) and the remember box.
        // The auto box stays off until finishLoading has found a password. A record that wants
        // auto sign-in hides the controls and marks a pending sign-in.
        m_Combo1->setEditText(record->account);
        if (!record->jobNumber.isEmpty())
            m_jobNumber = record->jobNumber;
        m_Check1->setChecked(record->rememberPassword);
        m_Check2->setChecked(false);
        if (record->wantsAutoSignIn()) {
            m_autoPending = true;
            setLoginControlsShown(false);
        }
    } else {
        // With no record, the last account in the list is selected and filled in by Getlist.
        if (m_Combo1->count() > 0) {
            m_Combo1->setCurrentIndex(m_Combo1->count() - 1);
            Getlist();
        }
        setZidong(0, true);
    }

    // The record is captured by value. Without a record, only the tooltip is updated.
    m_credentials.checkAvailable(this, [this, record](bool available) {
        showStoreState(available);
        if (record)
            finishLoading(*record, available);
    });
}

// Nothing is saved for an empty account, and a failed write is only logged.
void LoginWindow::writeini()
{
    const QString account = accountValue();
    if (account.isEmpty())
        return;
    if (auto written = m_history.writeini(account, m_jobNumber); !written)
        qCWarning(lcHistory) << "account entry not saved:" << written.error().code;
}

// Reloads the fields from the last-sign-in record. With no record, it clears both boxes instead.
void LoginWindow::StringSplit()
{
    const std::optional<core::LastSignIn> record = m_history.lastSignIn();
    if (!record) {
        clearRememberBoxes();
        return;
    }
    m_Combo1->setEditText(record->account);
    m_Check1->setChecked(record->rememberPassword);
    m_credentials.checkAvailable(this, [this, record](bool available) { finishLoading(*record, available); });
}

void LoginWindow::finishLoading(const core::LastSignIn &record, bool storeAvailable)
{
    // The agent has moved on to another account meanwhile.
    if (accountValue() != record.account.trimmed()) {
        // Dropping any pending sign-in, then re-announcing the current value, lets listeners
        // re-sync.
        cancelAutoSignIn();
        setZidong(m_zidong, true);
        return;
    }
    if (!storeAvailable) {
        m_Check1->setChecked(false);
        m_Check2->setChecked(false);
        cancelAutoSignIn();
        setZidong(0, true);
        return;
    }
    if (!record.rememberPassword) {
        setZidong(0, true);
        return;
    }
    // Only a non-empty password combined with a record that wants auto sign-in ticks the box and
    // starts m_Timer6, whose Timer6_Timer then clicks login. Any other outcome cancels the pending
    // sign-in.
    readPassword(
        record.account, m_jobNumber, [this, automatic = record.wantsAutoSignIn()](std::optional<QString> password) {
            const bool found = password && !password->isEmpty();
            if (found)
                m_txtmain->setText(*password);
            if (found && automatic) {
                m_Check2->setChecked(true);
                setZidong(1, true);
                m_Timer6.start();
                return;
            }
            // Without a password there is nothing to sign in with.
            cancelAutoSignIn();
            setZidong(0, true);
        });
}

// Always stops the timer, but shows the login controls again only when a sign-in was pending,
// since only then were they hidden.
void LoginWindow::cancelAutoSignIn()
{
    m_Timer6.stop();
    if (!m_autoPending)
        return;
    m_autoPending = false;
    setLoginControlsShown(true);
}

// Stopping the timer makes it fire once, and the pending flag is cleared before login starts.
void LoginWindow::Timer6_Timer()
{
    m_Timer6.stop();
    m_autoPending = false;
    LoginCmd_Click();
}

// An empty account clears the edit text. An account with no saved entry leaves the fields
// untouched. If the entry lacks a job number, the older lookup from Getlists supplies it. A found
// password ticks the remember box; with none, the password field and both boxes are cleared.
void LoginWindow::Getlist()
{
    const QString account = accountValue();
    if (account.isEmpty()) {
        m_Combo1->clearEditText();
        return;
    }
    std::optional<core::SavedAccount> saved = m_history.Getlist(account);
    if (!saved)
        return;
    if (saved->jobNumber.isEmpty())
        if (const auto older = m_history.Getlists(account))
            saved->jobNumber = older->jobNumber;
    if (!saved->jobNumber.isEmpty())
        m_jobNumber = saved->jobNumber;
    readPassword(account, m_jobNumber, [this](std::optional<QString> password) {
        if (password && !password->isEmpty()) {
            m_txtmain->setText(*password);
            m_Check1->setChecked(true);
            return;
        }
        m_txtmain->clear();
        clearRememberBoxes();
    });
}

void LoginWindow::readPassword(const QString &account, const QString &jobNumber, PasswordFound found)
{
    // For example, choosing account A takes serial 5 and then account B takes serial 6. A's
    // answer, arriving late, sees 5 against 6 and is dropped.
    const quint64 serial = ++m_fillSerial;
    const QString key = core::AccountHistory::credentialKey(account, jobNumber);
    m_credentials.read(key, this, [this, serial, found = std::move(found)](core::Result<QString> secret) {
        // A newer fill, or an edit of the account, owns the fields now.
        if (serial != m_fillSerial)
            return;
        if (!secret) {
            const core::Error &error = secret.error();
            // An unavailable store only updates the tooltip, a missing entry is expected and
            // passes silently, and any other error is logged. Each of these failures reaches the
            // caller as no password.
            if (platform::CredentialStore::is(error, platform::CredentialStore::Unavailable))
                showStoreState(false);
            else if (!platform::CredentialStore::is(error, platform::CredentialStore::NotFound))
                qCWarning(lcHistory) << "remembered password not read:" << error.code;
            found(std::nullopt);
            return;
        }
        found(secret.value());
    });
}

void LoginWindow::signinSucceeded()
{
    // Saves the box states, the account and the job number. The credential key is then built from
    // this same record.
    const core::LastSignIn record{ m_Check1->isChecked(), m_Check2->isChecked(), accountValue(), m_jobNumber };
    if (auto recorded = m_history.recordSignIn(record); !recorded)
        qCWarning(lcHistory) << "sign-in not recorded:" << recorded.error().code;

    const QString key = core::AccountHistory::credentialKey(record.account, record.jobNumber);
    // Builds one completion callback per request, labelled with its own log text. An unavailable
    // store only changes the tooltip.
    const auto done = [this](const char *what) {
        return [this, what](core::Result<void> result) {
            if (result)
                return;
            if (platform::CredentialStore::is(result.error(), platform::CredentialStore::Unavailable))
                showStoreState(false);
            else
                qCWarning(lcHistory) << what << result.error().code;
        };
    };
    // A ticked remember box stores the typed password under the key; otherwise any password stored
    // under it is removed.
    if (record.rememberPassword)
        m_credentials.write(key, m_txtmain->text(), this, done("password not remembered:"));
    else
        m_credentials.remove(key, this, done("remembered password not removed:"));
}

void LoginWindow::firstPostLoad()
{
    // Moves the current account to the front of the account file, and a failure is only logged.
    if (auto moved = m_history.moveToFront(accountValue()); !moved)
        qCWarning(lcHistory) << "account file not reordered:" << moved.error().code;
}

// Runs only when the remember box is off, and needs an account and a real job number. It then
// removes any stored password for that pair and rewrites the account entry.
void LoginWindow::workbenchCompleted()
{
    if (m_Check1->isChecked())
        return;
    const QString account = accountValue();
    const QString jobNumber = core::withoutHint(m_jobNumber, core::JobNumberHint).trimmed();
    if (account.isEmpty() || jobNumber.isEmpty())
        return;
    m_credentials.remove(core::AccountHistory::credentialKey(account, jobNumber), this, [](core::Result<void> done) {
        // Without a store there is nothing to remove.
        if (!done && !platform::CredentialStore::is(done.error(), platform::CredentialStore::Unavailable))
            qCWarning(lcHistory) << "remembered password not removed:" << done.error().code;
    });
    if (auto written = m_history.writeini(account, jobNumber); !written)
        qCWarning(lcHistory) << "account entry not written:" << written.error().code;
}

void LoginWindow::clearHistory()
{
    closeStatusChooser();
    const QPointer<LoginWindow> self(this);
    // The QPointer lets the answer be ignored if the window is destroyed before it arrives.
    auto answer = [self](bool yes) {
        if (self && yes)
            self->clearHistoryConfirmed();
    };
    const QString question = QString::fromUtf16(ClearQuestion);
    if (m_hooks.confirm) {
        m_hooks.confirm(question, std::move(answer));
        return;
    }
    // Without a confirm hook, a window-modal box deletes itself when closed. Its finished result
    // is turned into a yes or no answer.
    auto *box = new QMessageBox(QMessageBox::Question, u"QUINDO"_s, question, QMessageBox::Yes | QMessageBox::No, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setDefaultButton(QMessageBox::No); // the yes cannot be undone
    connect(box, &QMessageBox::finished, this, [answer](int result) { answer(result == QMessageBox::Yes); });
    box->open();
}

void LoginWindow::clearHistoryConfirmed()
{
    cancelAutoSignIn();
    // The keys come from the files, so they are taken before the files go.
    for (const QString &key : m_history.credentialKeys()) {
        // Each removal is requested separately, and a failure is only logged, so clearing the
        // files still goes ahead.
        m_credentials.remove(key, this, [](core::Result<void> done) {
            if (!done)
                qCWarning(lcHistory) << "remembered password not removed:" << done.error().code;
        });
    }
    if (auto cleared = m_history.clearHistory(m_programStore); !cleared)
        qCWarning(lcHistory) << "history not cleared:" << cleared.error().code;
    // Clears the list and the typed account, the password field and both boxes, then restores the
    // hints.
    m_Combo1->clear();
    m_Combo1->clearEditText();
    m_txtmain->clear();
    clearRememberBoxes();
    restoreHints();
}

} // namespace quindo::signin
