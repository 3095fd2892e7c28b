/*
 * Checks AnsiCodec and the two query-value helpers built on it. charCode gives a character's
 * code-page value as a signed 16-bit number, while encode and decode convert whole strings; one
 * test holds charCode and encode to the same bytes for every non-surrogate unit. Unmappable
 * characters become '?' and broken byte sequences become U+FFFD. EncodeQueryValue XORs each UTF-16
 * unit's code with a 16-bit key and writes hex, and DecodeQueryValue reverses it with the same key
 * and returns nullopt for malformed hex. A code page that cannot be loaded still gives a codec
 * that falls back the same way.
 */
#include "core/text/textcodec.h"

#include <QTest>

using namespace Qt::StringLiterals;
using quindo::core::AnsiCodec;

class TestTextCodec : public QObject
{
    Q_OBJECT

private slots:
    void charCode_data();
    void charCode();
    void charCodeAgreesWithEncode();
    void encode_data();
    void encode();
    void decode_data();
    void decode();
    void unknownCodePage();
    void encodeQueryValue_data();
    void encodeQueryValue();
    void queryValueRoundTrip_data();
    void queryValueRoundTrip();
    void decodeQueryValueRejects_data();
    void decodeQueryValueRejects();
};

void TestTextCodec::charCode_data()
{
    QTest::addColumn<QByteArray>("codePage");
    QTest::addColumn<QChar>("ch");
    QTest::addColumn<int>("code");

    QTest::newRow("ascii") << "GBK"_ba << QChar(u'a') << 0x61;
    QTest::newRow("nul") << "GBK"_ba << QChar(u'\0') << 0;
    // Double-byte codes come back as signed 16-bit values: 未 is CE B4, so the expected value is
    // qint16(0xCEB4) = -12620.
    QTest::newRow("double byte is negative") << "GBK"_ba << QChar(u'未') << int(qint16(0xCEB4));
    QTest::newRow("full-width space") << "GBK"_ba << QChar(u'\u3000') << int(qint16(0xA1A1));
    // The euro sign is the single byte 0x80 in this table, so a positive code up to 0xFF stands
    // for one byte.
    QTest::newRow("euro is one byte") << "GBK"_ba << QChar(u'\u20AC') << 0x80;
    QTest::newRow("thai not in GBK") << "GBK"_ba << QChar(u'\u0E01') << int('?');
    // Lone surrogates and the noncharacter U+FFFF give '?' rather than an error value.
    QTest::newRow("lone high surrogate") << "GBK"_ba << QChar(u'\xD83D') << int('?');
    QTest::newRow("lone low surrogate") << "GBK"_ba << QChar(u'\xDE00') << int('?');
    QTest::newRow("noncharacter") << "GBK"_ba << QChar(u'\xFFFF') << int('?');
    // ICU writes 0x1A for what windows-1252 cannot hold; that must not leak.
    QTest::newRow("1252 substitution byte") << "windows-1252"_ba << QChar(u'未') << int('?');
    // é is 0xE9 in windows-1252 and comes back as a positive one-byte code.
    QTest::newRow("1252 high byte") << "windows-1252"_ba << QChar(u'é') << 0xE9;
}

void TestTextCodec::charCode()
{
    QFETCH(QByteArray, codePage);
    QFETCH(QChar, ch);
    QFETCH(int, code);
    const AnsiCodec codec(codePage);
    // isValid must hold, so a code page that fails to load makes the row fail rather than quietly
    // test the fallback.
    QVERIFY(codec.isValid());
    QCOMPARE(int(codec.charCode(ch)), code);
}

