/*
 * Tests AccountHistory against its three files in a fresh temporary folder per test: the account
 * list (quindo.ini), the last sign-in record (jilu.ini) and the last typed account (peizhi.dll).
 * Each test writes raw bytes with writeAll, calls one member, and reads the raw bytes back with
 * readAll. That way encodings (code page, or UTF-8 or UTF-16 with a byte order mark) and CR LF
 * line ends are compared exactly. The Missing marker stands for an absent file, both when setting
 * up and when checking. The static helpers PointTxtOnTop and credentialKey are checked directly on
 * text.
 */
#include "core/settings/accounthistory.h"
#include "core/settings/programstore.h"

#include <QFile>
#include <QSettings>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using quindo::core::AccountHistory;
using quindo::core::AnsiCodec;
using quindo::core::LastSignIn;
using quindo::core::ProgramStore;

namespace {

// Marks an absent file. readAll returns it when the file cannot be opened, and writeAll given it
// deletes the file instead of writing.
const QByteArray Missing = "<missing>";

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : Missing;
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    // A file that is already absent counts as removed.
    if (bytes == Missing)
        return !QFile::exists(path) || QFile::remove(path);
    QFile file(path);
    // Succeeds only when every byte was written.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray gbk(const QString &text)
{
    // Encodes through AnsiCodec, the code page the history files use while their text fits it.
    return AnsiCodec().encode(text);
}

QByteArray utf8WithMark(const QString &text)
{
    // EF BB BF is the UTF-8 byte order mark.
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

QByteArray utf16WithMark(const QString &text)
{
    // FF FE marks UTF-16 little-endian, the byte order the encoder is asked for.
    return QByteArray("\xFF\xFE") + QByteArray(QStringEncoder(QStringEncoder::Utf16LE).encode(text));
}

} // namespace

// Lets LastSignIn values be stored in test data columns.
Q_DECLARE_METATYPE(quindo::core::LastSignIn)

class TestAccountHistory : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();

    void accounts_data();
    void accounts();
    void getlist_data();
    void getlist();
    void writeini_data();
    void writeini();
    void writeiniRefuses_data();
    void writeiniRefuses();
    void pointTxtOnTop_data();
    void pointTxtOnTop();
    void moveToFrontRewritesWithoutPasswords();
    void lastSignIn_data();
    void lastSignIn();
    void lastSignInWrittenAndReadBack_data();
    void lastSignInWrittenAndReadBack();
    void wantsAutoSignIn_data();
    void wantsAutoSignIn();
    void recordSignInWritesBothFiles();
    void leftoverPasswordsAreRemoved();
    void credentialKeysAreDistinct_data();
    void credentialKeysAreDistinct();
    void clearHistory_data();
    void clearHistory();
    void lastTypedAccount();
    void oversizedFileIsNeitherReadNorRewritten();
    void missingFolder();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<AccountHistory> m_history;
};

void TestAccountHistory::init()
{
    // A new folder for each test, so no file carries over from the previous row.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_history = std::make_unique<AccountHistory>(m_dir->path());
    // The three file names are fixed under the folder passed to the constructor.
    QCOMPARE(m_history->accountsPath(), m_dir->filePath(u"quindo.ini"_s));
    QCOMPARE(m_history->lastSignInPath(), m_dir->filePath(u"jilu.ini"_s));
    QCOMPARE(m_history->lastTypedPath(), m_dir->filePath(u"peizhi.dll"_s));
}

