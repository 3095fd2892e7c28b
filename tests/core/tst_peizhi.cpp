/*
 * Tests PeizhiFile, a settings file named peizhi.ini that holds "key:value," entries on one or
 * more lines. init gives each test a fresh temporary folder, and the data rows write raw bytes
 * into the file first, so Get_Value and Set_Value are checked against exact bytes. The cases cover
 * whole-key matching, line breaks, blanks, a UTF-8 mark and binary bytes, in-place changes,
 * refused keys and values, writing and restoring the defaults, an oversized file, permission
 * failures and a missing folder.
 */
#include "core/settings/peizhi.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace Qt::StringLiterals;
using quindo::core::PeizhiFile;

namespace {

// The default text is 69 bytes, as firstStartWritesDefaultsSecondLeavesTheFile checks.
const QByteArray Defaults = PeizhiFile::DefaultText;

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // A missing file reads as "<missing>", so absence shows as its own value; the data rows use
    // the same word to mean "write no file".
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // True only when every byte was written.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

bool runningAsRoot()
{
#ifdef Q_OS_UNIX
    // The super-user ignores owner permissions, so the permission test is skipped for it.
    return ::geteuid() == 0;
#else
    return false;
#endif
}

} // namespace

class TestPeizhi : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();

    void getValue_data();
    void getValue();
    void setValue_data();
    void setValue();
    void setValueRefusesWhatWouldBreakTheLine_data();
    void setValueRefusesWhatWouldBreakTheLine();
    void firstStartWritesDefaultsSecondLeavesTheFile();
    void huanyuanRestoresTheDefaults();
    void oversizedFileIsNeitherReadNorPatched();
    void unwritableFileIsLeftAlone();
    void missingFolder();

private:
    // init replaces both before each test, so no file carries over; the replaced temporary folder
    // is removed.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<PeizhiFile> m_file;
};

void TestPeizhi::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_file = std::make_unique<PeizhiFile>(m_dir->path());
    // The file is always peizhi.ini inside the folder given to the constructor.
    QCOMPARE(m_file->path(), m_dir->filePath(u"peizhi.ini"_s));
}

void TestPeizhi::getValue_data()
{
    QTest::addColumn<QByteArray>("content"); // "<missing>": no file at all
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");

    QTest::newRow("first key") << Defaults << u"autoys"_s << u"1"_s;
    QTest::newRow("middle key") << Defaults << u"ShowMessage"_s << u"1"_s;
    QTest::newRow("last key") << Defaults << u"ms"_s << u"1"_s;
    QTest::newRow("zero") << Defaults << u"OnTop"_s << u"0"_s;
    QTest::newRow("case matters") << Defaults << u"ontop"_s << QString();
    QTest::newRow("absent key") << Defaults << u"color"_s << QString();
    // Keys match only whole: 'Top' is not found inside 'OnTop', and 's' is not found inside
    // 'autoys'.
    QTest::newRow("part of another key") << Defaults << u"Top"_s << QString();
    QTest::newRow("part of the first key") << Defaults << u"s"_s << QString();
    // A key that includes the colon is not found.
    QTest::newRow("key with its colon") << Defaults << u"ms:"_s << QString();
    QTest::newRow("empty key") << Defaults << QString() << QString();
    QTest::newRow("missing file") << "<missing>"_ba << u"ms"_s << QString();
    QTest::newRow("empty file") << QByteArray() << u"ms"_s << QString();
    // CR LF, LF and CR between entries are all passed over.
    QTest::newRow("lines broken between entries")
        << "autoys:1,OnTop:1,\r\nShowMessage:0,\nHOOKS:1,\rms:2,\r\n"_ba << u"ShowMessage"_s << u"0"_s;
    // A line break inside an entry is removed as well, so "On" and "Top" join into OnTop.
    QTest::newRow("line broken inside an entry") << "autoys:1,On\r\nTop:1,"_ba << u"OnTop"_s << u"1"_s;
    QTest::newRow("value of several characters") << "ms:12,ckdx:3,"_ba << u"ms"_s << u"12"_s;
    // A value counts only when a comma ends it.
    QTest::newRow("no comma after the value") << "autoys:1,ms:2"_ba << u"ms"_s << QString();
    QTest::newRow("empty value") << "ms:,OnTop:1,"_ba << u"ms"_s << QString();
    // When a key appears twice, the first entry wins.
    QTest::newRow("first of two entries") << "ms:2,ms:1,"_ba << u"ms"_s << u"2"_s;
    // A blank after a comma is skipped before the key.
    QTest::newRow("blank typed after a comma") << "autoys:1, OnTop:1,"_ba << u"OnTop"_s << u"1"_s;
    QTest::newRow("UTF-8 mark of an editor") << "\xEF\xBB\xBF" "autoys:2,"_ba << u"autoys"_s << u"2"_s;
    // Bytes that belong to no entry are ignored as long as commas mark the entry off.
    QTest::newRow("binary around an entry") << "\x00\xFF\x01,ms:2,\x00\x7F"_ba << u"ms"_s << u"2"_s;
    QTest::newRow("binary only") << "\x00\xFF\xFE\x01:\x02,"_ba << u"ms"_s << QString();
    // A value of 10,000 characters comes back whole.
    QTest::newRow("long value") << "ms:" + QByteArray(10000, 'x') + ",OnTop:1," << u"ms"_s << QString(10000, u'x');
}

