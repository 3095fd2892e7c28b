/*
 * Tests the JSON reading helpers. JsonObject::parse accepts exactly one top-level object; member
 * lookup prefers the exact name and falls back to ignoring case. jsonValueText turns any value
 * into text. Nested objects and lists may also arrive as text that holds JSON. JsonList gives
 * empty results outside its range, and parseJsonText keeps string contents exactly as written.
 */
#include "core/store/jsonread.h"

#include <QJsonDocument>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace quindo::core;

class TestJsonRead : public QObject
{
    Q_OBJECT

private slots:
    void exactText_data();
    void exactText();
    void parse_data();
    void parse();
    void lookup();
    void valueText_data();
    void valueText();
    void nestedObject_data();
    void nestedObject();
    void list();
    void listSources_data();
    void listSources();
    void longListsCountWhole();
};

void TestJsonRead::parse_data()
{
    // Only a single object, with blanks around it at most, is valid; arrays, plain values,
    // trailing text, unquoted names and single quotes are not.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");

    QTest::newRow("object") << u"{\"a\":1}"_s << true;
    QTest::newRow("blanks around") << u" \n\t{\"a\":1} \r\n"_s << true;
    QTest::newRow("empty object") << u"{}"_s << true;
    QTest::newRow("array") << u"[{\"a\":1}]"_s << false;
    QTest::newRow("string") << u"\"{}\""_s << false;
    QTest::newRow("number") << u"7"_s << false;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("trailing garbage") << u"{\"a\":1} x"_s << false;
    QTest::newRow("two objects") << u"{}{}"_s << false;
    QTest::newRow("unterminated") << u"{\"a\":1"_s << false;
    QTest::newRow("script, not JSON") << u"{a:1}"_s << false;
    QTest::newRow("single quotes") << u"{'a':'1'}"_s << false;
}

void TestJsonRead::parse()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QCOMPARE(JsonObject::parse(text).has_value(), valid);
}

void TestJsonRead::lookup()
{
    // Both name and NAME exist, so each exact name finds its own member; Id has no exact match for
    // id or ID.
    const auto object = JsonObject::parse(uR"({"name":"lower","NAME":"upper","Id":"7"})");
    QVERIFY(object);
    QCOMPARE(object->text(u"name"), u"lower"_s);
    QCOMPARE(object->text(u"NAME"), u"upper"_s);
    QCOMPARE(object->text(u"id"), u"7"_s);
    QCOMPARE(object->text(u"ID"), u"7"_s);
    QVERIFY(object->contains(u"iD"));
    QVERIFY(!object->contains(u"missing"));
    // A missing member gives nullopt; textOr gives the fallback, or empty text when none is
    // passed.
    QCOMPARE(object->text(u"missing"), std::nullopt);
    QCOMPARE(object->textOr(u"missing", u"fallback"_s), u"fallback"_s);
    QCOMPARE(object->textOr(u"missing"), QString());
}

void TestJsonRead::valueText_data()
{
    // Numbers are written as integers when they are integral, and otherwise with the shortest
    // digits; the exponent form starts at 1e21 upward and at 1e-7 downward.
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("text");

    QTest::newRow("string") << uR"("a \"b\" 中文")"_s << uR"(a "b" 中文)"_s;
    QTest::newRow("empty string") << uR"("")"_s << QString();
    QTest::newRow("integer") << u"7"_s << u"7"_s;
    QTest::newRow("negative") << u"-3"_s << u"-3"_s;
    QTest::newRow("zero") << u"0"_s << u"0"_s;
    // Negative zero is written as 0.
    QTest::newRow("negative zero") << u"-0.0"_s << u"0"_s;
    QTest::newRow("beyond 32 bits") << u"10000000000"_s << u"10000000000"_s;
    QTest::newRow("integral with point") << u"1.0"_s << u"1"_s;
    QTest::newRow("exponent integral") << u"1e3"_s << u"1000"_s;
    QTest::newRow("fraction") << u"1.5"_s << u"1.5"_s;
    QTest::newRow("shortest digits") << u"0.1"_s << u"0.1"_s;
    QTest::newRow("negative fraction") << u"-2.25"_s << u"-2.25"_s;
    QTest::newRow("small plain") << u"0.000001"_s << u"0.000001"_s;
    QTest::newRow("small exponent") << u"1e-7"_s << u"1e-7"_s;
    QTest::newRow("small exponent digits") << u"1.25e-7"_s << u"1.25e-7"_s;
    // Large values keep only double precision, so the trailing digits become zeros.
    QTest::newRow("large plain") << u"123456789012345678901"_s << u"123456789012345680000"_s;
    QTest::newRow("large exponent") << u"1e21"_s << u"1e+21"_s;
    // 9007199254740993 cannot be held by a double, which would give …992; the integer text must
    // stay exact.
    QTest::newRow("id beyond 2^53 exact") << u"9007199254740993"_s << u"9007199254740993"_s;
    QTest::newRow("true") << u"true"_s << u"true"_s;
    QTest::newRow("false") << u"false"_s << u"false"_s;
    // Null gives empty text, but text() still returns a value, not nullopt.
    QTest::newRow("null") << u"null"_s << QString();
    // Objects and arrays come back as compact JSON.
    QTest::newRow("object") << uR"({ "a" : 1 })"_s << uR"({"a":1})"_s;
    QTest::newRow("array") << uR"([1, "x", null])"_s << uR"([1,"x",null])"_s;
}