void TestAccountHistory::accounts_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("expected");

    // A missing file and an empty one both give an empty list without error.
    QTest::newRow("no file") << Missing << QStringList();
    QTest::newRow("empty file") << QByteArray() << QStringList();
    // Each section name is one account; the entry lines under it are not listed.
    QTest::newRow("current form") << QByteArray(
        "[1001]\r\n1001*qd%1=\r\n[agent@example.com]\r\nagent@example.com*qd%1=\r\n")
                                  << QStringList{u"1001"_s, u"agent@example.com"_s};
    QTest::newRow("older form") << QByteArray("[1001]\r\n1001*qd%1+\r\n") << QStringList{u"1001"_s};
    // Lines are trimmed before parsing, a bare LF also ends a line, and blanks inside the brackets
    // are trimmed too.
    QTest::newRow("blanks, bare line feeds")
        << QByteArray("  [1001]  \n\n 1001*qd%1= \n[ 1002 ]\n") << QStringList{u"1001"_s, u"1002"_s};
    // Lines before the first section are skipped.
    QTest::newRow("lines before the first section") << QByteArray("junk\r\n[1001]\r\n") << QStringList{u"1001"_s};
    // A repeated section is listed once, at its first place.
    QTest::newRow("a section twice") << QByteArray("[a]\r\n[b]\r\n[a]\r\n") << QStringList{u"a"_s, u"b"_s};
    // Empty or blank section names are dropped.
    QTest::newRow("empty names") << QByteArray("[]\r\n[ ]\r\n[a]\r\n") << QStringList{u"a"_s};
    // Only the outermost brackets are removed, so "[[x]]" names the account "[x]".
    QTest::newRow("brackets in the account") << QByteArray("[[x]]\r\n") << QStringList{u"[x]"_s};
    QTest::newRow("plus in the account") << QByteArray("[a+b@example.com]\r\na+b@example.com*qd%1=\r\n")
                                         << QStringList{u"a+b@example.com"_s};
    // Lines that are not sections are skipped even when their bytes are invalid.
    QTest::newRow("corrupt bytes") << QByteArray("\x01\x02\x81\r\n[b]\r\n\x80\x80\xff", 13) << QStringList{u"b"_s};
    QTest::newRow("code page") << gbk(u"[张三]\r\n张三*qd%1=\r\n"_s) << QStringList{u"张三"_s};
    // A leading byte order mark selects UTF-8 or UTF-16; without one, the code page is used.
    QTest::newRow("UTF-8 with mark") << utf8WithMark(u"[张三]\r\n[李四]\r\n"_s) << QStringList{u"张三"_s, u"李四"_s};
    QTest::newRow("UTF-16 with mark") << utf16WithMark(u"[张三]\r\n张三*qd%1=\r\n"_s) << QStringList{u"张三"_s};
}

void TestAccountHistory::accounts()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, expected);

    QVERIFY(writeAll(m_history->accountsPath(), content));
    const auto accounts = m_history->accounts();
    QVERIFY(accounts.ok());
    QCOMPARE(*accounts, expected);
}

void TestAccountHistory::getlist_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("account");
    QTest::addColumn<bool>("olderForm"); // Getlists instead of Getlist
    QTest::addColumn<QString>("jobNumber"); // "<none>": no such account

    // In the older form the entry ends in "+" rather than "=".
    const QByteArray older = "[1001]\r\n1001*kf2%1+\r\n";
    QTest::newRow("current form") << QByteArray("[1001]\r\n1001*kf2%1=\r\n") << u"1001"_s << false << u"kf2"_s;
    QTest::newRow("older form") << older << u"1001"_s << true << u"kf2"_s;
    // Each reader accepts only its own form, so for an account with only older entries Getlist
    // finds nothing.
    QTest::newRow("Getlist skips the older form") << older << u"1001"_s << false << QString();
    QTest::newRow("Getlists skips the current form")
        << QByteArray("[1001]\r\n1001*kf2%1=\r\n") << u"1001"_s << true << QString();
    // When a section has several entries, the last one gives the job number.
    QTest::newRow("the last entry decides")
        << QByteArray("[1001]\r\n1001*a%1=\r\n1001*b%1=\r\n[1002]\r\n1002*c%1=\r\n") << u"1001"_s << false << u"b"_s;
    QTest::newRow("no such section") << QByteArray("[1001]\r\n1001*qd%1=\r\n") << u"1002"_s << false << u"<none>"_s;
    // Sections match the whole account name, so "12" does not find "[123]".
    QTest::newRow("a longer account is another one")
        << QByteArray("[123]\r\n123*qd%1=\r\n") << u"12"_s << false << u"<none>"_s;
    QTest::newRow("plus in the account") << QByteArray("[a+b@x.cn]\r\na+b@x.cn*qd%1=\r\n") << u"a+b@x.cn"_s << false
                                         << u"qd"_s;
    QTest::newRow("plus in the account, older form")
        << QByteArray("[a+b@x.cn]\r\na+b@x.cn*qd%0+\r\n") << u"a+b@x.cn"_s << true << u"qd"_s;
    // '=', '%' and '*' inside the account still leave "qd" as the job number.
    QTest::newRow("separators in the account")
        << QByteArray("[a=b%c*d]\r\na=b%c*d*qd%1=\r\n") << u"a=b%c*d"_s << false << u"qd"_s;
    // Text after the "=" is ignored.
    QTest::newRow("a value left by an older client")
        << QByteArray("[1001]\r\n1001*qd%1=x+y=z\r\n") << u"1001"_s << false << u"qd"_s;
    // The entry's own name is not compared with the section. The job number is read anyway, and
    // the result reports the account that was asked for.
    QTest::newRow("entry written by hand for another name")
        << QByteArray("[1001]\r\nother*kf%1=\r\n") << u"1001"_s << false << u"kf"_s;
    QTest::newRow("code page") << gbk(u"[张三]\r\n张三*客服%1=\r\n"_s) << u"张三"_s << false << u"客服"_s;
    // With no file, nothing is found.
    QTest::newRow("no file") << Missing << u"1001"_s << false << u"<none>"_s;
}

