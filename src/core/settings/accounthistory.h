#pragma once

#include "core/result.h"
#include "core/text/textcodec.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace quindo::core {

class ProgramStore;

// One account of the account file: a section of "quindo.ini".
struct SavedAccount
{
    QString account;
    // 工号; empty when the section names none, and the login window then
    // keeps the job number it has.
    QString jobNumber;

    bool operator==(const SavedAccount &) const = default;
};

// The last sign-in record, "jilu.ini".
struct LastSignIn
{
    bool rememberPassword = false; // Check1 "记住密码"
    bool autoSignIn = false; // Check2 "自动登录"
    QString account;
    QString jobNumber;

    // Automatic sign-in at start: both marks and an account. Without
    // "记住密码" there is no saved password to sign in with.
    bool wantsAutoSignIn() const { return autoSignIn && rememberPassword && !account.isEmpty(); }

    bool operator==(const LastSignIn &) const = default;
};

// The login window's history of accounts, kept in the install folder:
//
// - "quindo.ini": one section "[account]" per account with the entry
//   "account*job%1=" (an older form reads "account*job%flag+").
// - "jilu.ini": the last sign-in, one line "RAaccount+job%": R and A are
//   "1" or "0" for "记住密码" and "自动登录".
// - "peizhi.dll": the account last typed into the login window, one line.
//
// Passwords are never written here: the login window keeps remembered
// passwords in the system's credential store under credentialKey(), and
// the password fields of the files stay empty. Values found in files
// written by older clients are never read back and are removed by every
// write.
//
// The files are in the ANSI code page. A file with a UTF-8 or UTF-16 byte
// order mark is read in that encoding; text the code page cannot hold is
// written as UTF-8 with a mark. Nothing is cached: every call reads the
// files, and every write replaces a file whole and atomically.
class AccountHistory
{
public:
    static constexpr auto AccountsFileName = "quindo.ini";
    static constexpr auto LastSignInFileName = "jilu.ini";
    static constexpr auto LastTypedFileName = "peizhi.dll";
    // A few hundred bytes per account: anything this large is not an
    // account file and is neither read nor rewritten.
    static constexpr qint64 MaxFileBytes = qint64{1024} * 1024;
    // Clearing the history removes this value of the program's store.
    static constexpr auto StoreSubkey = "QD";
    static constexpr auto StoreValueName = "SysQD_Str";

    explicit AccountHistory(const QString &installFolder, AnsiCodec codec = AnsiCodec());

    QString accountsPath() const { return m_accountsPath; }
    QString lastSignInPath() const { return m_lastSignInPath; }
    QString lastTypedPath() const { return m_lastTypedPath; }

    // The accounts of the drop-down list in file order, each once; empty
    // when the file is missing. A file that cannot be read is an error the
    // login window shows (LoadIniFile).
    [[nodiscard]] Result<QStringList> accounts() const;

    // Getlist: the saved data of an account chosen from the list, from the
    // entries of the current form; nullopt when the file has no such
    // section or cannot be read.
    std::optional<SavedAccount> Getlist(const QString &account) const;
    // Getlists: the same from the entries of the older form.
    std::optional<SavedAccount> Getlists(const QString &account) const;

    // writeini: adds the account's entry, with its password field empty,
    // to the account file, or empties the entry's value when it is there.
    [[nodiscard]] Result<void> writeini(const QString &account, const QString &jobNumber) const;

    // The last sign-in record; nullopt when the file is missing, empty or
    // cannot be read.
    std::optional<LastSignIn> lastSignIn() const;
    // Replaces the last sign-in record (the AutoLogins entry).
    [[nodiscard]] Result<void> writeLastSignIn(const LastSignIn &record) const;

    // After a successful sign-in: the account's entry and the sign-in
    // record. Each step is tried; the first failure is answered.
    [[nodiscard]] Result<void> recordSignIn(const LastSignIn &record) const;

    // The first post-load step: the account's section goes to the front of
    // the account file (PointTxtOnTop). A missing file stays missing.
    [[nodiscard]] Result<void> moveToFront(const QString &account) const;

    // peizhi.dll: the text of the account box, written at every sign-in
    // request.
    [[nodiscard]] Result<void> writeLastTyped(const QString &text) const;
    QString lastTyped() const;

    // The credential-store keys of every account of the files: the login
    // window removes their secrets when it clears the history.
    QStringList credentialKeys() const;

    // 清空所有记录: deletes the three files and the store's value
    // StoreSubkey\StoreValueName. Files that do not exist are no error;
    // every step is tried and the first failure is answered.
    [[nodiscard]] Result<void> clearHistory(const ProgramStore &store) const;

    // Rewrites the files without the passwords that older clients left in
    // them; answers whether there were any.
    [[nodiscard]] Result<bool> removeLeftoverPasswords() const;

    // PointTxtOnTop: the account file's text with the sections of exactly
    // `account` in front and the others after them in their order; lines
    // before the first section and blank lines are dropped, and the lines
    // are joined with CR LF.
    static QString PointTxtOnTop(QStringView fileText, QStringView account);

    // StringSplit: the last sign-in record read from its line.
    static std::optional<LastSignIn> StringSplit(QStringView line);
    // The line of a record, as writeLastSignIn writes it.
    static QString lastSignInLine(const LastSignIn &record);

    // The key of an account's secret in the credential store.
    static QString credentialKey(const QString &account, const QString &jobNumber);

    // An account: not blank, no control characters (a line break would
    // split the files' lines). Blanks around it are dropped before use.
    static bool isValidAccount(QStringView account);
    // A job number: no control characters, "+" or "%", the separators of
    // the sign-in record and of the entries; it may be empty.
    static bool isValidJobNumber(QStringView jobNumber);

private:
    [[nodiscard]] Result<std::optional<QString>> readText(const QString &path) const;
    [[nodiscard]] Result<void> writeText(const QString &path, const QString &text) const;
    [[nodiscard]] Result<QStringList> readAccountLines() const;

    AnsiCodec m_codec;
    QString m_accountsPath;
    QString m_lastSignInPath;
    QString m_lastTypedPath;
};

} // namespace quindo::core