void TestPeizhi::getValue()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, key);
    QFETCH(QString, expected);

    if (content != "<missing>")
        QVERIFY(writeAll(m_file->path(), content));
    QCOMPARE(m_file->Get_Value(key), expected);
}

void TestPeizhi::setValue_data()
{
    QTest::addColumn<QByteArray>("content"); // "<missing>": no file at all
    QTest::addColumn<QString>("key");
    QTest::addColumn<QChar>("value");
    QTest::addColumn<QByteArray>("expected");

    // The first character of an existing value is replaced where it stands.
    QTest::newRow("last entry of the defaults")
        << Defaults << u"ms"_s << QChar(u'2') << "autoys:1,OnTop:0,ShowMessage:1,HOOKS:1,AutoHide:0,ckdx:1,kjqd:0,ms:2,"_ba;
    QTest::newRow("first entry") << Defaults << u"autoys"_s << QChar(u'0')
                                 << "autoys:0,OnTop:0,ShowMessage:1,HOOKS:1,AutoHide:0,ckdx:1,kjqd:0,ms:1,"_ba;
    QTest::newRow("same value") << Defaults << u"OnTop"_s << QChar(u'0') << Defaults;
    // The rewritten file has no line breaks left.
    QTest::newRow("broken lines become one")
        << "autoys:1,\r\nOnTop:0,\r\nms:1,\r\n"_ba << u"OnTop"_s << QChar(u'1') << "autoys:1,OnTop:1,ms:1,"_ba;
    // Only the first character changes: "ms:12" becomes "ms:22".
    QTest::newRow("only the first character of a long value")
        << "ms:12,ckdx:3,"_ba << u"ms"_s << QChar(u'2') << "ms:22,ckdx:3,"_ba;
    // A key that is not there is added at the end as "key:value,".
    QTest::newRow("missing key is added at the end")
        << "autoys:1,OnTop:0,"_ba << u"ms"_s << QChar(u'2') << "autoys:1,OnTop:0,ms:2,"_ba;
    // "ms" with no colon is not an entry, so a comma closes that text and a new entry follows.
    QTest::newRow("missing key after an unfinished entry")
        << "autoys:1,ms"_ba << u"ms"_s << QChar(u'2') << "autoys:1,ms,ms:2,"_ba;
    QTest::newRow("part of another key is not the key")
        << "OnTop:0,"_ba << u"Top"_s << QChar(u'1') << "OnTop:0,Top:1,"_ba;
    QTest::newRow("missing file") << "<missing>"_ba << u"ms"_s << QChar(u'2') << "ms:2,"_ba;
    QTest::newRow("empty file") << QByteArray() << u"kjqd"_s << QChar(u'1') << "kjqd:1,"_ba;
    // With an empty value, the character is inserted before the comma that is already there.
    QTest::newRow("empty value keeps its comma") << "ms:,OnTop:1,"_ba << u"ms"_s << QChar(u'2') << "ms:2,OnTop:1,"_ba;
    // A file cut off after "ms:" gets the value and a closing comma.
    QTest::newRow("cut off after the colon") << "OnTop:1,ms:"_ba << u"ms"_s << QChar(u'2') << "OnTop:1,ms:2,"_ba;
    QTest::newRow("other bytes kept") << "\xFF\x00,ms:1,\x80"_ba << u"ms"_s << QChar(u'2') << "\xFF\x00,ms:2,\x80"_ba;
    // The UTF-8 mark is read past and not written back.
    QTest::newRow("UTF-8 mark dropped") << "\xEF\xBB\xBFms:1,"_ba << u"ms"_s << QChar(u'2') << "ms:2,"_ba;
}

void TestPeizhi::setValue()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, key);
    QFETCH(QChar, value);
    QFETCH(QByteArray, expected);

    if (content != "<missing>")
        QVERIFY(writeAll(m_file->path(), content));
    const auto written = m_file->Set_Value(key, value);
    QVERIFY2(written.ok(), qPrintable(written.ok() ? QString() : written.error().message));
    QCOMPARE(readAll(m_file->path()), expected);
    // Get_Value afterwards starts with the new character; a longer value keeps the rest of it.
    QVERIFY(m_file->Get_Value(key).startsWith(value));
}

