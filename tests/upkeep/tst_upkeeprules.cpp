// The rules of the upkeep that need no service: the version comparison,
// the four notice lines, the links of the notice popups and the names a
// download may take.

#include "fakes/fakehtmlview.h"
#include "support/pointerevents.h"
#include "upkeep/feedbackform.h"
#include "upkeep/maintenance.h"
#include "upkeep/noticepopup.h"
#include "upkeep/versioncheck.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace quindo;
using upkeep::NoticePopup;
using upkeep::VersionVerdict;

// Rule checks that need no network: each slot ending in _data feeds its rows to the slot of the
// same name without it, and the other slots build a popup or a form on a fake view directly.
class TestUpkeepRules : public QObject
{
    Q_OBJECT

private slots:
    void versions_data();
    void versions();
    void fourLines_data();
    void fourLines();
    void links_data();
    void links();
    void downloadNames_data();
    void downloadNames();
    void cornerPlace();
    void noticeShowsMarkupAsText();
    void noticeClosePictureOnHover();
    void serviceNoticeByOrigin_data();
    void serviceNoticeByOrigin();
    void noticeAddresses();
    void feedbackTakesBoundedText();
    void feedbackSaysWhenThePageIsMissing();
    void feedbackAgainPlacesTheForm();
};

namespace {
// Report page given to every FeedbackForm here; feedbackTakesBoundedText also marks it complete on
// the fake view so that the form's fill step has a page to write into.
const QUrl ReportPage(u"https://login.quindo.example/save_error.jsp"_s);
} // namespace

// A notice's title and text are shown as given: a link or a local picture in
// them is not rendered.
void TestUpkeepRules::noticeShowsMarkupAsText()
{
    NoticePopup popup(u"QUINDO通知"_s);
    const QString title = u"<a href='file:///etc/passwd'>点我</a>"_s;
    popup.setTitle(title);
    popup.fillText(u"<img src='file:///tmp/x.png'>内容"_s);
    // Label5 holds the title; with the plain text format the anchor markup shows as characters,
    // which the check below confirms.
    QCOMPARE(popup.Label5()->textFormat(), Qt::PlainText);
    QVERIFY(popup.Label5()->text().contains(u"<a href"_s));
    // All four text lines are checked, not only the first one that the short text lands on.
    for (int line = 0; line < 4; ++line)
        QCOMPARE(popup.Label2(line)->textFormat(), Qt::PlainText);
    QVERIFY(popup.Label2(0)->text().contains(u"<img"_s));
}

// The close area keeps its picture for the pointer: it shows while the
// pointer is on the area, and a click on either closes the notice.
void TestUpkeepRules::noticeClosePictureOnHover()
{
    NoticePopup popup(u"QUINDO通知"_s);
    popup.show();
    // Waits until the window is exposed, so that the visibility of its children reflects a shown
    // window.
    QVERIFY(QTest::qWaitForWindowExposed(&popup));
    QLabel *area = popup.Label1();
    QLabel *picture = popup.Image1();
    QCOMPARE(area->toolTip(), u"关闭"_s);
    QVERIFY(!picture->isVisible());
    // The picture covers exactly the close area, at the area's own origin, so a click at the
    // centre of either lands on the same spot.
    QCOMPARE(picture->geometry(), area->rect());
    QVERIFY(!picture->pixmap().isNull());

    // Enter and leave are sent straight to the area instead of moving the mouse, so the outcome
    // does not depend on where the real pointer is.
    tests::sendEnter(area);
    QVERIFY(picture->isVisible());
    tests::sendLeave(area);
    QVERIFY(!picture->isVisible());

    tests::sendEnter(area);
    // The first close goes through the picture while it shows; after showing the popup again the
    // second goes through the bare area.
    QTest::mouseClick(picture, Qt::LeftButton, {}, picture->rect().center());
    QVERIFY(!popup.isVisible());
    // Shown again, the popup starts without the picture.
    popup.show();
    QVERIFY(!picture->isVisible());
    QTest::mouseClick(area, Qt::LeftButton, {}, area->rect().center());
    QVERIFY(!popup.isVisible());
}

