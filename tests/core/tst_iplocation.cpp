/*
 * Tests the IP-location lookup over databases in the QQWry layout: CIP parses a dotted address and
 * asks a QQWryDatabase, which reads the file and hands out a QQWryReader that searches the index
 * and follows redirections to the region and network texts. DatabaseWriter and sampleDatabase
 * build small databases in memory. init writes one to a temporary file before each test, and the
 * tests read it back through CIP or give the bytes straight to QQWryReader. Other tests cover
 * address parsing, broken headers and records, files that are cut short or overwritten, when a
 * changed file is read again, and a real database when one is present.
 */
#include "core/iplocation/cip.h"
#include "core/iplocation/qqwrydatabase.h"
#include "core/iplocation/qqwryreader.h"
#include "core/text/textcodec.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

using namespace Qt::StringLiterals;
using quindo::core::AnsiCodec;
using quindo::core::CIP;
using quindo::core::IpMatch;
using quindo::core::QQWryDatabase;
using quindo::core::QQWryReader;

// Lets IpMatch serve as a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(IpMatch)

namespace {

constexpr quint32 ip(quint32 a, quint32 b, quint32 c, quint32 d)
{
    // Packs four octets with the first one highest, e.g. ip(200, 1, 2, 127) = 0xC801027F; a part
    // of 256 or more would run into the octet above it.
    return a << 24 | b << 16 | c << 8 | d;
}

QByteArray number(quint32 value)
{
    // The layout stores numbers low byte first, e.g. 0x01020304 becomes 04 03 02 01; used for
    // header offsets, range ends and index starts.
    QByteArray bytes(4, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

// A mode byte and a three-byte offset.
QByteArray redirect(char mode, quint32 offset)
{
    // left(3) keeps the low three bytes of the little-endian form, so offsets must stay below
    // 2^24, e.g. 0xFFFFF0 gives F0 FF FF after the mode byte.
    return QByteArray(1, mode) + number(offset).left(3);
}

// A zero-ended GBK string.
QByteArray text(const QString &value)
{
    // The trailing zero ends the string as the reader expects; AnsiCodec supplies the bytes.
    return AnsiCodec().encode(value) + '\0';
}

// Builds small databases in the QQWry layout. Records and strings go
// after the header in the order added, the index at the end; or, when
// room for it is asked for, right after the header, so that a file cut
// short loses records instead of its index.
class DatabaseWriter
{
public:
    // Starts with an 8-byte zero header plus 7 zero bytes per reserved index record, so the first
    // add returns offset 8 + 7 * indexRoomFirst.
    explicit DatabaseWriter(int indexRoomFirst = 0)
        : m_bytes(8 + indexRoomFirst * 7, '\0')
        , m_indexRoomFirst(indexRoomFirst)
    { }

    // Returns the position the bytes will have in the finished file, because the header and any
    // reserved room already sit in front of them.
    quint32 add(const QByteArray &bytes)
    {
        const auto offset = quint32(m_bytes.size());
        m_bytes += bytes;
        return offset;
    }

    // One 7-byte index record: a 4-byte start address and the low 3 bytes of the record offset.
    void addRange(quint32 start, quint32 record) { m_index += number(start) + number(record).left(3); }

    // The header gets the offset of the first index record and then of the last one, e.g. eight
    // records placed at offset F give F and F + 49; with no records both offsets are equal.
    QByteArray bytes() const
    {
        QByteArray out = m_bytes;
        const qsizetype records = m_index.size() / 7;
        quint32 first = 8;
        if (m_indexRoomFirst > 0) {
            // Writes the index over the reserved room at offset 8; sampleDatabase(SampleRanges)
            // reserves exactly enough room for its eight ranges.
            out.replace(8, m_index.size(), m_index);
        } else {
            // Without reserved room the index follows the last record, which puts it at the end of
            // the file.
            first = quint32(out.size());
            out += m_index;
        }
        qToLittleEndian(first, out.data());
        qToLittleEndian(quint32(first + 7 * std::max<qsizetype>(records - 1, 0)), out.data() + 4);
        return out;
    }

private:
    // Header, reserved room and records, in the order they were added.
    QByteArray m_bytes;
    // Index records, kept apart until bytes() places them.
    QByteArray m_index;
    // Number of 7-byte index records reserved after the header; 0 puts the index at the end.
    int m_indexRoomFirst;
};

// One range of every kind the layout has, with a gap, a /24 split in the
// upper half of the address space and the topmost range.
QByteArray sampleDatabase(int indexRoomFirst = 0)
{
    // Each record is added before any record that redirects to it, so the offsets it needs are
    // known.
    DatabaseWriter w(indexRoomFirst);
    // Plain record: end address, then the country and network texts in place.
    const quint32 plain = w.add(number(ip(1, 0, 0, 255)) + text(u"中国"_s) + text(u"电信"_s));
    const quint32 america = w.add(text(u"美国"_s));
    // Mode 2 takes the country from the shared 美国 text; the network follows in place, after the
    // 4-byte redirection.
    const quint32 regionOnly = w.add(number(ip(1, 0, 3, 255)) + redirect(2, america) + text(u"谷歌公司"_s));
    const quint32 pair = w.add(text(u"日本"_s) + text(u"东京"_s));
    // Mode 1 takes both texts from pair, so nothing follows the redirection.
    const quint32 both = w.add(number(ip(1, 0, 4, 255)) + redirect(1, pair));
    // A place holding a mode 2 redirection and a network text, so the mode 1 record after it makes
    // the reader follow two redirections.
    const quint32 sharedRegion = w.add(redirect(2, america) + text(u"联通"_s));
    const quint32 bothToRegion = w.add(number(ip(1, 0, 5, 255)) + redirect(1, sharedRegion));
    const quint32 marker = w.add(text(u" CZ88.NET"_s));
    // The country has blanks around it and the network points at the marker text; lookup expects
    // the trimmed country and 未知 as the network.
    const quint32 unknown = w.add(number(ip(1, 0, 6, 255)) + text(u" 本机地址 "_s) + redirect(2, marker));
    const quint32 lowHalf = w.add(number(ip(200, 1, 2, 127)) + text(u"香港"_s) + text(u"HKT"_s));
    // The U+3000 blanks around the network text are expected to be trimmed to CTM.
    const quint32 highHalf = w.add(number(ip(200, 1, 2, 255)) + text(u"澳门"_s) + text(u"\u3000CTM\u3000"_s));
    const quint32 top = w.add(number(ip(255, 255, 255, 255)) + text(u"保留"_s) + text(u"数据版本"_s));
    // Index starts are added in ascending order; noRecords shows that an index out of order reads
    // as having no records.
    w.addRange(ip(1, 0, 0, 0), plain);
    w.addRange(ip(1, 0, 2, 0), regionOnly);
    w.addRange(ip(1, 0, 4, 0), both);
    w.addRange(ip(1, 0, 5, 0), bothToRegion);
    w.addRange(ip(1, 0, 6, 0), unknown);
    w.addRange(ip(200, 1, 2, 0), lowHalf);
    w.addRange(ip(200, 1, 2, 128), highHalf);
    w.addRange(ip(255, 255, 255, 0), top);
    return w.bytes();
}
// Equals the number of addRange calls in sampleDatabase; headerOffsets and cutAnywhere rely on it.
constexpr int SampleRanges = 8;

const quint32 SampleAddresses[] = {
    0,
    ip(1, 0, 0, 9),
    ip(1, 0, 1, 9),
    ip(1, 0, 2, 9),
    ip(1, 0, 4, 9),
    ip(1, 0, 5, 9),
    ip(1, 0, 6, 9),
    ip(9, 9, 9, 9),
    ip(200, 1, 2, 130),
    ip(255, 255, 255, 255),
};

bool writeFile(const QString &path, const QByteArray &bytes, const QDateTime &modified = {})
{
    QFile file(path);
    // Fails on a failed open, a short write or a failed flush; flushing before the time is set
    // means no buffered write follows it.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() || !file.flush())
        return false;
    // The time is set only when one is given, so the change tests can choose the modification time
    // the database sees.
    return !modified.isValid() || file.setFileTime(modified, QFileDevice::FileModificationTime);
}

// The real database: named by QUINDO_QDP, or beside the built client.
QString realDatabasePath()
{
    // A non-empty QUINDO_QDP wins; otherwise the path is taken relative to the directory of the
    // test program.
    const QString named = qEnvironmentVariable("QUINDO_QDP");
    if (!named.isEmpty())
        return named;
    return QDir(QCoreApplication::applicationDirPath()).filePath(u"../../app/qdp.dat"_s);
}

} // namespace

class TestIpLocation : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void lookup_data();
    void lookup();
    void answer_data();
    void answer();
    void iptoint_data();
    void iptoint();
    void intToIP_data();
    void intToIP();
    void isIp_data();
    void isIp();

    void headerOffsets();
    void noRecords_data();
    void noRecords();
    void singleRange();
    void indexForms_data();
    void indexForms();
    void manyTexts();
    void decodesEveryPair();

    void missingDatabase();
    void brokenRecords_data();
    void brokenRecords();
    void cutAnywhere();
    void overwriteAnyByte();
    void readsOnceAndAgainWhenChanged();
    void trustsTheFileForAWhile();

    void realDatabase_data();
    void realDatabase();

private:
    // Removed with all its files when the test object is destroyed.
    QTemporaryDir m_dir;
    // Path of the database file, written fresh before each test.
    QString m_path;
};

void TestIpLocation::init()
{
    // A failed QVERIFY in init fails the test that was about to run.
    QVERIFY(m_dir.isValid());
    m_path = m_dir.filePath(u"qdp.dat"_s);
    // Each test starts from the full sample, so a test that overwrites m_path leaves the tests
    // after it unaffected.
    QVERIFY(writeFile(m_path, sampleDatabase()));
}

void TestIpLocation::lookup_data()
{
    // The expected country and network are also given for Outside rows, because CIP keeps the
    // texts of the range the search stopped at.
    QTest::addColumn<QString>("address");
    QTest::addColumn<IpMatch>("match");
    QTest::addColumn<QString>("country");
    QTest::addColumn<QString>("local");

    QTest::newRow("plain record") << u"1.0.0.7"_s << IpMatch::Inside << u"中国"_s << u"电信"_s;
    QTest::newRow("range start") << u"1.0.0.0"_s << IpMatch::Inside << u"中国"_s << u"电信"_s;
    QTest::newRow("range end") << u"1.0.0.255"_s << IpMatch::Inside << u"中国"_s << u"电信"_s;
    // The address is below every start, yet the texts still come from the first range.
    QTest::newRow("before the first range") << u"0.0.0.1"_s << IpMatch::Outside << u"中国"_s << u"电信"_s;
    QTest::newRow("gap keeps the range found") << u"1.0.1.7"_s << IpMatch::Outside << u"中国"_s << u"电信"_s;
    QTest::newRow("mode 2") << u"1.0.3.1"_s << IpMatch::Inside << u"美国"_s << u"谷歌公司"_s;
    QTest::newRow("mode 1 to plain") << u"1.0.4.1"_s << IpMatch::Inside << u"日本"_s << u"东京"_s;
    QTest::newRow("mode 1 to mode 2") << u"1.0.5.1"_s << IpMatch::Inside << u"美国"_s << u"联通"_s;
    QTest::newRow("marker and blanks") << u"1.0.6.1"_s << IpMatch::Inside << u"本机地址"_s << u"未知"_s;
    QTest::newRow("after a range") << u"1.0.7.0"_s << IpMatch::Outside << u"本机地址"_s << u"未知"_s;
    // Single precision holds these addresses only to the nearest 256.
    QTest::newRow("upper half, low /25") << u"200.1.2.127"_s << IpMatch::Inside << u"香港"_s << u"HKT"_s;
    QTest::newRow("upper half, high /25") << u"200.1.2.130"_s << IpMatch::Inside << u"澳门"_s << u"CTM"_s;
    QTest::newRow("top range") << u"255.255.255.7"_s << IpMatch::Inside << u"保留"_s << u"数据版本"_s;
    QTest::newRow("highest address") << u"255.255.255.255"_s << IpMatch::Inside << u"保留"_s << u"数据版本"_s;
    QTest::newRow("below the top range") << u"255.255.254.255"_s << IpMatch::Outside << u"澳门"_s << u"CTM"_s;
}

void TestIpLocation::lookup()
{
    QFETCH(QString, address);
    QFETCH(IpMatch, match);
    QFETCH(QString, country);
    QFETCH(QString, local);

    QQWryDatabase database(m_path);
    CIP cip(database);
    // The status carries either an error or the IpMatch; Country and LocalStr are read from cip
    // after the call.
    const auto status = cip.QQWry(address);
    // The message reads error() only when the status is not ok.
    QVERIFY2(status.ok(), qPrintable(status.ok() ? QString() : status.error().message));
    QCOMPARE(*status, match);
    QCOMPARE(cip.Country(), country);
    QCOMPARE(cip.LocalStr(), local);
}

// What the page receives; a failed lookup gives it the empty text.
void TestIpLocation::answer_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("answer");

