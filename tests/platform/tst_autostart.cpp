/*
 * Tests the desktop-entry autostart: createAutostart takes a program path and a folder, setEnabled
 * writes or removes the entry and reports ok(), and isEnabled reads it back. init gives each case
 * a fresh temporary folder. The entry file is read back line by line. launchedProgram decodes the
 * written Exec value the way a launcher does, so the decoded value can be checked against the
 * original path.
 */
#include "platform/autostart.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using quindo::platform::createAutostart;

namespace {

// What a launcher makes of an Exec value holding one quoted argument: first
// the string escapes of the value, then the field codes, then the quoting.
// nullopt when the value is not one quoted argument.
std::optional<QString> launchedProgram(const QString &exec)
{
    QString unescaped;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        if (exec[i] == u'\\' && i + 1 < exec.size()) {
            const QChar next = exec[++i];
            unescaped.append(next == u's' ? u' ' : next == u'n' ? u'\n' : next == u't' ? u'\t' : next == u'r' ? u'\r' : next);
        } else {
            unescaped.append(exec[i]);
        }
    }
    // Second pass: field codes. %% becomes %, and any other % makes the value unusable. For
    // example, "/home/100%%/x" becomes "/home/100%/x".
    QString codes;
    for (qsizetype i = 0; i < unescaped.size(); ++i) {
        if (unescaped[i] == u'%') {
            if (i + 1 >= unescaped.size() || unescaped[i + 1] != u'%')
                return std::nullopt; // a field code the launcher would expand
            ++i;
        }
        codes.append(unescaped[i]);
    }
    // The whole value must be one double-quoted argument. The size check also rejects a single
    // quote mark standing alone.
    if (codes.size() < 2 || !codes.startsWith(u'"') || !codes.endsWith(u'"'))
        return std::nullopt;
    QString argument;
    for (qsizetype i = 1; i < codes.size() - 1; ++i) {
        QChar ch = codes[i];
        if (ch == u'\\') {
            const QChar next = codes[++i];
            if (next != u'"' && next != u'`' && next != u'$' && next != u'\\')
                return std::nullopt;
            ch = next;
        } else if (ch == u'"' || ch == u'`' || ch == u'$') {
            return std::nullopt; // must have been escaped
        }
        argument.append(ch);
    }
    return argument;
}

// Gives an empty list when the file can't be opened. Empty lines are dropped, so value(0) is the
// first line with text.
QStringList entryLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

class TestAutostart : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before each case, so no entry is carried over from one case to the next.
    void init();

    void onAndOff();
    void execRunsTheProgram_data();
    void execRunsTheProgram();
    void entrySwitchedOffByTheDesktop_data();
    void entrySwitchedOffByTheDesktop();
    void unusableProgramPathIsRefused();
    void folderThatCannotBeMade();

