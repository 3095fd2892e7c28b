// Capture and upload as an agent does them: the real client, signed in to
// the stand-in on a virtual desktop with a window manager and a tray host,
// driven by mouse and keyboard (xdotool). Each step leaves a picture of the
// screen in the build folder (capture-journeys/).

#include "journeydesktop.h"
#include "standincontrol.h"
#include "support/standin.h"
#include "support/virtualdisplay.h"

#include <QBuffer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace quindo;
using namespace Qt::StringLiterals;

namespace {

// Pixels of the capture's first colour, red, in `area` of `picture`; loose
// enough for thin strokes through JPEG.
int redPixels(const QImage &picture, const QRect &area)
{
    int count = 0;
    const QRect inside = area.intersected(picture.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            count += c.red() > 140 && c.red() > c.green() + 60 && c.red() > c.blue() + 60;
        }
    return count;
}

// The client's scale factor for this run (QT_SCALE_FACTOR, 1 or 2).
int journeyScale = 1;

// The capture toolbar's buttons, by their left edge on the bar.
enum ToolbarButton {
    Rectangle = 6,
    Ellipse = 31,
    Text = 56,
    Arrow = 81,
    Pixelate = 106,
    Undo = 138,
    Redo = 163,
    Send = 249
};

} // namespace

class TstCaptureJourney : public QObject
{
    Q_OBJECT

public:
    explicit TstCaptureJourney(std::optional<QString> unavailable)
        : m_unavailable(std::move(unavailable))
        , m_desktop(QStringLiteral(QUINDO_BUILD_DIR "/capture-journeys") + (journeyScale > 1 ? u"-2x"_s : QString()),
              journeyScale)
    { }

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void captureWithEveryTool();
    void uploadThroughTheDialog();

private:
    QJsonObject picupload(const QJsonObject &settings = {})
    {
        return tests::standinControl(m_standin->url(u"/__standin/picupload"_s), settings);
    }
    QJsonObject pageLog(const QJsonObject &settings = {})
    {
        return tests::standinControl(m_standin->url(u"/__standin/pagelog"_s), settings);
    }
    bool pageLogged(const QString &text)
    {
        const QJsonArray lines = pageLog().value(u"lines"_s).toArray();
        return std::any_of(
            lines.cbegin(), lines.cend(), [&](const QJsonValue &line) { return line.toString().contains(text); });
    }
    int pageLogCount(const QString &text)
    {
        const QJsonArray lines = pageLog().value(u"lines"_s).toArray();
        return int(std::count_if(
            lines.cbegin(), lines.cend(), [&](const QJsonValue &line) { return line.toString().contains(text); }));
    }
    // Where a button of the workbench page is on the screen.
    std::optional<QPoint> pageButton(const QString &text);

    std::optional<QString> m_unavailable;
    tests::JourneyDesktop m_desktop;
    std::unique_ptr<tests::StandIn> m_standin;
};

void TstCaptureJourney::initTestCase()
{
    if (m_unavailable)
        QSKIP(qPrintable(*m_unavailable));
    if (const auto missing = m_desktop.start())
        QSKIP(qPrintable(*missing));
    m_standin = std::make_unique<tests::StandIn>(QStringLiteral(QUINDO_STANDIN));
    QVERIFY(m_standin->isRunning());
    QVERIFY(pageLog({ { u"enabled"_s, true }, { u"reset"_s, true } }).value(u"enabled"_s).toBool());
    QVERIFY2(m_desktop.startClient(QStringLiteral(QUINDO_PROGRAM), m_standin->base(), u"demo"_s, u"demo123"_s),
        "the client did not sign in");
    QVERIFY(m_desktop.waitForWindow(u"QUINDO"_s));
    // Large enough for the page's capture and upload buttons.
    m_desktop.placeWindow(u"QUINDO"_s, m_desktop.px(QRect(60, 40, 1300, 1000)));
    if (!tests::JourneyDesktop::waitUntil([this] { return pageButton(u"截图"_s).has_value(); }, 20000)) {
        m_desktop.shot(u"no-capture-button"_s);
        QFAIL(QJsonDocument(pageLog()).toJson(QJsonDocument::Compact).left(2000).constData());
    }
    QTest::qWait(1000);
    m_desktop.shot(u"signed-in"_s);
}

void TstCaptureJourney::cleanupTestCase()
{
    m_desktop.stopClient();
    m_standin.reset();
}