    QTest::newRow("country then local") << u"1.0.3.1"_s << true << u"美国谷歌公司"_s;
    QTest::newRow("three parts") << u"1.0.3"_s << false << QString();
    QTest::newRow("nothing") << QString() << false << QString();
    QTest::newRow("no dots") << u"localhost"_s << false << QString();
    QTest::newRow("part beyond 16 bits") << u"1.0.40000.1"_s << false << QString();
    QTest::newRow("part over 255 is 255") << u"1.0.300.1"_s << true << u"本机地址未知"_s;
    QTest::newRow("letters count as 0") << u"1.0.x.1"_s << true << u"中国电信"_s;
    QTest::newRow("blanks around parts") << u" 1. 0 .3 .1 "_s << true << u"美国谷歌公司"_s;
    QTest::newRow("negative part") << u"1.0.-3.1"_s << true << u"美国谷歌公司"_s;
    QTest::newRow("fifth part ignored") << u"1.0.3.1.99"_s << true << u"美国谷歌公司"_s;
}

void TestIpLocation::answer()
{
    QFETCH(QString, address);
    QFETCH(bool, found);
    QFETCH(QString, answer);

    QQWryDatabase database(m_path);
    CIP cip(database);
    const auto text = cip.areaText(address);
    QCOMPARE(text.ok(), found);
    if (found)
        QCOMPARE(*text, answer);
    else
        QCOMPARE(QString(cip.Country() + cip.LocalStr()), answer);
}