void TestJsonRead::valueText()
{
    QFETCH(QString, json);
    QFETCH(QString, text);
    // Wraps the value as member v so that it can be parsed as an object.
    const auto object = JsonObject::parse(QString(u"{\"v\":" + json + u'}'));
    QVERIFY(object);
    QCOMPARE(object->text(u"v"), std::optional<QString>(text));
    // text() and jsonValueText on the raw value must agree.
    QCOMPARE(jsonValueText(object->raw().value(u"v")), text);
}

void TestJsonRead::nestedObject_data()
{
    // JData can be an object or text holding an object's JSON, and its name matches without case.
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("innerA");

    QTest::newRow("object member") << uR"({"JData":{"a":"1"}})"_s << u"1"_s;
    QTest::newRow("text holding an object") << uR"({"JData":"{\"a\":2}"})"_s << u"2"_s;
    QTest::newRow("name ignoring case") << uR"({"jdata":{"a":"3"}})"_s << u"3"_s;
    // Text that parses to an array, and any non-object value, gives no object.
    QTest::newRow("text not an object") << uR"({"JData":"[1]"})"_s << QString();
    QTest::newRow("plain text") << uR"({"JData":"abc"})"_s << QString();
    QTest::newRow("number") << uR"({"JData":5})"_s << QString();
    QTest::newRow("missing") << uR"({"Other":{}})"_s << QString();
}

// An empty innerA means no object is expected.
void TestJsonRead::nestedObject()
{
    QFETCH(QString, json);
    QFETCH(QString, innerA);
    const auto outer = JsonObject::parse(json);
    QVERIFY(outer);
    const auto inner = outer->object(u"JData");
    QCOMPARE(inner.has_value(), !innerA.isEmpty());
    if (inner)
        QCOMPARE(inner->text(u"a"), innerA);
}

void TestJsonRead::list()
{
    // DataList matches datalist without case; the entries are an object, a number, an object with
    // a null, and an array.
    const JsonList list(uR"({"datalist":[{"id":1,"Name":"张三"},5,{"id":"x","memo":null},[1]]})", u"DataList");
    QCOMPARE(list.length(), 4);
    // The number 1 comes back as the text 1.
    QCOMPARE(list.field(0, u"ID"), u"1"_s);
    QCOMPARE(list.field(0, u"name"), u"张三"_s);
    // Entries that are not objects give empty text for any field.
    QCOMPARE(list.field(1, u"id"), QString());
    QCOMPARE(list.field(2, u"id"), u"x"_s);
    QCOMPARE(list.field(2, u"memo"), QString());
    QCOMPARE(list.field(2, u"Name"), QString());
    QCOMPARE(list.field(3, u"id"), QString());
    // Indexes 4 and -1 lie outside the four entries and give empty text.
    QCOMPARE(list.field(4, u"id"), QString());
    QCOMPARE(list.field(-1, u"id"), QString());
    QCOMPARE(list.entry(0).text(u"name"), u"张三"_s);
    // entry() gives an empty object for a non-object entry and for an index past the end.
    QVERIFY(list.entry(1).raw().isEmpty());
    QVERIFY(list.entry(9).raw().isEmpty());
}