std::optional<QPoint> TstCaptureJourney::pageButton(const QString &text)
{
    const QJsonObject layout = pageLog().value(u"layout"_s).toObject();
    const QJsonArray rect = layout.value(u"buttons"_s).toObject().value(text).toArray();
    const auto window = m_desktop.windows(u"QUINDO"_s);
    if (rect.size() != 4 || window.isEmpty())
        return std::nullopt;
    // A layout of the window's present size, not one from before a resize.
    if (qAbs(layout.value(u"width"_s).toDouble() * m_desktop.scale() - window.first().width()) > m_desktop.px(40))
        return std::nullopt;
    // The page fills the main window; its pixels are the window's logical ones.
    const QPointF centre(rect[0].toDouble() + rect[2].toDouble() / 2, rect[1].toDouble() + rect[3].toDouble() / 2);
    if (centre.y() > layout.value(u"height"_s).toDouble() || centre.x() > layout.value(u"width"_s).toDouble())
        return std::nullopt;
    return window.first().topLeft() + (centre * m_desktop.scale()).toPoint();
}

void TstCaptureJourney::captureWithEveryTool()
{
    const int before = picupload().value(u"count"_s).toInt();
    const QImage screenBefore = m_desktop.screen();
    const auto button = pageButton(u"截图"_s);
    QVERIFY(button);
    m_desktop.click(*button);
    // The frozen screen covers the desktop, dimmed: a place of the main window darkens.
    const QPoint onWindow = m_desktop.px(QPoint(100, 300));
    QVERIFY2(tests::JourneyDesktop::waitUntil(
                 [&] { return m_desktop.screen().pixelColor(onWindow) != screenBefore.pixelColor(onWindow); }, 10000),
        "no capture window");
    QTest::qWait(300);
    m_desktop.shot(u"capture-frozen-and-dimmed"_s);

    const auto px = [this](auto logical) {
        return m_desktop.px(logical);
    };
    const QRect selection = px(QRect(300, 250, 500, 350));
    m_desktop.drag(selection.topLeft(), selection.topLeft() + QPoint(selection.width(), selection.height()));
    m_desktop.shot(u"capture-selected"_s);
    const QPoint bar(selection.left() + selection.width() - px(276), selection.top() + selection.height() + px(4));
    const auto press = [&](ToolbarButton which) {
        m_desktop.click(bar + px(QPoint(int(which) + 11, 13)));
    };

    press(Rectangle);
    m_desktop.drag(px(QPoint(320, 270)), px(QPoint(400, 330)));
    const QPoint onRectangle = px(QPoint(360, 270));
    QCOMPARE(m_desktop.screen().pixelColor(onRectangle), QColor(Qt::red));
    // Undo and redo from the keyboard.
    m_desktop.key(u"ctrl+z"_s);
    QVERIFY(m_desktop.screen().pixelColor(onRectangle) != QColor(Qt::red));
    m_desktop.key(u"ctrl+y"_s);
    QCOMPARE(m_desktop.screen().pixelColor(onRectangle), QColor(Qt::red));
    m_desktop.shot(u"capture-rectangle-undone-and-redone"_s);
    press(Ellipse);
    m_desktop.drag(px(QPoint(420, 270)), px(QPoint(500, 330)));
    press(Arrow);
    m_desktop.drag(px(QPoint(520, 330)), px(QPoint(600, 270)));
    press(Pixelate);
    m_desktop.drag(px(QPoint(620, 270)), px(QPoint(700, 330)));
    // And from the toolbar.
    press(Undo);
    press(Redo);
    m_desktop.shot(u"capture-shapes-and-pixelated"_s);

    // Text, left by the send button itself.
    press(Text);
    // Where the screen had no red before, so that red there is the text's.
    QPoint textAt;
    const QSize textSize = px(QSize(200, 30));
    for (const QPoint candidate : { QPoint(450, 470), QPoint(330, 520), QPoint(560, 520), QPoint(330, 420) }) {
        if (redPixels(screenBefore, QRect(px(candidate), textSize)) == 0) {
            textAt = px(candidate);
            break;
        }
    }
    QVERIFY(!textAt.isNull());
    m_desktop.click(textAt);
    m_desktop.type(u"WWWW MMMM"_s);
    m_desktop.shot(u"capture-text-typed"_s);
    press(Send);

    QVERIFY(
        tests::JourneyDesktop::waitUntil([&] { return picupload().value(u"count"_s).toInt() == before + 1; }, 20000));
    QVERIFY(tests::JourneyDesktop::waitUntil([&] { return pageLogged(u"sendcapture"_s); }, 10000));
    QVERIFY(pageLogged(u"qdclient.uploading()"_s));
    QTest::qWait(500);
    m_desktop.shot(u"capture-sent"_s);

    const QByteArray file = QByteArray::fromBase64(picupload().value(u"last_file"_s).toString().toLatin1());
    QImage sent;
    QVERIFY(sent.loadFromData(file, "JPG"));
    QCOMPARE(sent.size(), selection.size());
    sent.save(m_desktop.shotFolder() + u"/received-capture.png"_s);
    // The text in its colour where it was typed, and the rectangle kept.
    const QPoint textInPicture = textAt - selection.topLeft();
    QVERIFY2(redPixels(sent, QRect(textInPicture, textSize)) > 15, "the typed text is not in the picture");
    QVERIFY(redPixels(sent, px(QRect(50, 17, 20, 6))) > 5);
}

