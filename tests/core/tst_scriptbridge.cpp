/*
 * Tests ScriptBridge::VBMache against the database from StoreFixture and a FakePageAccess page. A
 * request comes either as a JSON object naming a target, action, data and delivery, or as a
 * dash-prefixed comma list. VBMache answers by setting the text of page elements and by recording
 * scripts to run. BridgeFixture collects fatal store errors passed to the bridge's callback. The
 * object form closes the database after each request, while the list form leaves it open.
 */
#include "core/store/localdb.h"
#include "core/bridge/scriptbridge.h"
#include "fakes/fakepageaccess.h"
#include "storefixture.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace quindo;
using namespace Qt::StringLiterals;

namespace {

QString json(const QJsonObject &object)
{
    // Compact JSON, the shape in which nested objects travel as string members.
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// JData and Jcontrl carry nested objects encoded as JSON strings, and an empty control becomes an
// empty string. WbData 1 asks for the answer to be delivered, and WbEle names the element that
// receives it.
QString chatRequest(const QString &act, const QJsonObject &data, const QString &element = QString(),
                    const QJsonObject &control = QJsonObject())
{
    return json({{u"Tname"_s, u"VBFkChats"_s}, {u"Act"_s, act}, {u"JData"_s, json(data)}, {u"WbData"_s, u"1"_s},
                 {u"WbEle"_s, element}, {u"Jcontrl"_s, control.isEmpty() ? QString() : json(control)}});
}

// A chat row for owner u1 with Iid 7 and c 1001; the list-form request later uses these same three
// values to read it back.
const QJsonObject Chat{{u"Wxuserid"_s, u"u1"_s}, {u"Iid"_s, 7},      {u"a"_s, u"1"_s}, {u"b"_s, u""_s},
                       {u"c"_s, u"1001"_s},     {u"h"_s, u"2026-12-12 10:30:00"_s}};
// An empty Iid makes del answer with the parameter-error text used throughout these tests.
const QJsonObject EmptyOwner{{u"Wxuserid"_s, u"u1"_s}, {u"Iid"_s, u""_s}};

struct BridgeFixture : tests::StoreFixture
{
    QList<core::Error> fatal;
    // Members are initialised after the StoreFixture base, so db already exists when the bridge
    // takes it.
    core::ScriptBridge bridge{*db, [this](const core::Error &error) { fatal.append(error); }};
    tests::FakePageAccess page;
};

} // namespace

class TestScriptBridge : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void storesAndReadsBackThroughBothForms();
    void deliversIntoNamedElement();
    void callbacks_data();
    void callbacks();
    void requestsThatRunNoTarget_data();
    void requestsThatRunNoTarget();
    void missingContextElementGivesEmptyText();
    void listFormOfOtherTargets();
    void reopeningAFailedStoreIsFatal();
};

void TestScriptBridge::storesAndReadsBackThroughBothForms()
{
    BridgeFixture f;
    const QString text = u"他说:\"你好\" \\ 'ok'\n第二行"_s;
    f.page.elements[u"MyData"_s] = text;
    // The object-form add takes the chat text from the page's MyData element and answers [] in
    // VbData.
    f.bridge.VBMache(chatRequest(u"add"_s, Chat), f.page);
    QCOMPARE(f.page.elements.value(u"VbData"_s), u"[]"_s);
    QVERIFY(!f.db->isOpen()); // closed after every object-form request
    QVERIFY(f.page.scripts.isEmpty());

    // The list form reads the stored text back into VbData unchanged, quotes and line break
    // included, and then runs FkLastChats().
    f.bridge.VBMache(u"-VBFkChats,,u1,7,,1001"_s, f.page);
    QCOMPARE(f.page.elements.value(u"VbData"_s), text);
    QCOMPARE(f.page.scripts, QStringList{u"FkLastChats()"_s});
    QVERIFY(f.db->isOpen()); // left open after a list-form request
    QVERIFY(f.fatal.isEmpty());
}