// Each row changes one part of the address: scheme, letter case of the host, an explicit default
// port, a longer host that contains the name, the name in the path or query, another port. Only
// the rows with https, the same host in any case and port 443 match.
void TestUpkeepRules::serviceNoticeByOrigin_data()
{
    QTest::addColumn<QUrl>("page");
    QTest::addColumn<bool>("service");
    QTest::newRow("login host") << QUrl(u"https://login.quindo.example/ad1.jsp?I=5"_s) << true;
    QTest::newRow("capitals") << QUrl(u"HTTPS://Login.Quindo.Example/ad1.jsp"_s) << true;
    QTest::newRow("default port written") << QUrl(u"https://login.quindo.example:443/ad1.jsp"_s) << true;
    QTest::newRow("name inside another host") << QUrl(u"https://login.quindo.example.evil.test/ad1.jsp"_s) << false;
    QTest::newRow("name in the path") << QUrl(u"https://evil.test/login.quindo.example/ad1.jsp"_s) << false;
    QTest::newRow("name in the query") << QUrl(u"https://evil.test/?h=login.quindo.example"_s) << false;
    QTest::newRow("other port") << QUrl(u"https://login.quindo.example:8443/ad1.jsp"_s) << false;
    QTest::newRow("plain http") << QUrl(u"http://login.quindo.example/ad1.jsp"_s) << false;
}

void TestUpkeepRules::serviceNoticeByOrigin()
{
    QFETCH(QUrl, page);
    // The second check shows that an empty reference never matches, whatever the page.
    QTEST(upkeep::Maintenance::sameOrigin(page, QUrl(u"https://login.quindo.example"_s)), "service");
    QVERIFY(!upkeep::Maintenance::sameOrigin(page, QUrl()));
}

void TestUpkeepRules::noticeAddresses()
{
    const QUrl login(u"http://127.0.0.1:8080"_s);
    QCOMPARE(upkeep::Maintenance::noticeAddress(u"/workbench.html"_s, login), u"http://127.0.0.1:8080/workbench.html"_s);
    QCOMPARE(upkeep::Maintenance::noticeAddress(u"https://ad.example/x"_s, login), u"https://ad.example/x"_s);
    // Only a path is completed: anything else stays as it is, for the desktop's check.
    QCOMPARE(upkeep::Maintenance::noticeAddress(u"&b=1&ggi=1"_s, login), u"&b=1&ggi=1"_s);
    // A null address stays null rather than becoming the bare login origin.
    QCOMPARE(upkeep::Maintenance::noticeAddress(QString(), login), QString());
}

// A page's script error of any size: the form takes a bounded part, at once.
void TestUpkeepRules::feedbackTakesBoundedText()
{
    fakes::FakeHtmlView view;
    // Only the two fields the form fills are registered, so their values can be read back after
    // the fill step.
    view.elements.insert(u"error_miaoshu"_s, {});
    view.elements.insert(u"error_file"_s, {});
    upkeep::FeedbackForm form(view, ReportPage);
    // 400000 characters, far above DescriptionLimit, passed in every text argument so each cut
    // happens at once.
    const QString huge(400000, u'x');
    QElapsedTimer clock;
    clock.start();
    form.send_error(u"0"_s, huge, huge, huge, huge, QRect(), true);
    // Lets any queued work from send_error run before the clock is read, so deferred slowness also
    // fails the test.
    QCoreApplication::processEvents();
    QVERIFY2(clock.elapsed() < 3000, "the form froze over a long text");
    // The shown text may carry labels around the description, allowed up to 400 extra characters,
    // and must end in at least DescriptionLimit of the x characters.
    QVERIFY(form.Text1()->toPlainText().size() < upkeep::FeedbackForm::DescriptionLimit + 400);
    QVERIFY(form.Text1()->toPlainText().endsWith(QString(upkeep::FeedbackForm::DescriptionLimit, u'x')));

    // The page is marked complete, then one direct call of Timer1_Timer writes the fields, with no
    // real timer wait.
    view.simulateDocumentComplete(ReportPage);
    form.Timer1_Timer();
    // Each field has its own limit: error_miaoshu is cut to DescriptionLimit and error_file to
    // FileLimit.
    QCOMPARE(view.elements.value(u"error_miaoshu"_s).value(platform::ElementProperty::Value).size(),
             upkeep::FeedbackForm::DescriptionLimit);
    QCOMPARE(view.elements.value(u"error_file"_s).value(platform::ElementProperty::Value).size(),
             upkeep::FeedbackForm::FileLimit);
}