void TestIpLocation::iptoint_data()
{
    QTest::addColumn<QString>("address");
    // Rows show the parse rules: a part over 255 becomes 255, a part above 32767 fails, a sign is
    // dropped, a part holding any letter or inner blank reads as 0, and blanks around a part are
    // ignored.
    QTest::addColumn<qint64>("number"); // -1: fails

    QTest::newRow("plain") << u"1.2.3.4"_s << qint64(0x01020304);
    QTest::newRow("highest") << u"255.255.255.255"_s << qint64(0xFFFFFFFF);
    QTest::newRow("over 255") << u"300.1.1.1"_s << qint64(0xFF010101);
    // 32767 still parses and then becomes 255, giving 0x010101FF; one more fails.
    QTest::newRow("largest 16-bit part") << u"1.1.1.32767"_s << qint64(0x010101FF);
    QTest::newRow("beyond 16 bits") << u"1.1.1.32768"_s << qint64(-1);
    QTest::newRow("negative") << u"-1.2.-3.4"_s << qint64(0x01020304);
    QTest::newRow("plus sign") << u"+1.2.3.4"_s << qint64(0x01020304);
    // 3b reads as 0 as a whole, not as its leading 3.
    QTest::newRow("letters") << u"a.2.3b.4"_s << qint64(0x00020004);
    QTest::newRow("empty parts") << u"..."_s << qint64(0);
    QTest::newRow("blanks") << u" 1 .2. 3.4 "_s << qint64(0x01020304);
    QTest::newRow("blank inside a part") << u"1 0.2.3.4"_s << qint64(0x00020304);
    QTest::newRow("three parts") << u"1.2.3"_s << qint64(-1);
    QTest::newRow("nothing") << QString() << qint64(-1);
}