void TestAccountHistory::getlist()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, account);
    QFETCH(bool, olderForm);
    QFETCH(QString, jobNumber);

    QVERIFY(writeAll(m_history->accountsPath(), content));
    // Both readers return an empty result when nothing matches, which is tested with !saved.
    const auto saved = olderForm ? m_history->Getlists(account) : m_history->Getlist(account);
    if (jobNumber == u"<none>") {
        QVERIFY(!saved);
        return;
    }
    QVERIFY(saved);
    QCOMPARE(saved->account, account);
    QCOMPARE(saved->jobNumber, jobNumber);
}

void TestAccountHistory::writeini_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("jobNumber");
    QTest::addColumn<QByteArray>("after");

    // With no file, the first account creates it with one section and one entry.
    QTest::newRow("first account") << Missing << u"1001"_s << u"qd"_s << QByteArray("[1001]\r\n1001*qd%1=\r\n");
    // A new account's section goes to the end of the file.
    QTest::newRow("new section at the end")
        << QByteArray("[a]\r\na*qd%1=\r\n") << u"b"_s << u"qd"_s << QByteArray("[a]\r\na*qd%1=\r\n[b]\r\nb*qd%1=\r\n");
    // Writing an entry that already exists leaves the file byte for byte as it was.
    QTest::newRow("entry already there") << QByteArray("[a]\r\na*qd%1=\r\n[b]\r\nb*qd%1=\r\n") << u"a"_s << u"qd"_s
                                         << QByteArray("[a]\r\na*qd%1=\r\n[b]\r\nb*qd%1=\r\n");
    // A further job number goes right after the account's last entry, ahead of the blank line
    // before the next section.
    QTest::newRow("another job number joins the section")
        << QByteArray("[a]\r\na*qd%1=\r\n\r\n[b]\r\nb*qd%1=\r\n") << u"a"_s << u"kf"_s
        << QByteArray("[a]\r\na*qd%1=\r\na*kf%1=\r\n\r\n[b]\r\nb*qd%1=\r\n");
    // Text after "=" or "+" is cut from every entry in the file, not only from the account being
    // written.
    QTest::newRow("passwords of older clients are cut")
        << QByteArray("[a]\r\na*qd%1=Zx9\r\n[b]\r\nb*qd%1+Q=w\r\n") << u"a"_s << u"qd"_s
        << QByteArray("[a]\r\na*qd%1=\r\n[b]\r\nb*qd%1+\r\n");
    // The older "+" entry is kept, and a current "=" entry is added after it.
    QTest::newRow("older entry stays beside the current one")
        << QByteArray("[a]\r\na*qd%1+Zx9\r\n") << u"a"_s << u"qd"_s << QByteArray("[a]\r\na*qd%1+\r\na*qd%1=\r\n");
    QTest::newRow("plus in the account") << QByteArray("[a]\r\na*qd%1=\r\n") << u"a+b@x.cn"_s << u"qd"_s
                                         << QByteArray("[a]\r\na*qd%1=\r\n[a+b@x.cn]\r\na+b@x.cn*qd%1=\r\n");
    // Account and job number are trimmed before writing, and the readback below compares against
    // the trimmed values.
    QTest::newRow("blanks around the account")
        << Missing << u"  1001 "_s << u" qd "_s << QByteArray("[1001]\r\n1001*qd%1=\r\n");
    // Text that fits the code page is written in it, without a byte order mark.
    QTest::newRow("code page") << Missing << u"张三"_s << u"qd"_s << gbk(u"[张三]\r\n张三*qd%1=\r\n"_s);
    // Text outside the code page makes the whole file UTF-8 with a byte order mark.
    QTest::newRow("beyond the code page")
        << Missing << u"agent😀"_s << u"qd"_s << utf8WithMark(u"[agent😀]\r\nagent😀*qd%1=\r\n"_s);
    // A UTF-16 file is rewritten whole in the code page when all its text fits.
    QTest::newRow("UTF-16 file goes back to the code page")
        << utf16WithMark(u"[张三]\r\n张三*qd%1=\r\n"_s) << u"李四"_s << u"qd"_s
        << gbk(u"[张三]\r\n张三*qd%1=\r\n[李四]\r\n李四*qd%1=\r\n"_s);
}