void TestScriptBridge::deliversIntoNamedElement()
{
    BridgeFixture f;
    f.page.elements[u"OutBox"_s] = u"before"_s;
    f.page.elements[u"VbData"_s] = u"untouched"_s;
    // WbEle sends the answer to OutBox, so VbData is not touched.
    f.bridge.VBMache(chatRequest(u"del"_s, EmptyOwner, u"OutBox"_s), f.page);
    QCOMPARE(f.page.elements.value(u"OutBox"_s), u"1|参数错误useri或cid为空"_s);
    QCOMPARE(f.page.elements.value(u"VbData"_s), u"untouched"_s);

    // An element the page does not have skips the delivery only.
    f.bridge.VBMache(chatRequest(u"del"_s, EmptyOwner, u"NoSuchBox"_s,
                                 {{u"JPra"_s, u"1"_s}, {u"JFun"_s, u"onAnswer"_s}}), f.page);
    QCOMPARE(f.page.elements.value(u"VbData"_s), u"untouched"_s);
    QCOMPARE(f.page.scripts, QStringList{u"onAnswer('1|参数错误useri或cid为空')"_s});
}

void TestScriptBridge::callbacks_data()
{
    QTest::addColumn<QJsonObject>("control");
    QTest::addColumn<QStringList>("scripts");
    const QString answer = u"1|参数错误useri或cid为空"_s;
    // JPra chooses the callback argument: 1 is the answer, 2 is the JQt extra, and 3 is both
    // joined by |_quindo_|.
    QTest::newRow("answer") << QJsonObject{{u"JPra"_s, u"1"_s}, {u"JFun"_s, u"onAnswer"_s}}
                            << QStringList{u"onAnswer('"_s + answer + u"')"_s};
    QTest::newRow("extra") << QJsonObject{{u"JPra"_s, u"2"_s}, {u"JFun"_s, u"onAnswer"_s}, {u"JQt"_s, u"y"_s}}
                           << QStringList{u"onAnswer('y')"_s};
    QTest::newRow("answer and extra") << QJsonObject{{u"JPra"_s, u"3"_s}, {u"JFun"_s, u"onAnswer"_s}, {u"JQt"_s, u"y"_s}}
                                      << QStringList{u"onAnswer('"_s + answer + u"|_quindo_|y')"_s};
    // The extra becomes a single-quoted literal with its quote, backslash and line break escaped,
    // so it cannot end the literal and run alert.
    QTest::newRow("extra that would break out") << QJsonObject{{u"JPra"_s, u"2"_s}, {u"JFun"_s, u"f"_s}, {u"JQt"_s, u"');alert(1);('\\\n"_s}}
                                                << QStringList{u"f('\\');alert(1);(\\'\\\\\\n')"_s};
    // An empty JPra calls the bare function name with no arguments.
    QTest::newRow("bare name") << QJsonObject{{u"JPra"_s, u""_s}, {u"JFun"_s, u"FkLastChats"_s}}
                               << QStringList{u"FkLastChats()"_s};
    // Text in JFun that is not a plain name is run exactly as given.
    QTest::newRow("statement") << QJsonObject{{u"JPra"_s, u"x"_s}, {u"JFun"_s, u"a(1); b(2)"_s}}
                               << QStringList{u"a(1); b(2)"_s};
    QTest::newRow("no function") << QJsonObject{{u"JPra"_s, u""_s}, {u"JFun"_s, u""_s}} << QStringList();
    // The JPra, JFun and JQt member names are matched without regard to case.
    QTest::newRow("members in other case") << QJsonObject{{u"jpra"_s, u"2"_s}, {u"jfun"_s, u"g"_s}, {u"jqt"_s, u"z"_s}}
                                           << QStringList{u"g('z')"_s};
}

void TestScriptBridge::callbacks()
{
    QFETCH(QJsonObject, control);
    QFETCH(QStringList, scripts);
    BridgeFixture f;
    f.bridge.VBMache(chatRequest(u"del"_s, EmptyOwner, QString(), control), f.page);
    QCOMPARE(f.page.scripts, scripts);
}