void TestIpLocation::iptoint()
{
    QFETCH(QString, address);
    QFETCH(qint64, number);
    const auto value = CIP::Iptoint(address);
    // The value is missing exactly in the rows marked -1.
    QCOMPARE(value.has_value(), number >= 0);
    if (value)
        QCOMPARE(qint64(*value), number);
}

void TestIpLocation::intToIP_data()
{
    QTest::addColumn<quint32>("number");
    QTest::addColumn<QString>("address");

    QTest::newRow("zero") << quint32(0) << u"0.0.0.0"_s;
    QTest::newRow("loopback") << ip(127, 0, 0, 1) << u"127.0.0.1"_s;
    QTest::newRow("highest") << quint32(0xFFFFFFFF) << u"255.255.255.255"_s;
}

void TestIpLocation::intToIP()
{
    QFETCH(quint32, number);
    QFETCH(QString, address);
    QCOMPARE(CIP::IntToIP(number), address);
    // Checks the round trip in both directions: number to text and back.
    QCOMPARE(CIP::Iptoint(address), number);
}

void TestIpLocation::isIp_data()
{
    // Unlike Iptoint, IsIp rejects parts over 255, signs, letters, empty parts and any count of
    // parts other than four.
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("valid");

    QTest::newRow("plain") << u"192.168.1.1"_s << true;
    QTest::newRow("bounds") << u"0.0.0.255"_s << true;
    QTest::newRow("over 255") << u"1.2.3.256"_s << false;
    QTest::newRow("negative") << u"1.2.3.-1"_s << false;
    QTest::newRow("three parts") << u"1.2.3"_s << false;
    QTest::newRow("five parts") << u"1.2.3.4.5"_s << false;
    QTest::newRow("letters") << u"1.2.c.4"_s << false;
    QTest::newRow("empty part") << u"1..3.4"_s << false;
    QTest::newRow("nothing") << QString() << false;
}

void TestIpLocation::isIp()
{
    QFETCH(QString, address);
    QFETCH(bool, valid);
    QCOMPARE(CIP::IsIp(address), valid);
}

// The header's second offset names the last index record, which counts.
void TestIpLocation::headerOffsets()
{
    QQWryDatabase database(m_path);
    CIP cip(database);
    // The lookup reads the file, which fills the header values compared below.
    QVERIFY(cip.QQWry(u"1.0.4.1"_s).ok());
    const QByteArray bytes = sampleDatabase();
    QCOMPARE(cip.QQWryFile(), m_path);
    QCOMPARE(cip.FirstStartIP(), qFromLittleEndian<quint32>(bytes.constData()));
    QCOMPARE(cip.LastStartIP(), qFromLittleEndian<quint32>(bytes.constData() + 4));
    // Counted from the header, (last - first) / 7 + 1 gives 8.
    QCOMPARE(cip.RecordCount(), quint32(SampleRanges));
    QCOMPARE(cip.Offset(), cip.FirstStartIP() + 2 * 7);
}

void TestIpLocation::noRecords_data()
{
    // Each row is a file whose index cannot be used; every one must read as NoRecords and never as
    // an error.
    QTest::addColumn<QByteArray>("bytes");

    const QByteArray sample = sampleDatabase();
    QTest::newRow("empty file") << QByteArray();
    // Three bytes, shorter than the first header offset.
    QTest::newRow("half a header") << number(8).left(3);
    // Dropping the last byte leaves the last index record incomplete.
    QTest::newRow("index past the end") << sample.left(sample.size() - 1);
    // Both offsets point at offset 8, the end of the file, where no index record fits.
    QTest::newRow("header only") << number(8) + number(8);
    QTest::newRow("index inside the header") << number(0) + number(0) + sample.mid(8);
    // The last index record's offset, 8, lies below the first one's, 15.
    QTest::newRow("last before first") << number(15) + number(8) + sample.mid(8);
    // An offset this high plus the records in front of it cannot lie inside the file.
    QTest::newRow("offsets past 4 GiB") << number(0xFFFFFFF0) + number(0xFFFFFFFF) + sample.mid(8);
    DatabaseWriter unordered;
    unordered.addRange(ip(2, 0, 0, 0), unordered.add(number(ip(2, 0, 0, 255)) + text(u"乙"_s) + text(u"二"_s)));
    unordered.addRange(ip(1, 0, 0, 0), unordered.add(number(ip(1, 0, 0, 255)) + text(u"甲"_s) + text(u"一"_s)));
    QTest::newRow("index out of address order") << unordered.bytes();
}