// The report page never loads: "立即反馈问题" says so, and Timer1 gives up.
void TestUpkeepRules::feedbackSaysWhenThePageIsMissing()
{
    // No elements are registered and no completion is signalled, so the report page never counts
    // as loaded.
    fakes::FakeHtmlView view;
    upkeep::FeedbackForm form(view, ReportPage);
    form.send_error(u"1"_s, u"demo"_s, {}, {}, {}, QRect(), true);
    form.Text1()->setPlainText(u"按钮点了没反应"_s);
    // Send with a description but no page: Label9 shows the missing-page note and Picture1, which
    // shows after a send in the other tests, stays hidden.
    form.Command1()->click();
    QVERIFY(form.Label9()->isVisibleTo(&form));
    QCOMPARE(form.Label9()->text(), upkeep::FeedbackForm::PageMissingNote);
    QVERIFY(!form.Picture1()->isVisibleTo(&form));

    // Hidden first, so the check after the ticks proves that Timer1 shows the note again when it
    // gives up rather than leaving it over from the click.
    form.Label9()->hide();
    QVERIFY(form.Timer1()->isActive());
    // FillWaitMs divided by FillMs ticks make up the whole wait; after the last one the timer must
    // have stopped.
    for (int tick = 0; tick < upkeep::FeedbackForm::FillWaitMs / upkeep::FeedbackForm::FillMs; ++tick)
        form.Timer1_Timer();
    QVERIFY(!form.Timer1()->isActive());
    QVERIFY(form.Label9()->isVisibleTo(&form));
    QCOMPARE(form.Label9()->text(), upkeep::FeedbackForm::PageMissingNote);
    // The note stays inside the form.
    QVERIFY(form.rect().contains(form.Label9()->geometry()));

    // An empty description still gets its own note.
    form.Text1()->clear();
    form.Command1()->click();
    // With the text cleared, the empty-description note replaces the missing-page note.
    QCOMPARE(form.Label9()->text(), upkeep::FeedbackForm::EmptyNote);
}

void TestUpkeepRules::feedbackAgainPlacesTheForm()
{
    fakes::FakeHtmlView view;
    upkeep::FeedbackForm form(view, ReportPage);
    // The form is placed relative to this main-window frame, passed with false as the last
    // argument unlike the other form tests.
    const QRect mainFrame(100, 80, 900, 700);
    form.send_error(u"1"_s, u"demo"_s, {}, {}, {}, mainFrame, false);
    const QPoint placed = form.pos();
    // Moved away from where send_error put it; Command2 must put it back at the same point and
    // hide Picture1.
    form.move(placed + QPoint(300, 200));
    form.Command2()->click();
    QCOMPARE(form.pos(), placed);
    QVERIFY(!form.Picture1()->isVisibleTo(&form));
}

