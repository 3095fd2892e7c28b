/*
 * Tests three text builders: RecordWriter, which writes comma-separated JSON objects with string
 * members; appendJsonEscaped, which escapes a value for a JSON string; and jsSingleQuoted, which
 * makes a single-quoted script literal. JSON output is checked as exact text and by parsing it
 * back with QJsonDocument inside added brackets. Script literals are checked as exact text and by
 * reading them back with evaluateSingleQuoted. Further checks confirm that no script-closing
 * sequence, line separator or control character is left in the literal.
 */
#include "core/store/recordjson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace quindo::core;

namespace {

// Reads a single-quoted script string literal the way a script engine
// does, for the escapes a literal may hold; nullopt for anything a
// script engine would reject (a raw quote or line terminator, a bad escape).
std::optional<QString> evaluateSingleQuoted(QStringView literal)
{
    // A literal needs at least its two enclosing quotes; '' reads as the empty string.
    if (literal.size() < 2 || !literal.startsWith(u'\'') || !literal.endsWith(u'\''))
        return std::nullopt;
    const QStringView body = literal.mid(1, literal.size() - 2);
    QString value;
    for (qsizetype i = 0; i < body.size(); ++i) {
        const QChar ch = body[i];
        // An unescaped quote would end the literal early, and a raw line break is a syntax error
        // in a script string.
        if (ch == u'\'' || ch == u'\n' || ch == u'\r')
            return std::nullopt;
        if (ch != u'\\') {
            value.append(ch);
            continue;
        }
        // A backslash as the last character has nothing to escape.
        if (++i >= body.size())
            return std::nullopt;
        const QChar escaped = body[i];
        // i points at the x or u; the digits are body[i+1] to body[i+digits], and i is moved past
        // them. For \x41, digits is 2, the text read is 41 and the unit is 0x41.
        const auto hex = [&](int digits) -> std::optional<char16_t> {
            if (i + digits >= body.size())
                return std::nullopt;
            bool ok = false;
            const uint code = body.mid(i + 1, digits).toUInt(&ok, 16);
            if (!ok)
                return std::nullopt;
            i += digits;
            return char16_t(code);
        };
        std::optional<char16_t> unit;
        switch (escaped.unicode()) {
        case u'n':
            unit = u'\n';
            break;
        case u'r':
            unit = u'\r';
            break;
        case u't':
            unit = u'\t';
            break;
        case u'b':
            unit = u'\b';
            break;
        case u'f':
            unit = u'\f';
            break;
        case u'v':
            unit = u'\v';
            break;
        case u'x':
            unit = hex(2);
            break;
        case u'u':
            unit = hex(4);
            break;
        default:
            // Digits would be octal or an error; other characters stand for
            // themselves.
            if (escaped.isDigit() || escaped == u'\n' || escaped == u'\r')
                return std::nullopt;
            unit = escaped.unicode();
            break;
        }
        if (!unit)
            return std::nullopt;
        value.append(QChar(*unit));
    }
    return value;
}

// All 32 units from 0x00 to 0x1F.
QString allControlCharacters()
{
    QString text;
    for (char16_t u = 0; u < 0x20; ++u)
        text.append(QChar(u));
    return text;
}

} // namespace

class TestRecordJson : public QObject
{
    Q_OBJECT

private slots:
    void records();
    void appendsToExistingText();
    void escaped_data();
    void escaped();
    void parsesBack_data();
    void parsesBack();
    void jsSingleQuoted_data();
    void jsSingleQuoted();
    void jsSingleQuotedEvaluates_data();
    void jsSingleQuotedEvaluates();
};

void TestRecordJson::records()
{
    RecordWriter writer;
    // Records are joined with commas and no enclosing brackets, so a caller must add them to get a
    // JSON array.
    writer.begin().add(u"a", u"1").add(u"b", u"x").end();
    writer.begin().add(u"a", u"2").add(u"b", u"y").end();
    QCOMPARE(writer.text(), uR"({"a":"1","b":"x"},{"a":"2","b":"y"})"_s);

    // A copied writer owns its own text: ending a record in the copy leaves the original
    // unchanged.
    RecordWriter copy = writer;
    copy.begin().end();
    QCOMPARE(writer.text(), uR"({"a":"1","b":"x"},{"a":"2","b":"y"})"_s);
    QCOMPARE(copy.take(), uR"({"a":"1","b":"x"},{"a":"2","b":"y"},{})"_s);

    // A record with no members is written as {}.
    RecordWriter empty;
    empty.begin().end();
    QCOMPARE(empty.take(), u"{}"_s);
}