void TestAccountHistory::writeini()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, account);
    QFETCH(QString, jobNumber);
    QFETCH(QByteArray, after);

    QVERIFY(writeAll(m_history->accountsPath(), before));
    const auto written = m_history->writeini(account, jobNumber);
    // On failure the error message is printed.
    QVERIFY2(written.ok(), qPrintable(written ? QString() : written.error().message));
    QCOMPARE(readAll(m_history->accountsPath()), after);

    // What was written is found at once, without a reload.
    const auto saved = m_history->Getlist(account);
    QVERIFY(saved);
    QCOMPARE(saved->account, account.trimmed());
    QCOMPARE(saved->jobNumber, jobNumber.trimmed());
}

void TestAccountHistory::writeiniRefuses_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("jobNumber");

    // Each row is refused by writeini and by writeLastSignIn alike.
    QTest::newRow("empty account") << QString() << u"qd"_s;
    QTest::newRow("blank account") << u"   "_s << u"qd"_s;
    // An account with a line break, here one that would put "[b]" on a line of its own, is
    // refused.
    QTest::newRow("line break in the account") << u"a\r\n[b]"_s << u"qd"_s;
    // '+' and '%' separate the fields of the stored records, and are refused in the job number.
    QTest::newRow("plus in the job number") << u"a"_s << u"q+d"_s;
    QTest::newRow("percent in the job number") << u"a"_s << u"q%d"_s;
    QTest::newRow("line break in the job number") << u"a"_s << u"q\nd"_s;
}

void TestAccountHistory::writeiniRefuses()
{
    QFETCH(QString, account);
    QFETCH(QString, jobNumber);

    const QByteArray before = "[a]\r\na*qd%1=\r\n";
    QVERIFY(writeAll(m_history->accountsPath(), before));
    QVERIFY(!m_history->writeini(account, jobNumber).ok());
    QVERIFY(!m_history->writeLastSignIn({true, true, account, jobNumber}).ok());
    // Neither file changes: the accounts file keeps its bytes and the sign-in file is not created.
    QCOMPARE(readAll(m_history->accountsPath()), before);
    QCOMPARE(readAll(m_history->lastSignInPath()), Missing);
}