void TestIpLocation::noRecords()
{
    QFETCH(QByteArray, bytes);
    QVERIFY(writeFile(m_path, bytes));

    QQWryDatabase database(m_path);
    CIP cip(database);
    const auto status = cip.QQWry(u"1.0.0.7"_s);
    // An unusable index is not an error: the status is ok and holds NoRecords.
    QVERIFY(status.ok());
    QCOMPARE(*status, IpMatch::NoRecords);
    // The country falls back to 未知 and the network to empty text.
    QCOMPARE(cip.Country(), u"未知"_s);
    QCOMPARE(cip.LocalStr(), QString());
    QCOMPARE(cip.RecordCount(), 0U);
}

void TestIpLocation::singleRange()
{
    DatabaseWriter w;
    w.addRange(ip(10, 0, 0, 0), w.add(number(ip(10, 255, 255, 255)) + text(u"局域网"_s) + text(u"内部"_s)));
    // A single range makes the header's first and last offsets equal, which still counts as one
    // record.
    const QQWryReader reader(w.bytes(), QQWryDatabase::defaultUnknownMarker());
    QCOMPARE(reader.recordCount(), 1U);
    const auto inside = reader.find(ip(10, 1, 2, 3));
    QVERIFY(inside.ok());
    QCOMPARE(inside->match, IpMatch::Inside);
    QCOMPARE(QString(inside->country + inside->local), u"局域网内部"_s);
    QCOMPARE(reader.find(ip(11, 0, 0, 0))->match, IpMatch::Outside);
}

// Ranges as the reader keeps them: a start's low half per range, and an
// end only where it is not the next start less one.
void TestIpLocation::indexForms_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<quint32>("address");
    QTest::addColumn<IpMatch>("match");
    QTest::addColumn<QString>("texts");

    // Each range gets its own record, with the region given and 网 as the network.
    const auto range = [](DatabaseWriter &w, quint32 start, quint32 end, const QString &region) {
        w.addRange(start, w.add(number(end) + text(region) + text(u"网"_s)));
    };
    {
        DatabaseWriter w;
        range(w, 0, ip(9, 255, 255, 255), u"甲"_s);
        range(w, ip(10, 0, 0, 0), 0xFFFFFFFF, u"乙"_s);
        QTest::newRow("range over many blocks") << w.bytes() << ip(5, 6, 7, 8) << IpMatch::Inside << u"甲网"_s;
        QTest::newRow("last range to the top") << w.bytes() << 0xFFFFFFFFU << IpMatch::Inside << u"乙网"_s;
    }
    {
        DatabaseWriter w;
        range(w, ip(1, 0, 0, 0), ip(1, 0, 0, 255), u"甲"_s);
        // A second range with the same start as the first one.
        range(w, ip(1, 0, 0, 0), ip(1, 0, 0, 255), u"乙"_s);
        range(w, ip(1, 0, 1, 0), ip(1, 0, 1, 9), u"丙"_s);
        // With equal starts the later index record answers.
        QTest::newRow("equal starts: the last") << w.bytes() << ip(1, 0, 0, 5) << IpMatch::Inside << u"乙网"_s;
        QTest::newRow("last range short of the top") << w.bytes() << ip(1, 0, 1, 10) << IpMatch::Outside
                                                     << u"丙网"_s;
    }
    {
        DatabaseWriter w;
        range(w, ip(1, 0, 0, 0), ip(1, 0, 9, 255), u"甲"_s);
        range(w, ip(1, 0, 5, 0), 0xFFFFFFFF, u"乙"_s);
        // An address inside both ranges is answered by the one with the later start.
        QTest::newRow("end past the next start") << w.bytes() << ip(1, 0, 6, 0) << IpMatch::Inside << u"乙网"_s;
    }
}

void TestIpLocation::indexForms()
{
    QFETCH(QByteArray, bytes);
    QFETCH(quint32, address);
    QFETCH(IpMatch, match);
    QFETCH(QString, texts);

    const QQWryReader reader(bytes, QQWryDatabase::defaultUnknownMarker());
    const auto found = reader.find(address);
    QVERIFY(found.ok());
    QCOMPARE(found->match, match);
    QCOMPARE(QString(found->country + found->local), texts);
}

