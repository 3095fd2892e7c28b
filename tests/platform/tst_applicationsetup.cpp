// What the program sets up around Qt: Chinese texts from Qt itself and a
// terminal without the browser engine's start-up report.

#include "platform/applicationsetup.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Global because a QtMessageHandler is a plain function pointer and can't carry state of its own.
QStringList seen;

// Keeps only the text: the type and context are not compared.
void capture(QtMsgType, const QMessageLogContext &, const QString &message)
{
    seen.append(message);
}

// Uses the browser engine's own category name so that any filter set for it applies here. lcOwn
// stands for the program's own logging.
Q_LOGGING_CATEGORY(lcEngineContext, "qt.webenginecontext")
Q_LOGGING_CATEGORY(lcOwn, "quindo.test")

} // namespace

class TestApplicationSetup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void dialogsSpeakChinese();
    void engineNoiseStaysOff();
};

void TestApplicationSetup::dialogsSpeakChinese()
{
    // Returns the names of the catalogues that were loaded. The case needs the qtbase and
    // qtwebengine translations installed.
    const QStringList loaded = quindo::platform::loadQtTranslations();
    QVERIFY2(loaded.contains(u"qtbase"_s), "Qt's translations are not installed");
    QVERIFY(loaded.contains(u"qtwebengine"_s));
    QMessageBox box(QMessageBox::Information, u"QUINDO"_s, u"内容"_s, QMessageBox::Ok | QMessageBox::Cancel);
    // Standard button texts come from the qtbase catalogue, so they show whether it is in effect.
    QCOMPARE(box.button(QMessageBox::Ok)->text(), u"确定"_s);
    QCOMPARE(box.button(QMessageBox::Cancel)->text(), u"取消"_s);
}

void TestApplicationSetup::engineNoiseStaysOff()
{
    // Turns on info output for every category first, so that a missing message shows it was
    // dropped by quietBrowserEngine and not by the default filter.
    QLoggingCategory::setFilterRules(u"*.info=true"_s);
    // Keeps the previous handler so it can be restored before comparing.
    const QtMessageHandler before = qInstallMessageHandler(capture);
    quindo::platform::quietBrowserEngine(false);
    // The engine's context report and its sandbox warning must be dropped, while the program's own
    // info and any other warning get through, in order.
    qCInfo(lcEngineContext) << "GL Type: disabled";
    qWarning("Sandboxing disabled by user.");
    qCInfo(lcOwn) << "kept";
    qWarning("also kept");
    qInstallMessageHandler(before);
    QCOMPARE(seen, (QStringList{u"kept"_s, u"also kept"_s}));
    // Also expects the engine's log level flag to be added to its flags variable.
    QVERIFY(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").contains("--log-level=3"));
}

QTEST_MAIN(TestApplicationSetup)
#include "tst_applicationsetup.moc"