void TestAccountHistory::pointTxtOnTop_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("expected");

    // Only the exact section moves, so "[12]" goes in front of "[123]". The leading blank line
    // disappears.
    QTest::newRow("only the account itself moves")
        << u"\r\n[123]\r\n123*qd%1=\r\n[12]\r\n12*qd%1="_s << u"12"_s << u"[12]\r\n12*qd%1=\r\n[123]\r\n123*qd%1="_s;
    // A section moves together with its entry lines, and the rest keep their order.
    QTest::newRow("from the middle") << u"[a]\r\n[b]\r\nb*qd%1=\r\n[c]"_s << u"b"_s
                                     << u"[b]\r\nb*qd%1=\r\n[a]\r\n[c]"_s;
    // When the account is already first, the text is unchanged.
    QTest::newRow("already in front") << u"[a]\r\n[b]\r\n[c]"_s << u"a"_s << u"[a]\r\n[b]\r\n[c]"_s;
    // An absent account leaves the text as it was.
    QTest::newRow("not there") << u"[a]\r\n[b]"_s << u"x"_s << u"[a]\r\n[b]"_s;
    // "a*b%1=" under [a] mentions b but belongs to [a], which stays in place.
    QTest::newRow("a section that only mentions it stays")
        << u"[a]\r\na*b%1=\r\n[c]\r\n[b]\r\nb*qd%1="_s << u"b"_s << u"[b]\r\nb*qd%1=\r\n[a]\r\na*b%1=\r\n[c]"_s;
    QTest::newRow("plus in the account") << u"[x]\r\n[a+b@x.cn]\r\na+b@x.cn*qd%1="_s << u"a+b@x.cn"_s
                                         << u"[a+b@x.cn]\r\na+b@x.cn*qd%1=\r\n[x]"_s;
    // Brackets inside the name are matched literally.
    QTest::newRow("brackets in the account")
        << u"[x]\r\n[a[1]]\r\na[1]*qd%1="_s << u"a[1]"_s << u"[a[1]]\r\na[1]*qd%1=\r\n[x]"_s;
    // Lines are trimmed, including ideographic spaces (U+3000). Blank lines and lines before the
    // first section are then dropped, and the result has no final line break.
    QTest::newRow("blank lines and what precedes the first section go")
        << u"junk\r\n\r\n[a]\r\n\u3000 \u3000\r\n a*qd%1= \r\n\r\n[b]\r\n"_s << u"b"_s << u"[b]\r\n[a]\r\na*qd%1="_s;
    // Every section of the account moves, keeping their order and their entries.
    QTest::newRow("a section twice moves twice, in order")
        << u"[x]\r\n[a]\r\na*1%1=\r\n[y]\r\n[a]\r\na*2%1="_s << u"a"_s
        << u"[a]\r\na*1%1=\r\n[a]\r\na*2%1=\r\n[x]\r\n[y]"_s;
}

void TestAccountHistory::pointTxtOnTop()
{
    QFETCH(QString, text);
    QFETCH(QString, account);
    QFETCH(QString, expected);

    // A static function on text alone; no file is touched.
    QCOMPARE(AccountHistory::PointTxtOnTop(text, account), expected);
}

void TestAccountHistory::moveToFrontRewritesWithoutPasswords()
{
    // With no file, moving succeeds and still creates no file.
    QVERIFY(m_history->moveToFront(u"a"_s).ok());
    QCOMPARE(readAll(m_history->accountsPath()), Missing);

    // A code-page file with passwords in both forms and a blank line between sections.
    QVERIFY(writeAll(m_history->accountsPath(), gbk(u"[张三]\r\n张三*qd%1=Zx9\r\n\r\n[a]\r\na*qd%1+Q\r\n"_s)));
    QVERIFY(m_history->moveToFront(u"a"_s).ok());
    // [a] moves first, the text after "=" and "+" is cut, the blank line goes, and the file stays
    // in the code page.
    QCOMPARE(readAll(m_history->accountsPath()), gbk(u"[a]\r\na*qd%1+\r\n[张三]\r\n张三*qd%1=\r\n"_s));
}