// Rows cover equality, each of the three positions deciding, number order rather than text order,
// trimming, and the shapes that give Unreadable: empty, two or four parts, letters, a sign, or an
// unreadable program version.
void TestUpkeepRules::versions_data()
{
    QTest::addColumn<QString>("service");
    QTest::addColumn<QString>("program");
    QTest::addColumn<VersionVerdict>("verdict");
    QTest::newRow("equal") << u"1.2.3"_s << u"1.2.3"_s << VersionVerdict::Same;
    QTest::newRow("newer revision") << u"1.2.4"_s << u"1.2.3"_s << VersionVerdict::Newer;
    QTest::newRow("newer minor, smaller revision") << u"1.3.0"_s << u"1.2.9"_s << VersionVerdict::Newer;
    // As text "1.10.0" sorts before "1.9.0"; compared as numbers 10 is above 9, so the service is
    // Newer.
    QTest::newRow("numbers, not text") << u"1.10.0"_s << u"1.9.0"_s << VersionVerdict::Newer;
    QTest::newRow("older") << u"1.2.2"_s << u"1.2.3"_s << VersionVerdict::Older;
    QTest::newRow("older major") << u"0.9.9"_s << u"1.0.0"_s << VersionVerdict::Older;
    // Surrounding spaces are trimmed before reading, so " 1.2.4 " counts as 1.2.4.
    QTest::newRow("spaces around") << u" 1.2.4 "_s << u"1.2.3"_s << VersionVerdict::Newer;
    QTest::newRow("empty") << QString() << u"1.2.3"_s << VersionVerdict::Unreadable;
    QTest::newRow("two numbers") << u"1.3"_s << u"1.2.3"_s << VersionVerdict::Unreadable;
    QTest::newRow("four numbers") << u"1.2.3.4"_s << u"1.2.3"_s << VersionVerdict::Unreadable;
    QTest::newRow("letters") << u"1.2.x"_s << u"1.2.3"_s << VersionVerdict::Unreadable;
    QTest::newRow("sign") << u"1.-2.3"_s << u"1.2.3"_s << VersionVerdict::Unreadable;
    QTest::newRow("program unreadable") << u"1.2.3"_s << QString() << VersionVerdict::Unreadable;
}

void TestUpkeepRules::versions()
{
    QFETCH(QString, service);
    QFETCH(QString, program);
    QTEST(upkeep::compareVersions(service, program), "verdict");
}

void TestUpkeepRules::fourLines_data()
{
    // Every character is 100 twips wide: 39 fit on the first line, 40 on
    // each of the others (a line takes characters while it is narrower than
    // its limit).
    QTest::addColumn<int>("length");
    // With 50 characters the first line takes 39 (3900 twips) and the second the remaining 11; 159
    // is exactly 39 + 40 + 40 + 40, and at 200 the 41 left over are dropped.
    QTest::addColumn<QList<int>>("lines");
    QTest::newRow("short") << 10 << QList<int>{10, 0, 0, 0};
    QTest::newRow("first line full") << 39 << QList<int>{39, 0, 0, 0};
    QTest::newRow("second line") << 50 << QList<int>{39, 11, 0, 0};
    QTest::newRow("all four") << 159 << QList<int>{39, 40, 40, 40};
    QTest::newRow("rest dropped") << 200 << QList<int>{39, 40, 40, 40};
}

void TestUpkeepRules::fourLines()
{
    QFETCH(int, length);
    QFETCH(QList<int>, lines);
    QString text;
    // Letters cycle from a to z, so a chunk out of place or repeated changes the joined text.
    for (int i = 0; i < length; ++i)
        text.append(QChar(u'a' + i % 26));
    // The width function gives 100 twips per character, so the line breaks depend only on
    // character counts.
    const auto filled = NoticePopup::fillLines(text, [](const QString &line) { return int(line.size()) * 100; });
    QString joined;
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(filled[std::size_t(i)].size(), lines.at(i));
        joined += filled[std::size_t(i)];
    }
    // In order, nothing repeated.
    QCOMPARE(joined, text.left(joined.size()));
}