// More distinct texts than two numbers of 16 bits hold: each range its own
// region and network.
void TestIpLocation::manyTexts()
{
    // 70000 is more than 65535, so neither the count of ranges nor the count of texts fits in 16
    // bits.
    constexpr quint32 Ranges = 70000;
    DatabaseWriter w;
    for (quint32 i = 0; i < Ranges; ++i) {
        const QByteArray n = QByteArray::number(i);
        // Range i runs from i << 8 to i << 8 | 0x7F, so the upper half of each /24 is a gap; its
        // texts are r and n followed by i.
        w.addRange(i << 8, w.add(number(i << 8 | 0x7F) + "r" + n + '\0' + "n" + n + '\0'));
    }
    // An empty marker means no network text is read as the unknown marker.
    const QQWryReader reader(w.bytes(), QByteArray());
    QCOMPARE(reader.recordCount(), Ranges);
    // 65535 and 65536 sit on both sides of the 16-bit limit; Ranges - 1 is the last range.
    for (quint32 i : { 0U, 1U, 65535U, 65536U, Ranges - 1 }) {
        const auto inside = reader.find(i << 8 | 0x10);
        QVERIFY(inside.ok());
        QCOMPARE(inside->match, IpMatch::Inside);
        QCOMPARE(inside->country, u"r%1"_s.arg(i));
        QCOMPARE(inside->local, u"n%1"_s.arg(i));
        // The .128 address lies in the gap after range i.
        QCOMPARE(reader.find(i << 8 | 0x80)->match, IpMatch::Outside);
    }
}

// Every double-byte pair, valid or not, reads as the codec reads it.
void TestIpLocation::decodesEveryPair()
{
    QByteArray pairs;
    // 128 lead bytes times 255 trail bytes give 32640 pairs; the trail byte never reaches 0, so no
    // pair ends the string early.
    for (int lead = 0x80; lead <= 0xFF; ++lead) {
        for (int trail = 0x01; trail <= 0xFF; ++trail)
            pairs.append(char(lead)).append(char(trail)).append(' ');
    }
    DatabaseWriter w;
    w.addRange(0, w.add(number(0xFFFFFFFF) + 'x' + pairs + '\0' + text(u"一"_s)));
    const QQWryReader reader(w.bytes(), QByteArray());
    const auto found = reader.find(ip(1, 2, 3, 4));
    QVERIFY(found.ok());
    // The reader's result must equal the codec's decoding of the same bytes, trimmed, since the
    // text ends with a blank.
    QCOMPARE(found->country, AnsiCodec().decode(QByteArray("x" + pairs)).trimmed());
    QCOMPARE(found->local, u"一"_s);

    // The fast path alone: valid text only.
    const QString valid = u"中华人民共和国 ＡＢＣ abc 〇丂"_s;
    DatabaseWriter plain;
    plain.addRange(0, plain.add(number(0xFFFFFFFF) + text(valid) + text(u"x"_s)));
    // Address 0 is the start of the only range.
    QCOMPARE(QQWryReader(plain.bytes(), QByteArray()).find(0)->country, valid);
}

void TestIpLocation::missingDatabase()
{
    QQWryDatabase database(m_dir.filePath(u"none.dat"_s));
    CIP cip(database);
    const auto status = cip.QQWry(u"1.0.0.7"_s);
    // A missing file is an error with the code missing, unlike a broken file, which gives
    // NoRecords.
    QVERIFY(!status.ok());
    QCOMPARE(status.error().code, u"missing"_s);
    QCOMPARE(cip.Country(), QString());
    QVERIFY(!cip.areaText(u"1.0.0.7"_s).ok());
}