void TestAccountHistory::lastSignIn_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("found");
    QTest::addColumn<bool>("remember");
    QTest::addColumn<bool>("autoSignIn");
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("jobNumber");

    // The first two characters are the remember and automatic sign-in marks, 1 for on. The record
    // ends at the first line end.
    QTest::newRow("both marks") << QByteArray("11agent+qd%\r\n") << true << true << true << u"agent"_s << u"qd"_s;
    QTest::newRow("remember only") << QByteArray("10agent+qd%") << true << true << false << u"agent"_s << u"qd"_s;
    QTest::newRow("no marks") << QByteArray("00agent+qd%") << true << false << false << u"agent"_s << u"qd"_s;
    QTest::newRow("plus in the account") << QByteArray("11a+b@x.cn+qd%") << true << true << true << u"a+b@x.cn"_s
                                         << u"qd"_s;
    // A percent inside the account is kept too.
    QTest::newRow("percent in the account") << QByteArray("11a%b+qd%") << true << true << true << u"a%b"_s << u"qd"_s;
    // An empty job number reads as an empty string.
    QTest::newRow("no job number") << QByteArray("01agent+%") << true << false << true << u"agent"_s << QString();
    // Password text that older clients left after the "%" is ignored.
    QTest::newRow("older record with a password")
        << QByteArray("11agent+qd%Xy+z%Q") << true << true << true << u"agent"_s << u"qd"_s;
    // A record without '+' and '%' is still found, with an empty account and job number.
    QTest::newRow("no separators") << QByteArray("11agent") << true << true << true << QString() << QString();
    // Only the first line is read.
    QTest::newRow("only the first line") << QByteArray("10a+qd%\r\n11b+qd%\r\n") << true << true << false << u"a"_s
                                         << u"qd"_s;
    QTest::newRow("code page") << gbk(u"11张三+客服%"_s) << true << true << true << u"张三"_s << u"客服"_s;
    QTest::newRow("UTF-8 with mark") << utf8WithMark(u"11张三+qd%"_s) << true << true << true << u"张三"_s << u"qd"_s;
    // A blank file counts as no record.
    QTest::newRow("blank file") << QByteArray(" \r\n") << false << false << false << QString() << QString();
    QTest::newRow("no file") << Missing << false << false << false << QString() << QString();
}

void TestAccountHistory::lastSignIn()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, found);

    QVERIFY(writeAll(m_history->lastSignInPath(), content));
    const auto record = m_history->lastSignIn();
    QCOMPARE(record.has_value(), found);
    if (!found)
        return;
    // QTEST compares against the named column of the current row.
    QTEST(record->rememberPassword, "remember");
    QTEST(record->autoSignIn, "autoSignIn");
    QTEST(record->account, "account");
    QTEST(record->jobNumber, "jobNumber");
}

void TestAccountHistory::lastSignInWrittenAndReadBack_data()
{
    QTest::addColumn<LastSignIn>("record");
    QTest::addColumn<QByteArray>("expected");

    // The written form is the two marks, the account, "+", the job number, "%" and CR LF.
    QTest::newRow("both marks") << LastSignIn{true, true, u"agent"_s, u"qd"_s} << QByteArray("11agent+qd%\r\n");
    QTest::newRow("remember only") << LastSignIn{true, false, u"agent"_s, u"qd"_s} << QByteArray("10agent+qd%\r\n");
    QTest::newRow("plus in the account") << LastSignIn{true, true, u"a+b@x.cn"_s, u"qd"_s}
                                         << QByteArray("11a+b@x.cn+qd%\r\n");
    // Separators inside the fields are written as they are, without escaping.
    QTest::newRow("separators in the account")
        << LastSignIn{false, false, u"a%b+c*"_s, u"kf*1"_s} << QByteArray("00a%b+c*+kf*1%\r\n");
    // Code page when the text fits it, UTF-8 with a mark when it does not.
    QTest::newRow("code page") << LastSignIn{true, false, u"张三"_s, u"qd"_s} << gbk(u"10张三+qd%\r\n"_s);
    QTest::newRow("beyond the code page")
        << LastSignIn{true, false, u"agent😀"_s, u"qd"_s} << utf8WithMark(u"10agent😀+qd%\r\n"_s);
}

void TestAccountHistory::lastSignInWrittenAndReadBack()
{
    QFETCH(LastSignIn, record);
    QFETCH(QByteArray, expected);

    // An older record is there first, so the write must replace it, not append to it.
    QVERIFY(writeAll(m_history->lastSignInPath(), "11old+qd%\r\n"));
    QVERIFY(m_history->writeLastSignIn(record).ok());
    QCOMPARE(readAll(m_history->lastSignInPath()), expected);
    // Reading back gives the same record.
    QCOMPARE(m_history->lastSignIn(), record);
}