void TestRecordJson::appendsToExistingText()
{
    QString out = u"{\"z\":\"0\"}"_s;
    // Given a string, the writer appends to it and does not replace it. Because the string already
    // has text, a comma goes first. text() then refers to that same string.
    RecordWriter writer(&out);
    writer.begin().add(u"k", u"v").end();
    QCOMPARE(out, uR"({"z":"0"},{"k":"v"})"_s);
    QCOMPARE(&writer.text(), &out);
}

void TestRecordJson::escaped_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("written");

    // JSON needs no escapes for slash, angle brackets, ampersand or apostrophe, and they are
    // written as they are.
    QTest::newRow("ordinary") << u"abc 123 中文 /<>&'"_s << u"abc 123 中文 /<>&'"_s;
    QTest::newRow("quote") << uR"(say "hi")"_s << uR"(say \"hi\")"_s;
    QTest::newRow("backslash") << uR"(C:\temp\)"_s << uR"(C:\\temp\\)"_s;
    QTest::newRow("line breaks") << u"a\r\nb"_s << uR"(a\r\nb)"_s;
    QTest::newRow("tab, backspace, form feed") << u"\t\b\f"_s << uR"(\t\b\f)"_s;
    QTest::newRow("other controls") << u"\x01\x1f"_s << uR"(\u0001\u001f)"_s;
    QTest::newRow("nul") << u"a\0b"_s << uR"(a\u0000b)"_s;
    QTest::newRow("emoji") << u"\U0001F600"_s << u"\U0001F600"_s;
    QTest::newRow("lone surrogate") << u"a\xD83D"_s << uR"(a\ud83d)"_s;
    // JSON leaves U+2028 raw, unlike jsSingleQuoted below.
    QTest::newRow("line separator") << u"\u2028"_s << u"\u2028"_s;
}

void TestRecordJson::escaped()
{
    QFETCH(QString, value);
    QFETCH(QString, written);
    // The leading x shows that the escaped text is appended without added quotes.
    QString out = u"x"_s;
    appendJsonEscaped(out, value);
    QCOMPARE(out, u'x' + written);
}

void TestRecordJson::parsesBack_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");

    QTest::newRow("empty") << u"k"_s << QString();
    QTest::newRow("quotes and backslashes") << u"k"_s << uR"(a"b\c\\"d\")"_s;
    QTest::newRow("looks like JSON") << u"k"_s << uR"({"a":"1"},{)"_s;
    QTest::newRow("line breaks and tabs") << u"k"_s << u"line1\r\nline2\n\tindented"_s;
    QTest::newRow("all control characters") << u"k"_s << allControlCharacters();
    QTest::newRow("chinese and emoji") << u"k"_s << u"客服：你好😀👍🏽"_s;
    QTest::newRow("separators") << u"k"_s << u"\u2028\u2029\u0085"_s;
    // The key itself holds a quote, a backslash and a line break, so keys must be escaped like
    // values.
    QTest::newRow("escaped key") << u"a\"\\\nb"_s << u"v"_s;
}

void TestRecordJson::parsesBack()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    RecordWriter writer;
    writer.begin().add(u"first", value).add(key, value).end();
    writer.begin().add(key, u"second").end();

    QJsonParseError error{};
    // Wrapping in brackets turns the comma-joined records into one JSON array the parser accepts.
    const QJsonDocument document = QJsonDocument::fromJson(QString(u'[' + writer.text() + u']').toUtf8(), &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    const QJsonArray records = document.array();
    QCOMPARE(records.size(), 2);
    QCOMPARE(records[0].toObject().value(u"first").toString(), value);
    QCOMPARE(records[0].toObject().value(key).toString(), value);
    QCOMPARE(records[1].toObject().value(key).toString(), u"second"_s);
}

