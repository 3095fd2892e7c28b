/*
 * Checks quindo::platform::toJavaScript row by row. JavaScript comes back exactly as given.
 * VBScript that is a single name, dotted or not, with optional surrounding blanks and an optional
 * empty pair of parentheses, comes back as that name followed by "()". Every other VBScript text,
 * and the empty string, comes back as given.
 */
#include "platform/htmlview.h"

#include <QTest>

using quindo::platform::ScriptLanguage;
using namespace Qt::StringLiterals;

class TestHtmlView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void toJavaScript_data();
    void toJavaScript();
};

void TestHtmlView::toJavaScript_data()
{
    QTest::addColumn<QString>("code");
    // The language column carries ScriptLanguage values, so the enum has to be known to QMetaType
    // for QFETCH to work.
    QTest::addColumn<ScriptLanguage>("language");
    QTest::addColumn<QString>("expected");

    const auto js = ScriptLanguage::JavaScript;
    const auto vb = ScriptLanguage::VBScript;

    QTest::newRow("javascript name stays a name") << u"refresh"_s << js << u"refresh"_s;
    QTest::newRow("javascript statement") << u"a = 1; b()"_s << js << u"a = 1; b()"_s;
    QTest::newRow("bare name") << u"refresh"_s << vb << u"refresh()"_s;
    // Blanks include tabs, carriage returns and line feeds; they are trimmed from both ends before
    // the name is recognised.
    QTest::newRow("blanks around") << u" \trefresh \r\n"_s << vb << u"refresh()"_s;
    QTest::newRow("empty call") << u"refresh()"_s << vb << u"refresh()"_s;
    // Blanks inside an empty call are dropped too: "  refresh ( ) " ends as "refresh()".
    QTest::newRow("blanks around call") << u"  refresh ( ) "_s << vb << u"refresh()"_s;
    QTest::newRow("dotted") << u"window.app.refresh"_s << vb << u"window.app.refresh()"_s;
    QTest::newRow("underscore and digits") << u"_load2_page"_s << vb << u"_load2_page()"_s;
    // A name may consist of non-Latin letters.
    QTest::newRow("non-latin name") << u"刷新"_s << vb << u"刷新()"_s;
    // From here on, each row is something other than a lone name or an empty call, so the text
    // passes through untouched.
    QTest::newRow("call with argument") << u"refresh(1)"_s << vb << u"refresh(1)"_s;
    QTest::newRow("assignment") << u"a = 1"_s << vb << u"a = 1"_s;
    QTest::newRow("two names") << u"foo bar"_s << vb << u"foo bar"_s;
    QTest::newRow("leading digit") << u"1abc"_s << vb << u"1abc"_s;
    QTest::newRow("empty dotted part") << u"a..b"_s << vb << u"a..b"_s;
    QTest::newRow("two calls") << u"a()()"_s << vb << u"a()()"_s;
    QTest::newRow("trailing semicolon") << u"a;"_s << vb << u"a;"_s;
    QTest::newRow("empty") << QString() << vb << QString();
}

void TestHtmlView::toJavaScript()
{
    QFETCH(QString, code);
    QFETCH(ScriptLanguage, language);
    QFETCH(QString, expected);

    QCOMPARE(quindo::platform::toJavaScript(code, language), expected);
}

QTEST_GUILESS_MAIN(TestHtmlView)
#include "tst_htmlview.moc"