void TstCaptureJourney::uploadThroughTheDialog()
{
    const QString documents = m_desktop.home() + u"/Documents"_s;
    QVERIFY(QDir().mkpath(documents));
    const QString name = u"报价单.txt"_s;
    {
        QFile small(documents + u'/' + name);
        QVERIFY(small.open(QIODevice::WriteOnly));
        small.write("quote\n");
        QFile big(documents + u"/big.zip"_s);
        QVERIFY(big.open(QIODevice::WriteOnly));
        QVERIFY(big.resize(6 * 1024 * 1024));
    }
    const auto main = m_desktop.windows(u"QUINDO"_s);
    QVERIFY(!main.isEmpty());

    for (const QString &file : { name, u"big.zip"_s }) {
        const int pages = picupload().value(u"page_count"_s).toInt();
        const auto button = pageButton(u"传文件"_s);
        QVERIFY(button);
        m_desktop.click(*button);
        const auto dialog = m_desktop.waitForWindow(u"文件传送"_s);
        QVERIFY2(dialog, "no upload dialog");
        // Centred on the main window.
        QVERIFY2((dialog->center() - main.first().center()).manhattanLength() < m_desktop.px(40),
            qPrintable(u"dialog at %1,%2"_s.arg(dialog->x()).arg(dialog->y())));
        m_desktop.shot(u"upload-dialog"_s);
        // "选择文件..": the first button has the focus.
        m_desktop.key(u"space"_s);
        const auto chooser = m_desktop.waitForWindow(u"选择文件"_s);
        QVERIFY2(chooser, "no file chooser");
        QVERIFY2((chooser->center() - dialog->center()).manhattanLength() < m_desktop.px(40),
            qPrintable(u"chooser at %1,%2"_s.arg(chooser->x()).arg(chooser->y())));
        m_desktop.shot(u"upload-chooser"_s);
        // The name typed into the chooser; typing other than ASCII through
        // xdotool now and then drops a character on a busy machine: again then.
        bool chosen = false;
        for (int attempt = 0; attempt < 3 && !chosen; ++attempt) {
            m_desktop.key(u"ctrl+a"_s);
            m_desktop.type(file);
            m_desktop.key(u"Return"_s);
            chosen = tests::JourneyDesktop::waitUntil([&] { return m_desktop.windows(u"选择文件"_s).isEmpty(); }, 3000);
        }
        QVERIFY2(chosen, "the file chooser did not take the name");
        m_desktop.shot(u"upload-chosen"_s);
        const int windows = m_desktop.visibleWindowCount();
        // "传送", two stops on.
        m_desktop.key(u"Tab"_s);
        m_desktop.key(u"Tab"_s);
        m_desktop.key(u"space"_s);
        if (file == name) {
            QVERIFY(tests::JourneyDesktop::waitUntil(
                [&] { return picupload().value(u"page_count"_s).toInt() == pages + 1; }, 20000));
            QVERIFY(tests::JourneyDesktop::waitUntil([&] { return pageLogged(u"sendfile"_s); }, 10000));
            QCOMPARE(picupload().value(u"page_file_name"_s).toString(), name);
            QVERIFY(tests::JourneyDesktop::waitUntil([&] { return m_desktop.windows(u"文件传送"_s).isEmpty(); }, 5000));
            m_desktop.shot(u"upload-sent"_s);
        } else {
            // Refused before sending, with a message in front.
            QVERIFY(tests::JourneyDesktop::waitUntil([&] { return m_desktop.visibleWindowCount() > windows; }, 5000));
            QTest::qWait(300);
            m_desktop.shot(u"upload-too-big"_s);
            QCOMPARE(picupload().value(u"page_count"_s).toInt(), pages);
            QCOMPARE(pageLogCount(u"sendfile"_s), 1);
        }
    }
}

int main(int argc, char *argv[])
{
    // QT_SCALE_FACTOR=2 runs the journeys with the client at 2x on a screen
    // twice as large, as a 2x desktop has. The test itself is not scaled: it
    // looks and points in the screen's pixels.
    journeyScale = qEnvironmentVariableIntValue("QT_SCALE_FACTOR") == 2 ? 2 : 1;
    qunsetenv("QT_SCALE_FACTOR");
    return tests::runOnVirtualDisplay<TstCaptureJourney>(
        argc, argv, journeyScale > 1 ? u"3840x2160x24"_s : u"1920x1080x24"_s);
}

#include "tst_capturejourney.moc"