void TestAccountHistory::wantsAutoSignIn_data()
{
    QTest::addColumn<LastSignIn>("record");
    QTest::addColumn<bool>("expected");

    // Automatic sign-in needs both marks and a non-empty account.
    QTest::newRow("both marks") << LastSignIn{true, true, u"a"_s, u"qd"_s} << true;
    QTest::newRow("no saved password to use") << LastSignIn{false, true, u"a"_s, u"qd"_s} << false;
    QTest::newRow("automatic sign-in off") << LastSignIn{true, false, u"a"_s, u"qd"_s} << false;
    QTest::newRow("no account") << LastSignIn{true, true, QString(), u"qd"_s} << false;
}

void TestAccountHistory::wantsAutoSignIn()
{
    QFETCH(LastSignIn, record);
    QTEST(record.wantsAutoSignIn(), "expected");
}

void TestAccountHistory::recordSignInWritesBothFiles()
{
    QVERIFY(writeAll(m_history->accountsPath(), "[a]\r\na*qd%1=\r\n"));
    QVERIFY(writeAll(m_history->lastSignInPath(), "11a+qd%\r\n"));

    const LastSignIn record{true, false, u"b+1@x.cn"_s, u"qd"_s};
    // One call adds the account to the list and replaces the last sign-in record.
    QVERIFY(m_history->recordSignIn(record).ok());
    QCOMPARE(readAll(m_history->accountsPath()), QByteArray("[a]\r\na*qd%1=\r\n[b+1@x.cn]\r\nb+1@x.cn*qd%1=\r\n"));
    QCOMPARE(readAll(m_history->lastSignInPath()), QByteArray("10b+1@x.cn+qd%\r\n"));
    // credentialKeys lists "account*job" for each entry in file order, including the account just
    // added.
    QCOMPARE(m_history->credentialKeys(), (QStringList{u"a*qd"_s, u"b+1@x.cn*qd"_s}));
}

void TestAccountHistory::leftoverPasswordsAreRemoved()
{
    QVERIFY(writeAll(m_history->accountsPath(), "[a]\r\na*qd%1=Zx9\r\n[b]\r\nb*qd%1+Yw8\r\n[c]\r\nc*qd%1=\r\n"));
    QVERIFY(writeAll(m_history->lastSignInPath(), "11a+qd%Zx9\r\n"));

    // The result tells whether anything was removed.
    const auto removed = m_history->removeLeftoverPasswords();
    QVERIFY(removed.ok());
    QVERIFY(*removed);
    // Text after "=" and "+" is cut in the list, and text after the "%" in the sign-in record.
    QCOMPARE(readAll(m_history->accountsPath()), QByteArray("[a]\r\na*qd%1=\r\n[b]\r\nb*qd%1+\r\n[c]\r\nc*qd%1=\r\n"));
    QCOMPARE(readAll(m_history->lastSignInPath()), QByteArray("11a+qd%\r\n"));

    // A second run finds nothing and reports false, without error.
    const auto again = m_history->removeLeftoverPasswords();
    QVERIFY(again.ok());
    QVERIFY(!*again);
}

void TestAccountHistory::credentialKeysAreDistinct_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("jobNumber");
    QTest::addColumn<QString>("otherAccount");
    QTest::addColumn<QString>("otherJobNumber");

    // Moving "*" from one field to the other must change the key.
    QTest::newRow("star moved across") << u"a*b"_s << u"c"_s << u"a"_s << u"b*c"_s;
    // An account typed as "%2A" must not collide with one holding a real "*".
    QTest::newRow("escape typed as text") << u"a%2Ab"_s << u"c"_s << u"a*b"_s << u"c"_s;
    // Keys are case sensitive.
    QTest::newRow("case") << u"Agent"_s << u"qd"_s << u"agent"_s << u"qd"_s;
    QTest::newRow("job number") << u"agent"_s << u"qd"_s << u"agent"_s << u"kf"_s;
}