// Offsets that lead outside the file, into the header or round in a loop:
// what can be read is read, the rest is empty.
void TestIpLocation::brokenRecords_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("country");
    QTest::addColumn<QString>("local");

    const quint32 end = 0xFFFFFFFF;
    {
        DatabaseWriter w;
        w.add(text(u"填充"_s));
        // The record offset 0xFFFFFF lies past the end of the file; the lookup fails.
        w.addRange(0, 0xFFFFFF);
        QTest::newRow("record outside the file") << w.bytes() << false << QString() << QString();
    }
    {
        DatabaseWriter w;
        w.add(number(end) + text(u"中国"_s));
        w.addRange(0, 8);
        QByteArray bytes = w.bytes();
        // Points at the index's last three bytes, too few for a record head.
        const auto nearEnd = quint32(bytes.size() - 3);
        // Replaces the index record's own 3-byte offset.
        bytes.replace(bytes.size() - 3, 3, number(nearEnd).left(3));
        QTest::newRow("record cut by the end") << bytes << false << QString() << QString();
    }
    {
        DatabaseWriter w;
        w.addRange(0, w.add(number(end) + redirect(1, 0xFFFFF0)));
        // A mode 1 target outside the file leaves both texts empty, but the lookup still succeeds.
        QTest::newRow("mode 1 outside the file") << w.bytes() << true << QString() << QString();
    }
    {
        DatabaseWriter w;
        w.addRange(0, w.add(number(end) + redirect(2, 0xFFFFF0) + text(u"电信"_s)));
        // The region cannot be read, but the network that follows in place still can.
        QTest::newRow("mode 2 outside the file") << w.bytes() << true << QString() << u"电信"_s;
    }
    {
        DatabaseWriter w;
        w.addRange(0, w.add(number(end) + redirect(2, 9) + text(u"电信"_s)));
        // Offset 9 lies inside the 8-byte header, so the region reads as empty.
        QTest::newRow("region in the header") << w.bytes() << true << QString() << u"电信"_s;
    }
    {
        DatabaseWriter w;
        const quint32 record = w.add(number(end));
        // The redirection starts at record + 4, right after the end address, and points at itself.
        w.add(redirect(1, record + 4));
        w.addRange(0, record);
        QTest::newRow("mode 1 to itself") << w.bytes() << true << QString() << QString();
    }
    {
        DatabaseWriter w;
        const quint32 record = w.add(number(end));
        // A mode 2 redirection to itself: the region is empty and the network after it is still
        // read.
        w.add(redirect(2, record + 4) + text(u"电信"_s));
        w.addRange(0, record);
        QTest::newRow("mode 2 to itself") << w.bytes() << true << QString() << u"电信"_s;
    }
    {
        // Record → second → first → second → …
        DatabaseWriter w;
        const quint32 record = 8;
        // The record holds a 4-byte end and a 4-byte redirection, so first is 8 bytes on.
        const quint32 first = record + 8;
        // After the 4-byte redirection, 甲 takes two bytes and its zero one more, which gives the
        // 3.
        const quint32 second = first + 4 + 3;
        QCOMPARE(w.add(number(end) + redirect(1, second)), record);
        QCOMPARE(w.add(redirect(2, second) + text(u"甲"_s)), first);
        QCOMPARE(w.add(redirect(1, first)), second);
        w.addRange(0, record);
        QTest::newRow("two redirections in a ring") << w.bytes() << true << QString() << u"甲"_s;
    }
    {
        DatabaseWriter w;
        const quint32 record = w.add(number(end) + text(u"中国"_s));
        // The end address and 中国 with its zero take 9 bytes, so the network text sits at record +
        // 9 and redirects there again.
        QCOMPARE(w.add(redirect(2, record + 9)), record + 9);
        w.addRange(0, record);
        QTest::newRow("network redirection to itself") << w.bytes() << true << u"中国"_s << QString();
    }
    {
        // With the index reserved first, the record is the last thing in the file, so its network
        // text ends at the end of the file instead of at a zero.
        DatabaseWriter w(1);
        w.addRange(0, w.add(number(end) + text(u"中国"_s) + AnsiCodec().encode(u"电信"_s)));
        QTest::newRow("no zero at the end") << w.bytes() << true << u"中国"_s << u"电信"_s;
    }
    {
        DatabaseWriter w(1);
        w.addRange(0, w.add(number(end) + text(u"中国"_s) + AnsiCodec().encode(u"电"_s) + '\xD0'));
        // A lone lead byte at the end of the file decodes to U+FFFD.
        QTest::newRow("lead byte at the end") << w.bytes() << true << u"中国"_s << u"电\uFFFD"_s;
    }
    {
        DatabaseWriter w;
        // The lead byte 0xD6 has only the zero after it, so it decodes to U+FFFD and the zero
        // still ends the country text.
        w.addRange(0, w.add(number(end) + AnsiCodec().encode(u"中"_s) + '\xD6' + '\0' + text(u"电信"_s)));
        QTest::newRow("lead byte before the zero") << w.bytes() << true << u"中\uFFFD"_s << u"电信"_s;
    }
}

void TestIpLocation::brokenRecords()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, found);
    QFETCH(QString, country);
    QFETCH(QString, local);

    QVERIFY(writeFile(m_path, bytes));
    QQWryDatabase database(m_path);
    CIP cip(database);
    const auto status = cip.QQWry(u"1.2.3.4"_s);
    // found tells whether the status is ok; the texts are checked in both cases.
    QCOMPARE(status.ok(), found);
    QCOMPARE(cip.Country(), country);
    QCOMPARE(cip.LocalStr(), local);
}

// A file cut at any length, with its index first so that the cut takes
// records: every lookup ends, and the whole file still answers.
void TestIpLocation::cutAnywhere()
{
    // Reserves room for all eight index records right after the header.
    const QByteArray whole = sampleDatabase(SampleRanges);
    int answered = 0;
    // Lengths run from 0 up to and including the whole file.
    for (qsizetype length = 0; length <= whole.size(); ++length) {
        const QQWryReader reader(whole.left(length), QQWryDatabase::defaultUnknownMarker());
        for (quint32 address : SampleAddresses)
            answered += reader.find(address).ok();
    }
    // Each lookup has to return for the loop to finish; the count only shows that some cut lengths
    // still answer.
    QVERIFY(answered > 0);
    const QQWryReader reader(whole, QQWryDatabase::defaultUnknownMarker());
    const auto found = reader.find(ip(1, 0, 5, 1));
    QVERIFY(found.ok());
    // The full file has to answer through two redirections.
    QCOMPARE(QString(found->country + found->local), u"美国联通"_s);
}

// Any one byte set to a zero, a mode byte or a lead byte.
void TestIpLocation::overwriteAnyByte()
{
    const QByteArray whole = sampleDatabase();
    // Zero ends a string, 1 and 2 are the redirection modes, and 0xFF is a lead byte.
    const char values[] = { '\0', '\1', '\2', '\xFF' };
    for (qsizetype at = 0; at < whole.size(); ++at) {
        for (char value : values) {
            QByteArray bytes = whole;
            bytes[at] = value;
            const QQWryReader reader(bytes, QQWryDatabase::defaultUnknownMarker());
            for (quint32 address : SampleAddresses) {
                const auto found = reader.find(address);
                if (found.ok())
                    QVERIFY(found->country.size() + found->local.size() <= whole.size());
            }
        }
    }
}

