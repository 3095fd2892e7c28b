/*
 * Tests ProgramStore, a text name-and-value store kept in an INI file through QSettings. init
 * gives every test function and data row a fresh temporary directory and store, so no value
 * carries over between cases. Values go in through wreg and come out through rreg. Tests then open
 * a second store, raw QSettings or the raw file bytes over the same path to check what actually
 * reached disk. Refused names and oversized data must leave the file byte for byte as it was.
 */
#include "core/settings/programstore.h"

#include <QFile>
#include <QSize>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using quindo::core::ProgramStore;

class TestProgramStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QTest runs this before each test function and each data row, so replacing both pointers
    // deletes the previous directory with its file.
    void init();

    void writtenValuesReadBack_data();
    void writtenValuesReadBack();
    void namesThatLeaveTheKeyAreRefused_data();
    void namesThatLeaveTheKeyAreRefused();
    void valuesThatAreNotTextReadEmpty_data();
    void valuesThatAreNotTextReadEmpty();
    void oversizedDataIsRefused();
    void removeValueOfSubkey();

private:
    // Returns the raw file contents, or an empty array when the file cannot be opened, for example
    // before anything was written.
    QByteArray fileBytes() const;

    // Declared before m_store so that members are destroyed in reverse order: the store goes first
    // while its directory still exists.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ProgramStore> m_store;
};

void TestProgramStore::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_store = std::make_unique<ProgramStore>(m_dir->filePath(u"registry.ini"_s), QSettings::IniFormat);
}

QByteArray TestProgramStore::fileBytes() const
{
    QFile file(m_store->location());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void TestProgramStore::writtenValuesReadBack_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("data");
    QTest::addColumn<QString>("readName");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain") << u"uid"_s << u"12345"_s << u"uid"_s << u"12345"_s;
    // Ordinary spaces are stripped from the whole value, not just its ends, while tabs survive, as
    // the next row shows.
    QTest::newRow("spaces removed") << u"line"_s << u" a b  c "_s << u"line"_s << u"abc"_s;
    QTest::newRow("tabs stay") << u"tab"_s << u"a\tb"_s << u"tab"_s << u"a\tb"_s;
    // Names are matched without regard to case, so a value written as UserName is found as
    // username.
    QTest::newRow("name case ignored") << u"UserName"_s << u"x"_s << u"username"_s << u"x"_s;
    // The _s literal keeps the embedded zero, yet the stored value reads back cut off at it.
    QTest::newRow("text ends at a zero") << u"z"_s << u"ab\0cd"_s << u"z"_s << u"ab"_s;
    // This row and the three after it hold text that looks like INI syntax, a QSettings list or a
    // QSettings variant encoding; each must read back unchanged rather than be reinterpreted.
    QTest::newRow("INI syntax in data") << u"ini"_s << u"[General]\nk=v;#x"_s << u"ini"_s << u"[General]\nk=v;#x"_s;
    QTest::newRow("list-like data") << u"list"_s << u"a,b,c"_s << u"list"_s << u"a,b,c"_s;
    QTest::newRow("variant-like data") << u"at"_s << u"@Variant(\\0\\0\\0\\x7f)"_s << u"at"_s << u"@Variant(\\0\\0\\0\\x7f)"_s;
    QTest::newRow("quotes and percent") << u"q"_s << u"\"%41'"_s << u"q"_s << u"\"%41'"_s;
    QTest::newRow("non-latin") << u"名字"_s << u"客服 一号"_s << u"名字"_s << u"客服一号"_s;
    // Characters with meaning in INI keys are still accepted in a name and round-trip.
    QTest::newRow("odd name characters") << u"a=b;[c]#%"_s << u"1"_s << u"a=b;[c]#%"_s << u"1"_s;
    QTest::newRow("empty data") << u"e"_s << QString() << u"e"_s << QString();
    // Reading a name that was never written gives an empty string, the same as empty data.
    QTest::newRow("unwritten name") << u"a"_s << u"1"_s << u"b"_s << QString();
}