private:
    QString entryPath() const { return m_dir->filePath(u"autostart/quindo.desktop"_s); }
    QString folder() const { return m_dir->filePath(u"autostart"_s); }

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestAutostart::init()
{
#ifdef Q_OS_WIN
    QSKIP("the desktop-entry autostart is the Linux one");
#endif
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestAutostart::onAndOff()
{
    // The folder doesn't exist yet, and with no entry the autostart reports itself off.
    auto autostart = createAutostart(u"/opt/quindo/quindo"_s, folder());
    QVERIFY(!autostart->isEnabled());

    QVERIFY(autostart->setEnabled(true).ok());
    QVERIFY(autostart->isEnabled());
    const QStringList lines = entryLines(entryPath());
    QCOMPARE(lines.value(0), u"[Desktop Entry]"_s);
    QVERIFY(lines.contains(u"Type=Application"_s));
    QVERIFY(lines.contains(u"Exec=\"/opt/quindo/quindo\""_s));

    QVERIFY(autostart->setEnabled(true).ok()); // again: still one entry
    QVERIFY(autostart->isEnabled());

    QVERIFY(autostart->setEnabled(false).ok());
    QVERIFY(!autostart->isEnabled());
    // Switching off removes the file rather than leaving a disabled entry.
    QVERIFY(!QFile::exists(entryPath()));
    QVERIFY(autostart->setEnabled(false).ok()); // nothing left to remove
}

void TestAutostart::execRunsTheProgram_data()
{
    QTest::addColumn<QString>("program");

    QTest::newRow("plain") << u"/usr/bin/quindo"_s;
    QTest::newRow("blanks") << u"/home/a b/My Apps/quindo"_s;
    // A double quote must reach the file escaped inside the quotes.
    QTest::newRow("double quote") << u"/home/say \"hi\"/quindo"_s;
    QTest::newRow("single quote") << u"/home/o'neil/quindo"_s;
    QTest::newRow("backslash") << u"/home/back\\slash/quindo"_s;
    QTest::newRow("dollar and backtick") << u"/home/$HOME/`id`/quindo"_s;
    // % must be written as %%, because %f would otherwise be a field code.
    QTest::newRow("percent") << u"/home/100%/%f/quindo"_s;
    // These characters need no escaping inside double quotes, but must still come back unchanged.
    QTest::newRow("shell characters") << u"/tmp/a;b|c&d>e<f~(g)*?#/quindo"_s;
    QTest::newRow("non-latin") << u"/home/客服/quindo"_s;
}

void TestAutostart::execRunsTheProgram()
{
    QFETCH(QString, program);

    auto autostart = createAutostart(program, folder());
    QVERIFY(autostart->setEnabled(true).ok());
    const QStringList lines = entryLines(entryPath());
    const auto exec = std::find_if(lines.cbegin(), lines.cend(), [](const QString &line) {
        return line.startsWith(u"Exec=");
    });
    QVERIFY(exec != lines.cend());
    // mid(5) drops "Exec=", and the decoded value must equal the program path exactly.
    QCOMPARE(launchedProgram(exec->mid(5)), std::optional<QString>(program));
}

void TestAutostart::entrySwitchedOffByTheDesktop_data()
{
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<bool>("enabled");

    const QByteArray head = "[Desktop Entry]\nType=Application\nExec=/usr/bin/quindo\n";
    QTest::newRow("ours") << head << true;
    // Hidden=true or X-GNOME-Autostart-enabled=false turns the entry off even though the file
    // exists.
    QTest::newRow("hidden") << head + "Hidden=true\n" << false;
    QTest::newRow("switched off") << head + "X-GNOME-Autostart-enabled=false\n" << false;
    // A key after another group header belongs to that group, so it doesn't turn the entry off.
    QTest::newRow("switch in another group") << head + "[Desktop Action x]\nHidden=true\n" << true;
}

void TestAutostart::entrySwitchedOffByTheDesktop()
{
    QFETCH(QByteArray, entry);
    QFETCH(bool, enabled);

    // The entry is written by hand, so the folder must be made here.
    QVERIFY(QDir().mkpath(folder()));
    QFile file(entryPath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(entry);
    file.close();
    QCOMPARE(createAutostart(u"/usr/bin/quindo"_s, folder())->isEnabled(), enabled);
}

void TestAutostart::unusableProgramPathIsRefused()
{
    // An empty path and a path with a line break are both refused, and no entry file is left
    // behind.
    for (const QString &program : {QString(), u"/tmp/line\nbreak"_s}) {
        auto autostart = createAutostart(program, folder());
        QVERIFY(!autostart->setEnabled(true).ok());
        QVERIFY(!QFile::exists(entryPath()));
    }
}

void TestAutostart::folderThatCannotBeMade()
{
    // A file where the folder should be.
    QFile blocker(m_dir->filePath(u"blocked"_s));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    auto autostart = createAutostart(u"/usr/bin/quindo"_s, m_dir->filePath(u"blocked/autostart"_s));
    // Making the folder fails because part of its path is an ordinary file, so enabling fails and
    // the autostart stays off.
    QVERIFY(!autostart->setEnabled(true).ok());
    QVERIFY(!autostart->isEnabled());
}

QTEST_GUILESS_MAIN(TestAutostart)
#include "tst_autostart.moc"