// Each row gives the label clicked, whether the notice is an offer, whether the account is the
// administrator, the expected address (empty for none), the expected message, and the account's
// web address w.
void TestUpkeepRules::links_data()
{
    QTest::addColumn<int>("link");
    QTest::addColumn<bool>("offer");
    QTest::addColumn<bool>("admin");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("weblgurl");
    const QString w = u"http://web.example/lg?u=1"_s;
    const auto l3 = int(NoticePopup::Link::Label3), l4 = int(NoticePopup::Link::Label4);
    // For an administrator with w, the address is w with b and ggi added, ggi being the notice id
    // G7; b is 1 for 查看 and 查看详情, 0 for 购买 and 2 for 更多通知.
    QTest::newRow("查看, administrator") << l3 << false << true << w + u"&b=1&ggi=G7"_s << QString() << w;
    QTest::newRow("查看, user") << l3 << false << false << u"http://ad/"_s << QString() << w;
    QTest::newRow("购买, administrator") << l3 << true << true << w + u"&b=0&ggi=G7"_s << QString() << w;
    // A user who is not the administrator gets no address for an offer, only a message naming the
    // signed-in account agent2.
    QTest::newRow("购买, user") << l3 << true << false << QString() << u"您的账号：(agent2)不是账户总管理员,不可操作!"_s << w;
    QTest::newRow("更多通知, administrator") << l4 << false << true << w + u"&b=2&ggi=G7"_s << QString() << w;
    QTest::newRow("更多通知, user") << l4 << false << false << u"http://more/"_s << QString() << w;
    QTest::newRow("查看详情, administrator") << l4 << true << true << w + u"&b=1&ggi=G7"_s << QString() << w;
    QTest::newRow("查看详情, user") << l4 << true << false << u"http://ad/"_s << QString() << w;
    // A page without the account's address: the notice's own addresses.
    QTest::newRow("查看, administrator, no address") << l3 << false << true << u"http://ad/"_s << QString() << QString();
    QTest::newRow("购买, administrator, no address") << l3 << true << true << u"http://ad/"_s << QString() << QString();
    QTest::newRow("更多通知, administrator, no address") << l4 << false << true << u"http://more/"_s << QString() << QString();
}

void TestUpkeepRules::links()
{
    QFETCH(int, link);
    QFETCH(bool, offer);
    QFETCH(bool, admin);
    QFETCH(QString, address);
    QFETCH(QString, message);
    QFETCH(QString, weblgurl);
    // Administrator rows give the same name twice, user rows a different second name.
    const upkeep::NoticeAccount account{u"main1"_s, admin ? u"main1"_s : u"agent2"_s, weblgurl};
    // The last two arguments are the notice's own address and the more-notices address that the
    // user rows expect.
    const auto action = NoticePopup::linkAction(NoticePopup::Link(link), offer, account, u"G7"_s, u"http://ad/"_s,
                                                u"http://more/"_s);
    // No address compares as an empty string, matching the QString() rows.
    QCOMPARE(action.address.value_or(QString()), address);
    QCOMPARE(action.message, message);
    // A page without the account elements makes nobody the administrator.
    QVERIFY(!upkeep::NoticeAccount{}.isAdministrator());
}

// Only the last path part survives, with its leading dots and the characters <, >, :, | and ?
// removed; backslashes split like slashes, and a path that ends in a separator or is only dots
// gives an empty name.
void TestUpkeepRules::downloadNames_data()
{
    QTest::addColumn<QString>("local");
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << u"report.pdf"_s << u"report.pdf"_s;
    QTest::newRow("absolute") << u"/etc/cron.d/job"_s << u"job"_s;
    QTest::newRow("climbing") << u"../../.bashrc"_s << u"bashrc"_s;
    QTest::newRow("windows path") << u"C:\\Windows\\System32\\evil.dll"_s << u"evil.dll"_s;
    QTest::newRow("device characters") << u"a<b>:c|d?.txt"_s << u"abcd.txt"_s;
    QTest::newRow("folder only") << u"/tmp/"_s << QString();
    QTest::newRow("dots only") << u".."_s << QString();
}

void TestUpkeepRules::downloadNames()
{
    QFETCH(QString, local);
    QTEST(upkeep::Maintenance::safeBaseName(local), "name");
}

void TestUpkeepRules::cornerPlace()
{
    // 100 twips from the right edge, the bottom 4 % of the height above the bottom.
    const QRect screen(0, 0, 1000, 800);
    // At 96 dpi, 100 twips are about 7 pixels (100 × 96 / 1440 ≈ 6.7) and 4 % of 800 is 32, so the
    // 300 by 200 popup is placed at (693, 568).
    QCOMPARE(NoticePopup::cornerPlace(screen, QSize(300, 200), 96.0), QPoint(1000 - 7 - 300, 800 - 32 - 200));
}

// Creates the application these widget tests need and runs the private slots in the order they are
// declared.
QTEST_MAIN(TestUpkeepRules)
#include "tst_upkeeprules.moc"