// The table behind charCode is built separately from encode(); for every
// unit outside the surrogates both must tell the same bytes.
void TestTextCodec::charCodeAgreesWithEncode()
{
    const AnsiCodec codec;
    for (int u = 0; u < 0x10000; ++u) {
        const QChar ch{ char16_t(u) };
        if (ch.isSurrogate())
            continue;
        const QByteArray bytes = codec.encode(QStringView(&ch, 1));
        // charCode's signed result is read as quint16 and split: above 0xFF it stands for two
        // bytes with the high byte first, otherwise for one. For example, 未's -12620 becomes
        // 0xCEB4, that is, bytes CE B4.
        const auto code = quint16(codec.charCode(ch));
        QByteArray expected;
        if (code > 0xFF)
            expected.append(char(code >> 8));
        expected.append(char(code & 0xFF));
        // The message names the unit in four hex digits along with both byte forms, and QFAIL
        // stops at the first unit that disagrees.
        if (bytes != expected)
            QFAIL(qPrintable(u"U+%1: encode %2, charCode %3"_s.arg(u, 4, 16, QChar(u'0'))
                                 .arg(QString::fromLatin1(bytes.toHex()), QString::number(code, 16))));
    }
}

void TestTextCodec::encode_data()
{
    QTest::addColumn<QByteArray>("codePage");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("empty") << "GBK"_ba << QString() << QByteArray();
    QTest::newRow("mixed") << "GBK"_ba << u"a未b"_s
                           << "a\xCE\xB4"
                              "b"_ba;
    // An unmappable character becomes '?' in place, and the rest of the text is still encoded.
    QTest::newRow("unmappable in the middle") << "GBK"_ba << u"x\u0E01y未"_s << "x?y\xCE\xB4"_ba;
    // A surrogate pair becomes one '?', not two, and a lone half, at the end or inside, also
    // becomes a single '?'.
    QTest::newRow("emoji is one character") << "GBK"_ba << u"a\U0001F600b"_s << "a?b"_ba;
    QTest::newRow("lone surrogate at end") << "GBK"_ba << u"ab\xD83D"_s << "ab?"_ba;
    QTest::newRow("lone surrogate inside") << "GBK"_ba
                                           << u"a\xDE00"
                                              "b"_s
                                           << "a?b"_ba;
    QTest::newRow("1252 never writes 0x1A") << "windows-1252"_ba << u"a未é"_s << "a?\xE9"_ba;
}

void TestTextCodec::encode()
{
    QFETCH(QByteArray, codePage);
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(AnsiCodec(codePage).encode(text), bytes);
}

void TestTextCodec::decode_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");

    QTest::newRow("empty") << QByteArray() << QString();
    QTest::newRow("mixed") << "a\xCE\xB4"
                              "b"_ba
                           << u"a未b"_s;
    // A lead byte with a bad trail byte becomes U+FFFD by itself, and the trail byte, here '0', is
    // read on its own.
    QTest::newRow("bad trail byte") << "\x81\x30x"_ba << u"\uFFFD0x"_s;
    QTest::newRow("lead byte at the end") << "a\x81"_ba << u"a\uFFFD"_s;
    QTest::newRow("only a lead byte") << "\xCE"_ba << u"\uFFFD"_s;
    // NUL bytes are decoded like any other byte and do not end the text.
    QTest::newRow("embedded nul kept") << "a\0b"_ba << u"a\0b"_s;
    QTest::newRow("trailing nul kept") << "a\0"_ba << u"a\0"_s;
}

void TestTextCodec::decode()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(AnsiCodec().decode(bytes), text);
}

void TestTextCodec::unknownCodePage()
{
    const AnsiCodec codec("no-such-code-page"_ba);
    QVERIFY(!codec.isValid());
    // A code page that cannot be loaded still encodes ASCII, writes '?' for the rest, decodes a
    // stray high byte to U+FFFD and gives '?' from charCode.
    QCOMPARE(codec.encode(u"ab未"), "ab?"_ba);
    QCOMPARE(codec.decode("ab\xCE"_ba), u"ab\uFFFD"_s);
    QCOMPARE(int(codec.charCode(u'未')), int('?'));
}