void TestJsonRead::listSources_data()
{
    // The list is taken from an array member or from text holding an array; anything else,
    // including invalid JSON and a top-level array, gives length 0.
    QTest::addColumn<QString>("json");
    QTest::addColumn<int>("length");

    QTest::newRow("array") << uR"({"rows":[{},{}]})"_s << 2;
    QTest::newRow("text holding an array") << uR"({"rows":"[{},{},{}]"})"_s << 3;
    QTest::newRow("empty array") << uR"({"rows":[]})"_s << 0;
    QTest::newRow("member not a list") << uR"({"rows":{"a":1}})"_s << 0;
    QTest::newRow("text not a list") << uR"({"rows":"abc"})"_s << 0;
    QTest::newRow("no such member") << uR"({"other":[{}]})"_s << 0;
    QTest::newRow("not JSON") << u"rows=[{}]"_s << 0;
    QTest::newRow("top-level array") << u"[{},{}]"_s << 0;
}

void TestJsonRead::listSources()
{
    QFETCH(QString, json);
    QFETCH(int, length);
    // Built from text and built from the parsed object, the list must have the same length; text
    // that does not parse gives a default JsonObject.
    QCOMPARE(JsonList(json, u"rows").length(), length);
    const auto object = JsonObject::parse(json);
    QCOMPARE(JsonList(object.value_or(JsonObject()), u"rows").length(), length);
}

void TestJsonRead::longListsCountWhole()
{
    QJsonArray entries;
    // 40000 entries, more than a signed 16-bit count can hold.
    for (int i = 0; i < 40000; ++i)
        entries.append(QJsonObject{ { u"n"_s, i } });
    const JsonObject object(QJsonObject{ { u"list"_s, entries } });
    const JsonList list(object, u"list");
    // A 16-bit count would drop every entry past 32767.
    QCOMPARE(list.length(), 40000);
    QCOMPARE(list.field(32767, u"n"), u"32767"_s);
    // N finds member n without case, and the integer comes back as text.
    QCOMPARE(list.field(39999, u"N"), u"39999"_s);
}

void TestJsonRead::exactText_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<bool>("parses");
    QTest::addColumn<QString>("value"); // of member "a"
    // A low surrogate with no high surrogate before it.
    QString lone = u"x"_s;
    lone += QChar(0xDC01);
    // A byte order mark inside a string is kept.
    QTest::newRow("byte order mark first in a value") << u"{\"a\":\"\uFEFFok\"}"_s << true << u"\uFEFFok"_s;
    QTest::newRow("lone surrogate") << (u"{\"a\":\""_s + lone + u"\"}"_s) << true << lone;
    QTest::newRow("pair") << u"{\"a\":\"😀中\"}"_s << true << u"😀中"_s;
    QTest::newRow("escapes and quotes") << u"{\"a\":\"\\\"é\\\\\"}"_s << true << u"\"é\\"_s;
    // A byte order mark before the document is skipped.
    QTest::newRow("byte order mark before the document") << u"\uFEFF{\"a\":\"1\"}"_s << true << u"1"_s;
    // Anything other than blanks after the object makes parsing fail.
    QTest::newRow("other character outside strings") << u"{\"a\":\"1\"}é"_s << false << QString();
    // A backslash followed by a non-ASCII character is not a valid escape.
    QTest::newRow("bad escape of a wide character") << u"{\"a\":\"\\é\"}"_s << false << QString();
}

// Texts come back exactly as written, including what a parser fed with
// UTF-8 would drop or replace.
void TestJsonRead::exactText()
{
    QFETCH(QString, json);
    QFETCH(bool, parses);
    QFETCH(QString, value);
    // Zero-initialised, so error.error holds a defined value whatever the parser writes.
    QJsonParseError error{};
    const QJsonDocument document = quindo::core::parseJsonText(json, &error);
    // parseJsonText reports its result through the same QJsonParseError as
    // QJsonDocument::fromJson.
    QCOMPARE(error.error == QJsonParseError::NoError, parses);
    if (parses)
        QCOMPARE(document.object().value(u"a"_s).toString(), value);
}

QTEST_GUILESS_MAIN(TestJsonRead)
#include "tst_jsonread.moc"