void TestRecordJson::jsSingleQuoted_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("literal");

    QTest::newRow("empty") << QString() << u"''"_s;
    QTest::newRow("ordinary") << u"abc 中文 😀"_s << u"'abc 中文 😀'"_s;
    // Only the single quote needs escaping; the double quote in the next row stays as it is.
    QTest::newRow("single quote") << u"it's"_s << uR"('it\'s')"_s;
    QTest::newRow("double quote stays") << uR"(a"b)"_s << uR"('a"b')"_s;
    QTest::newRow("backslash") << uR"(a\b)"_s << uR"('a\\b')"_s;
    QTest::newRow("backslash before quote") << uR"(\')"_s << uR"('\\\'')"_s;
    QTest::newRow("line breaks") << u"a\r\nb"_s << uR"('a\r\nb')"_s;
    QTest::newRow("tab") << u"\t"_s << uR"('\t')"_s;
    QTest::newRow("line separators") << u"\u2028\u2029"_s << uR"('\u2028\u2029')"_s;
    // Controls and DEL become \x escapes with two hex digits, not \0, which would read as octal.
    QTest::newRow("controls") << u"\0\x01\x1f\x7f"_s << uR"('\x00\x01\x1f\x7f')"_s;
    // A zero followed by the digit 1 shows why: \x001 reads back as the two units 0x00 and 1.
    QTest::newRow("nul before digit") << u"\0"
                                         "1"_s
                                      << uR"('\x001')"_s;
    // After a less-than sign, the slash is escaped, so the text cannot close an HTML script
    // element.
    QTest::newRow("end of script") << u"</script>"_s << uR"('<\/script>')"_s;
    // The less-than sign of <!-- becomes \x3C so no HTML comment opener appears.
    QTest::newRow("comment opener") << u"<!--<script>"_s << uR"('\x3C!--<script>')"_s;
    QTest::newRow("lone surrogate") << u"\xDE00"_s << uR"('\ude00')"_s;
    // A less-than sign or slash alone is left as it is.
    QTest::newRow("no break") << u"a < b, c/d"_s << u"'a < b, c/d'"_s;
}

void TestRecordJson::jsSingleQuoted()
{
    QFETCH(QString, value);
    QFETCH(QString, literal);
    QCOMPARE(quindo::core::jsSingleQuoted(value), literal);
}

void TestRecordJson::jsSingleQuotedEvaluates_data()
{
    QTest::addColumn<QString>("value");

    QString allBelowHangul;
    // Covers every control character, all of ASCII and the rest of the range up to U+AC00 in one
    // literal.
    for (char16_t u = 0; u < 0xAC00; ++u)
        allBelowHangul.append(QChar(u));
    QTest::newRow("every unit below U+AC00") << allBelowHangul;
    // Text that already looks like escapes, quotes and script tags must be escaped again, not
    // passed through.
    QTest::newRow("escapes in a row") << uR"(\\'\'"\n\x41\u0041</</script><!--)"_s;
    QTest::newRow("chinese, emoji, quotes") << u"他说：\"别走\"，'好'😀\r\n"_s;
}

// The literal must read back to the value and be safe to place in page
// script, including inside an HTML script element.
void TestRecordJson::jsSingleQuotedEvaluates()
{
    QFETCH(QString, value);
    const QString literal = quindo::core::jsSingleQuoted(value);
    QCOMPARE(evaluateSingleQuoted(literal), std::optional<QString>(value));
    // Beyond reading back correctly, the literal must hold no </, no <!--, no raw line separators
    // and no control character or DEL.
    QVERIFY(!literal.contains(u"</"));
    QVERIFY(!literal.contains(u"<!--"));
    QVERIFY(!literal.contains(QChar(0x2028)) && !literal.contains(QChar(0x2029)));
    for (QChar ch : literal)
        QVERIFY2(ch.unicode() >= 0x20 && ch.unicode() != 0x7F, qPrintable(QString::number(ch.unicode(), 16)));
}

QTEST_GUILESS_MAIN(TestRecordJson)
#include "tst_recordjson.moc"