void TestTextCodec::encodeQueryValue_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("hex");

    QTest::newRow("empty") << QString() << 0xA5 << QString();
    // Here 0x61^0xA5 = 0xC4 gives "00C4", while 未's 0xCEB4^0xA5 = 0xCE11 has four digits and no
    // prefix.
    QTest::newRow("single bytes") << u"abc"_s << 0xA5 << u"00C400C700C6"_s;
    QTest::newRow("double byte") << u"未"_s << 0xA5 << u"CE11"_s;
    QTest::newRow("mixed") << u"a未"_s << 0xA5 << u"00C4CE11"_s;
    QTest::newRow("unmappable is ?") << u"\u0E01"_s << 0xA5 << u"009A"_s;
    // Each UTF-16 unit is coded alone, so the emoji gives two '?' groups (0x3F^0xA5 = 0x9A),
    // unlike encode, which writes a single '?'.
    QTest::newRow("emoji is two ?") << u"\U0001F600"_s << 0xA5 << u"009A009A"_s;
    // Shorter results keep the "00" prefix whatever their length.
    QTest::newRow("three digits") << u"a"_s << 0x100 << u"00161"_s;
    QTest::newRow("one digit") << u"a"_s << 0x65 << u"004"_s;
    QTest::newRow("zero") << u"a"_s << 0x61 << u"000"_s;
    // The key applies to the whole 16-bit code: 0xCEB4^0xC000 = 0x0EB4 prints as "EB4" with the
    // "00" prefix. By contrast, 0x61^0x8000 = 0x8061 has four digits and no prefix.
    QTest::newRow("double byte made short") << u"未"_s << 0xC000 << u"00EB4"_s;
    QTest::newRow("key high byte") << u"a"_s << 0x8000 << u"8061"_s;
}

void TestTextCodec::encodeQueryValue()
{
    QFETCH(QString, text);
    QFETCH(int, key);
    QFETCH(QString, hex);
    QCOMPARE(quindo::core::EncodeQueryValue(text, quint16(key), AnsiCodec()), hex);
}

void TestTextCodec::queryValueRoundTrip_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("key");

    QTest::newRow("empty") << QString() << 0xA5;
    QTest::newRow("ascii") << u"hello, world 123"_s << 0xA5;
    QTest::newRow("chinese and ascii") << u"客服未读 id=42&x"_s << 0x5A;
    QTest::newRow("key with high byte") << u"客服abc"_s << 0x1234;
}

void TestTextCodec::queryValueRoundTrip()
{
    QFETCH(QString, text);
    QFETCH(int, key);
    const AnsiCodec codec;
    // Decoding with the same key must give the text back, and lowercase hex must be read the same
    // as uppercase.
    const QString hex = quindo::core::EncodeQueryValue(text, quint16(key), codec);
    QCOMPARE(quindo::core::DecodeQueryValue(hex, quint16(key), codec), std::optional<QString>(text));
    QCOMPARE(quindo::core::DecodeQueryValue(hex.toLower(), quint16(key), codec), std::optional<QString>(text));
}

void TestTextCodec::decodeQueryValueRejects_data()
{
    QTest::addColumn<QString>("hex");

    // Each of these must give nullopt: an odd length, a trailing incomplete group, a non-hex
    // digit, a sign or a space.
    QTest::newRow("odd length") << u"00C"_s;
    QTest::newRow("partial group") << u"00C400C"_s;
    QTest::newRow("not hex") << u"00G4"_s;
    QTest::newRow("sign") << u"-0C4"_s;
    QTest::newRow("blank") << u"00C4 00C"_s;
}

void TestTextCodec::decodeQueryValueRejects()
{
    QFETCH(QString, hex);
    QCOMPARE(quindo::core::DecodeQueryValue(hex, 0xA5, AnsiCodec()), std::nullopt);
}

QTEST_GUILESS_MAIN(TestTextCodec)
#include "tst_textcodec.moc"