void TestAccountHistory::credentialKeysAreDistinct()
{
    QFETCH(QString, account);
    QFETCH(QString, jobNumber);
    QFETCH(QString, otherAccount);
    QFETCH(QString, otherJobNumber);

    QVERIFY(AccountHistory::credentialKey(account, jobNumber)
        != AccountHistory::credentialKey(otherAccount, otherJobNumber));
    // Blanks around either field are trimmed before the key is built.
    QCOMPARE(AccountHistory::credentialKey(u" "_s + account + u" "_s, jobNumber + u" "_s),
        AccountHistory::credentialKey(account, jobNumber));
}

void TestAccountHistory::clearHistory_data()
{
    QTest::addColumn<bool>("filesThere");

    QTest::newRow("files there") << true;
    QTest::newRow("nothing there") << false;
}

void TestAccountHistory::clearHistory()
{
    QFETCH(bool, filesThere);

    // The program store is an INI file inside the test folder, so clearing touches nothing outside
    // it.
    const ProgramStore store(m_dir->filePath(u"registry.ini"_s), QSettings::IniFormat);
    if (filesThere) {
        QVERIFY(writeAll(m_history->accountsPath(), "[a]\r\na*qd%1=\r\n"));
        QVERIFY(writeAll(m_history->lastSignInPath(), "11a+qd%\r\n"));
        QVERIFY(writeAll(m_history->lastTypedPath(), "a\r\n"));
        // sysqd_str and a second key share the qd group.
        QSettings settings(store.location(), QSettings::IniFormat);
        settings.setValue(u"qd/sysqd_str"_s, u"x"_s);
        settings.setValue(u"qd/other"_s, u"kept"_s);
    }

    // Clearing succeeds whether or not the files exist.
    QVERIFY(m_history->clearHistory(store).ok());
    QVERIFY(!QFile::exists(m_history->accountsPath()));
    QVERIFY(!QFile::exists(m_history->lastSignInPath()));
    QVERIFY(!QFile::exists(m_history->lastTypedPath()));
    QSettings settings(store.location(), QSettings::IniFormat);
    // Only sysqd_str is removed from the settings; other keys in the group stay.
    QVERIFY(!settings.contains(u"qd/sysqd_str"_s));
    QCOMPARE(settings.value(u"qd/other"_s).toString(), filesThere ? u"kept"_s : QString());
    // No credential keys remain afterwards.
    QVERIFY(m_history->credentialKeys().isEmpty());
}

void TestAccountHistory::lastTypedAccount()
{
    QCOMPARE(m_history->lastTyped(), QString());
    // Line breaks are removed: "张三\r\n+1" is stored as "张三+1" in the code page, with one CR LF at
    // the end.
    QVERIFY(m_history->writeLastTyped(u"张三\r\n+1"_s).ok());
    QCOMPARE(readAll(m_history->lastTypedPath()), gbk(u"张三+1\r\n"_s));
    QCOMPARE(m_history->lastTyped(), u"张三+1"_s);
}

void TestAccountHistory::oversizedFileIsNeitherReadNorRewritten()
{
    // "[a]\r\n" plus MaxFileBytes bytes exceeds the limit by 5 bytes.
    const QByteArray huge = "[a]\r\n" + QByteArray(AccountHistory::MaxFileBytes, 'x');
    QVERIFY(writeAll(m_history->accountsPath(), huge));

    // Over the limit, reading fails outright instead of returning part of the list.
    QVERIFY(!m_history->accounts().ok());
    QVERIFY(!m_history->Getlist(u"a"_s));
    QVERIFY(!m_history->writeini(u"b"_s, u"qd"_s).ok());
    QVERIFY(!m_history->moveToFront(u"a"_s).ok());
    // The refused writes leave the file untouched.
    QCOMPARE(readAll(m_history->accountsPath()), huge);
}

void TestAccountHistory::missingFolder()
{
    // The folder does not exist and is not created.
    const AccountHistory history(m_dir->filePath(u"gone"_s));
    // Reading from a missing folder succeeds with an empty list, while the writes below fail.
    QVERIFY(history.accounts().ok());
    QVERIFY(!history.lastSignIn());
    QVERIFY(!history.writeini(u"a"_s, u"qd"_s).ok());
    QVERIFY(!history.writeLastSignIn({true, true, u"a"_s, u"qd"_s}).ok());
}

QTEST_GUILESS_MAIN(TestAccountHistory)
#include "tst_accounthistory.moc"