void TestProgramStore::writtenValuesReadBack()
{
    QFETCH(QString, name);
    QFETCH(QString, data);
    QFETCH(QString, readName);
    QFETCH(QString, expected);

    QVERIFY(m_store->wreg(name, data).ok());
    QCOMPARE(m_store->rreg(readName), expected);
    // A second store over the same file sees the value: nothing is cached.
    const ProgramStore again(m_store->location(), QSettings::IniFormat);
    QCOMPARE(again.rreg(readName), expected);
}

void TestProgramStore::namesThatLeaveTheKeyAreRefused_data()
{
    QTest::addColumn<QString>("name");

    // Every row here is refused: empty, either kind of path separator, a parent reference, an
    // embedded zero, a line break, or one character past MaxNameLength.
    QTest::newRow("empty") << QString();
    QTest::newRow("slash") << u"QD/SysQD_Str"_s;
    QTest::newRow("leading slash") << u"/General/x"_s;
    QTest::newRow("backslash") << u"QD\\SysQD_Str"_s;
    QTest::newRow("parent") << u"..\\Run"_s;
    QTest::newRow("zero") << u"a\0b"_s;
    QTest::newRow("line break") << u"a\nb"_s;
    QTest::newRow("too long") << QString(ProgramStore::MaxNameLength + 1, u'n');
}

void TestProgramStore::namesThatLeaveTheKeyAreRefused()
{
    QFETCH(QString, name);

    // Writing a kept value first means the file exists, so the before snapshot is real content and
    // any stray write would show as a difference.
    QVERIFY(m_store->wreg(u"kept"_s, u"1"_s).ok());
    const QByteArray before = fileBytes();
    QVERIFY(!m_store->wreg(name, u"x"_s).ok());
    QCOMPARE(m_store->rreg(name), QString());
    QCOMPARE(fileBytes(), before);
}

void TestProgramStore::valuesThatAreNotTextReadEmpty_data()
{
    QTest::addColumn<QVariant>("stored");

    // Values QSettings stores as something other than a single string.
    QTest::newRow("list") << QVariant(QStringList{u"a"_s, u"b"_s});
    QTest::newRow("size") << QVariant(QSize(1, 2));
    QTest::newRow("bytes") << QVariant(QByteArray("abc"));
}

// Values others put under the key (in the registry: numbers, binary data)
// are not text and read as empty.
void TestProgramStore::valuesThatAreNotTextReadEmpty()
{
    QFETCH(QVariant, stored);
    {
        QSettings settings(m_store->location(), QSettings::IniFormat);
        settings.setValue(u"other"_s, stored);
    }
    QCOMPARE(m_store->rreg(u"other"_s), QString());
}

void TestProgramStore::oversizedDataIsRefused()
{
    // Exactly MaxDataLength characters is accepted; one more is refused and leaves the earlier
    // value in place.
    QVERIFY(m_store->wreg(u"big"_s, QString(ProgramStore::MaxDataLength, u'x')).ok());
    QVERIFY(!m_store->wreg(u"big"_s, QString(ProgramStore::MaxDataLength + 1, u'y')).ok());
    QCOMPARE(m_store->rreg(u"big"_s), QString(ProgramStore::MaxDataLength, u'x'));
}

void TestProgramStore::removeValueOfSubkey()
{
    {
        // Keys are written in lower case, so removeValue must match the subkey and name without
        // regard to case.
        QSettings settings(m_store->location(), QSettings::IniFormat);
        settings.setValue(u"qd/sysqd_str"_s, u"history"_s);
        settings.setValue(u"qd/other"_s, u"kept"_s);
    }
    // Only the named value under the subkey is removed; its neighbour qd/other stays.
    QVERIFY(m_store->removeValue(u"QD"_s, u"SysQD_Str"_s).ok());
    const QSettings settings(m_store->location(), QSettings::IniFormat);
    QVERIFY(!settings.contains(u"qd/sysqd_str"_s));
    QCOMPARE(settings.value(u"qd/other"_s).toString(), u"kept"_s);
    // A subkey that climbs out with .. is refused.
    QVERIFY(!m_store->removeValue(u"QD/../x"_s, u"a"_s).ok());
}

QTEST_GUILESS_MAIN(TestProgramStore)
#include "tst_programstore.moc"