void TestIpLocation::readsOnceAndAgainWhenChanged()
{
    // A day in the past, so each rewrite can choose a time different from the one seen before.
    const QDateTime then = QDateTime::currentDateTimeUtc().addDays(-1);
    QVERIFY(writeFile(m_path, sampleDatabase(), then));
    // With a zero interval every reader() call looks at the file again.
    QQWryDatabase database(m_path, std::chrono::milliseconds(0));
    const auto first = database.reader();
    QVERIFY(first.ok());
    // While the file is unchanged, reader() gives back the same reader object.
    QCOMPARE(database.reader()->get(), first->get());

    auto answer = [&] {
        CIP cip(database);
        const auto text = cip.areaText(u"1.2.3.4"_s);
        return text.ok() ? *text : u"(failed)"_s;
    };
    DatabaseWriter w;
    w.addRange(0, w.add(number(0xFFFFFFFF) + text(u"甲"_s) + text(u"乙"_s)));
    // The time stays the same, but the size differs from the sample's, so the change is noticed.
    QVERIFY(writeFile(m_path, w.bytes(), then));
    QCOMPARE(answer(), u"甲乙"_s);

    // Same size, new time.
    QByteArray same = w.bytes();
    // 乙 and 丙 each take two bytes, so the size stays the same and only the new time shows the
    // change.
    same.replace(AnsiCodec().encode(u"乙"_s), AnsiCodec().encode(u"丙"_s));
    QVERIFY(writeFile(m_path, same, then.addSecs(60)));
    QCOMPARE(answer(), u"甲丙"_s);

    QVERIFY(QFile::remove(m_path));
    // Once the file is removed, the lookup fails instead of using the old contents.
    QCOMPARE(answer(), u"(failed)"_s);
    QVERIFY(writeFile(m_path, w.bytes(), then));
    // Writing the file back makes lookups answer again.
    QCOMPARE(answer(), u"甲乙"_s);
}

void TestIpLocation::trustsTheFileForAWhile()
{
    // A one-hour interval means the file is not looked at again within this test.
    QQWryDatabase database(m_path, std::chrono::hours(1));
    QCOMPARE(CIP(database).areaText(u"1.0.3.1"_s).value(), u"美国谷歌公司"_s);
    // An empty file with a time a day ahead would give NoRecords if it were read.
    QVERIFY(writeFile(m_path, QByteArray(), QDateTime::currentDateTimeUtc().addDays(1)));
    // The answer still comes from the contents read first.
    QCOMPARE(CIP(database).areaText(u"1.0.3.1"_s).value(), u"美国谷歌公司"_s);
}

void TestIpLocation::realDatabase_data()
{
    QTest::addColumn<QString>("address");
    // Text expected to appear somewhere in the country.
    QTest::addColumn<QString>("countryPart");

    QTest::newRow("public resolver, US") << u"8.8.8.8"_s << u"美国"_s;
    QTest::newRow("public resolver, Jiangsu") << u"114.114.114.114"_s << u"江苏"_s;
    QTest::newRow("public resolver, Zhejiang") << u"223.5.5.5"_s << u"浙江"_s;
    QTest::newRow("private network") << u"192.168.1.1"_s << u"局域网"_s;
    QTest::newRow("loopback") << u"127.0.0.1"_s << u"本机"_s;
}

void TestIpLocation::realDatabase()
{
    QFETCH(QString, address);
    QFETCH(QString, countryPart);

    const QString path = realDatabasePath();
    // Skips instead of failing, so the tests run without the real file.
    if (!QFile::exists(path))
        QSKIP("No IP database: run scripts/fetch-ipdb.sh <build>/app or set QUINDO_QDP");
    QQWryDatabase database(path);
    CIP cip(database);
    const auto status = cip.QQWry(address);
    QVERIFY(status.ok());
    QCOMPARE(*status, IpMatch::Inside);
    QVERIFY2(cip.Country().contains(countryPart), qPrintable(cip.Country()));
    QVERIFY(!cip.LocalStr().isEmpty());
    const QString answer = cip.Country() + cip.LocalStr();
    // Neither the marker text nor replacement characters may reach the answer.
    QVERIFY(!answer.contains(u"CZ88"_s));
    QVERIFY(!answer.contains(QChar::ReplacementCharacter));
    // Only a full database has this many ranges.
    QVERIFY(cip.RecordCount() > 100000);

    // The topmost range, the one a search that stops one record short misses.
    QCOMPARE(cip.QQWry(u"255.255.255.255"_s).value(), IpMatch::Inside);
    QVERIFY(!cip.Country().isEmpty());
}

// Provides main with a QCoreApplication and no GUI; realDatabasePath needs it for
// applicationDirPath.
QTEST_GUILESS_MAIN(TestIpLocation)
#include "tst_iplocation.moc"