void TestScriptBridge::requestsThatRunNoTarget_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("vbData");
    // Each object request that parses still answers [] even when nothing runs. Target names are
    // case-sensitive, and the numeric WbData 1 counts as a request to deliver.
    QTest::newRow("unknown target") << uR"({"Tname":"VBNoSuchTable","Act":"get","JData":"","WbData":"1","WbEle":""})"_s << u"[]"_s;
    QTest::newRow("target in other case") << uR"({"Tname":"vbfkchats","Act":"del","JData":"{}","WbData":"1","WbEle":""})"_s << u"[]"_s;
    QTest::newRow("no target") << uR"({"Act":"add","WbData":"1","WbEle":""})"_s << u"[]"_s;
    QTest::newRow("unknown action") << uR"({"Tname":"VBFkChats","Act":"drop","JData":"{}","WbData":1,"WbEle":""})"_s << u"[]"_s;
    QTest::newRow("data not JSON") << uR"({"Tname":"VBFkChats","Act":"del","JData":"{Iid:7","WbData":"1","WbEle":""})"_s << u"[]"_s;
    // WbData 0 and requests that are not JSON objects deliver nothing, so VbData keeps its old
    // text.
    QTest::newRow("not delivered") << uR"({"Tname":"VBFkChats","Act":"del","JData":"{}","WbData":"0","WbEle":""})"_s << u"before"_s;
    QTest::newRow("not JSON") << u"{Tname:'VBFkChats'}"_s << u"before"_s;
    QTest::newRow("JSON but not an object") << u"[\"VBFkChats\"]"_s << u"before"_s;
    QTest::newRow("empty") << QString() << u"before"_s;
}

void TestScriptBridge::requestsThatRunNoTarget()
{
    QFETCH(QString, request);
    QFETCH(QString, vbData);
    BridgeFixture f;
    f.page.elements[u"VbData"_s] = u"before"_s;
    f.bridge.VBMache(request, f.page);
    QCOMPARE(f.page.elements.value(u"VbData"_s), vbData);
    QVERIFY(f.page.scripts.isEmpty());
    // In every row the database ends closed.
    QVERIFY(!f.db->isOpen());
}

void TestScriptBridge::missingContextElementGivesEmptyText()
{
    BridgeFixture f;
    f.page.elements.remove(u"MyData"_s);
    f.bridge.VBMache(chatRequest(u"add"_s, Chat), f.page);
    QCOMPARE(f.page.elements.value(u"VbData"_s), u"[]"_s);
    // With no MyData element, the stored FCg column is NULL or empty.
    QCOMPARE(f.column(u"SELECT FCg IS NULL OR FCg = '' FROM WbFkChats"_s), QStringList{u"1"_s});
}

void TestScriptBridge::listFormOfOtherTargets()
{
    BridgeFixture f;
    f.page.elements[u"VbData"_s] = u"before"_s;
    // A list-form request for another target empties VbData and runs no script.
    f.bridge.VBMache(u"-VBSomethingElse,,u1,7,,1001"_s, f.page);
    QCOMPARE(f.page.elements.value(u"VbData"_s), QString());
    QVERIFY(f.page.scripts.isEmpty());

    // Too few fields read as empty ones.
    f.bridge.VBMache(u"-VBFkChats"_s, f.page);
    QCOMPARE(f.page.elements.value(u"VbData"_s), QString());
    // Even with no other fields, the FkLastChats target still runs its callback.
    QCOMPARE(f.page.scripts, QStringList{u"FkLastChats()"_s});
}

void TestScriptBridge::reopeningAFailedStoreIsFatal()
{
    BridgeFixture f;
    // Overwriting the closed database file with plain text makes the next reopen fail.
    f.db->close();
    QFile file(f.db->path());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("no longer a database");
    file.close();
    f.bridge.VBMache(chatRequest(u"add"_s, Chat), f.page);
    // The failure reaches the fatal callback exactly once, and no [] answer is delivered.
    QCOMPARE(f.fatal.size(), 1);
    QVERIFY(!f.fatal.first().message.isEmpty());
    QCOMPARE(f.page.elements.value(u"VbData"_s), QString());
}

QTEST_GUILESS_MAIN(TestScriptBridge)
#include "tst_scriptbridge.moc"