void TestPeizhi::setValueRefusesWhatWouldBreakTheLine_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QChar>("value");

    // Refused: values that are a delimiter, a blank, a line break or outside ASCII, and keys that
    // are empty, contain a delimiter or a line break, or are longer than 64 characters.
    QTest::newRow("comma value") << u"ms"_s << QChar(u',');
    QTest::newRow("colon value") << u"ms"_s << QChar(u':');
    QTest::newRow("line break value") << u"ms"_s << QChar(u'\n');
    QTest::newRow("blank value") << u"ms"_s << QChar(u' ');
    QTest::newRow("non-ASCII value") << u"ms"_s << QChar(u'是');
    QTest::newRow("empty key") << QString() << QChar(u'1');
    QTest::newRow("key with comma") << u"a,b"_s << QChar(u'1');
    QTest::newRow("key with colon") << u"ms:"_s << QChar(u'1');
    QTest::newRow("key with line break") << u"m\ns"_s << QChar(u'1');
    QTest::newRow("overlong key") << QString(65, u'k') << QChar(u'1');
}

void TestPeizhi::setValueRefusesWhatWouldBreakTheLine()
{
    QFETCH(QString, key);
    QFETCH(QChar, value);

    QVERIFY(writeAll(m_file->path(), Defaults));
    QVERIFY(!m_file->Set_Value(key, value).ok());
    // A refused write leaves the file's bytes as they were.
    QCOMPARE(readAll(m_file->path()), Defaults);
}

void TestPeizhi::firstStartWritesDefaultsSecondLeavesTheFile()
{
    QVERIFY(m_file->writeDefaultsIfMissing().ok());
    QCOMPARE(readAll(m_file->path()), Defaults);
    // Setting ms to '2' replaces one byte, so the size stays 69.
    QCOMPARE(Defaults.size(), 69);

    QVERIFY(m_file->Set_Value(u"ms"_s, u'2').ok());
    const QByteArray changed = readAll(m_file->path());
    QCOMPARE(changed.size(), 69);
    // An existing file is not overwritten by the defaults.
    QVERIFY(m_file->writeDefaultsIfMissing().ok());
    QCOMPARE(readAll(m_file->path()), changed);
}

void TestPeizhi::huanyuanRestoresTheDefaults()
{
    QVERIFY(writeAll(m_file->path(), "OnTop:1,\r\nms:2,junk"_ba));
    // huanyuan rewrites the whole file, dropping line breaks and leftover text.
    QVERIFY(m_file->huanyuan().ok());
    QCOMPARE(readAll(m_file->path()), Defaults);
}

// A file this large is not ours: reads see nothing, a single-entry write
// refuses, and restoring the defaults replaces it.
void TestPeizhi::oversizedFileIsNeitherReadNorPatched()
{
    // MaxFileBytes blanks plus the five bytes of "ms:2," put the file over the limit.
    const QByteArray huge = "ms:2," + QByteArray(PeizhiFile::MaxFileBytes, ' ');
    QVERIFY(writeAll(m_file->path(), huge));
    QCOMPARE(m_file->Get_Value(u"ms"_s), QString());
    QVERIFY(!m_file->Set_Value(u"ms"_s, u'1').ok());
    QCOMPARE(readAll(m_file->path()), huge);
    QVERIFY(m_file->huanyuan().ok());
    QCOMPARE(readAll(m_file->path()), Defaults);
}

void TestPeizhi::unwritableFileIsLeftAlone()
{
    if (runningAsRoot())
        QSKIP("file permissions do not bind the super-user");
    QVERIFY(writeAll(m_file->path(), Defaults));
    // Read-only: reads still work, and both kinds of write fail.
    QVERIFY(QFile::setPermissions(m_file->path(), QFile::ReadOwner));
    QCOMPARE(m_file->Get_Value(u"ms"_s), u"1"_s);
    QVERIFY(!m_file->Set_Value(u"ms"_s, u'2').ok());
    QVERIFY(!m_file->huanyuan().ok());
    QCOMPARE(readAll(m_file->path()), Defaults);

    // Unreadable but writable: a write must not replace what it could not read.
    QVERIFY(QFile::setPermissions(m_file->path(), QFile::WriteOwner));
    QCOMPARE(m_file->Get_Value(u"ms"_s), QString());
    QVERIFY(!m_file->Set_Value(u"ms"_s, u'2').ok());
    QVERIFY(QFile::setPermissions(m_file->path(), QFile::ReadOwner | QFile::WriteOwner));
    // Read permission comes back only so the content can be checked as unchanged.
    QCOMPARE(readAll(m_file->path()), Defaults);
}

void TestPeizhi::missingFolder()
{
    // No folder is created: writeDefaultsIfMissing and Set_Value fail, and no file appears.
    const PeizhiFile nowhere(m_dir->filePath(u"no/such/folder"_s));
    QCOMPARE(nowhere.Get_Value(u"ms"_s), QString());
    QVERIFY(!nowhere.writeDefaultsIfMissing().ok());
    QVERIFY(!nowhere.Set_Value(u"ms"_s, u'2').ok());
    QVERIFY(!QFile::exists(nowhere.path()));
}

QTEST_GUILESS_MAIN(TestPeizhi)
#include "tst_peizhi.moc"
