// The sign-in answer read by position, the check page's verdict, the
// password encoding and the addresses built from them.

#include "core/settings/signinanswer.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace quindo::core;

// Registering both enums lets QTest hold them in data columns and fetch them with QFETCH.
Q_DECLARE_METATYPE(quindo::core::SigninOutcome)
Q_DECLARE_METATYPE(quindo::core::CheckOutcome)

namespace {

// These are the login host, web host and service domain that checkPageAddress and workbenchAddress
// are given. In the rows, hosts under example.com such as w3 and w5 pass, and hosts under
// example.net or example.org come back empty.
ServiceHosts hosts()
{
    ServiceHosts result;
    result.loginHost = QUrl(u"http://login.example.com"_s);
    result.webHost = QUrl(u"http://www.example.com"_s);
    result.serviceDomain = u"example.com"_s;
    return result;
}

// An answer as the login host writes it.
QString answer(const QString &url, const QString &title, const QString &text, const QString &islogin)
{
    // The fields keep a fixed order with islogin last, uname is always the same, and an empty
    // argument leaves its field as an empty string.
    return u"{\"url\":\"%1\",\"uname\":\"演示客服\",\"adtitle\":\"%2\",\"adtxt\":\"%3\","
           "\"adurl\":\"http://www.example.com/n/1\",\"islogin\":\"%4\"}"_s.arg(url, title, text, islogin);
}

// How the web view hands back a page it shows as text.
QString asShownText(const QString &body)
{
    // The "shown as text" row passes an answer wrapped this way and expects the same fields as a
    // bare one.
    return u"<html><head><meta name=\"color-scheme\" content=\"light dark\"></head><body>"
           "<pre style=\"word-wrap: break-word; white-space: pre-wrap;\">"_s
        + body + u"</pre></body></html>";
}

} // namespace

class TestSigninAnswer : public QObject
{
    Q_OBJECT

private slots:
    void readAnswer_data();
    void readAnswer();
    void repairNotice_data();
    void repairNotice();
    void checkResult_data();
    void checkResult();
    void passwordEncoding_data();
    void passwordEncoding();
    void signinAddress_data();
    void signinAddress();
    void checkPageAddress_data();
    void checkPageAddress();
    void workbenchAddress_data();
    void workbenchAddress();
};

void TestSigninAnswer::readAnswer_data()
{
    QTest::addColumn<QString>("markup");
    QTest::addColumn<SigninOutcome>("outcome");
    QTest::addColumn<int>("code"); // -1: no result text
    QTest::addColumn<QString>("checkAddress");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");

    // The answer carries "&amp;" where the address needs "&"; checkRead is the address as
    // readSigninAnswer should return it, with the entity undone.
    const QString check = u"http://login.example.com/check.jsp?t=9&amp;zh=demo"_s;
    const QString checkRead = u"http://login.example.com/check.jsp?t=9&zh=demo"_s;

    // islogin maps 1 to Accepted, 0 to NetworkTrouble, 2 to Refused and another number such as 7
    // to Unknown, and the number itself is kept in resultCode in each case.
    QTest::newRow("1 accepted") << answer(check, u"系统通知"_s, u"今晚维护"_s, u"1"_s) << SigninOutcome::Accepted << 1
                                << checkRead << u"系统通知"_s << u"今晚维护"_s;
    QTest::newRow("0 network") << answer(check, {}, {}, u"0"_s) << SigninOutcome::NetworkTrouble << 0 << checkRead
                               << QString() << QString();
    QTest::newRow("2 refused, shown as text") << asShownText(answer(check, u"通知"_s, {}, u"2"_s))
                                              << SigninOutcome::Refused << 2 << checkRead << u"通知"_s << QString();
    QTest::newRow("other code") << answer(check, {}, {}, u"7"_s) << SigninOutcome::Unknown << 7 << checkRead
                                << QString() << QString();
    // Only leading digits count: "1ok" reads as 1, and "yes", having none, reads as 0 and so as
    // NetworkTrouble. An empty value gives NoResult and no code.
    QTest::newRow("digits then text") << answer(check, {}, {}, u"1ok"_s) << SigninOutcome::Accepted << 1 << checkRead
                                      << QString() << QString();
    QTest::newRow("no digits reads as 0")
        << answer(check, {}, {}, u"yes"_s) << SigninOutcome::NetworkTrouble << 0 << checkRead << QString() << QString();
    QTest::newRow("empty result") << answer(check, {}, {}, QString()) << SigninOutcome::NoResult << -1 << checkRead
                                  << QString() << QString();
    // A page with no islogin key at all gives NoResult with empty address and notice fields.
    QTest::newRow("no islogin at all") << u"<html><body><h1>404 Not Found</h1></body></html>"_s
                                       << SigninOutcome::NoResult << -1 << QString() << QString() << QString();

    // Every comma, space and "amp;" is dropped from the fields, so "a=1,2&amp;b=3&amp;amp;c" reads
    // "a=12&b=3&c" and "一, 二" reads "一二".
    QTest::newRow("commas, spaces and amp; in fields")
        << answer(u"http://login.example.com/c.jsp?a=1,2&amp;b=3&amp;amp;c"_s, u"一, 二"_s, u"第 一,第二"_s, u"1"_s)
        << SigninOutcome::Accepted << 1 << u"http://login.example.com/c.jsp?a=12&b=3&c"_s << u"一二"_s << u"第一第二"_s;
    // The view normalises line ends to LF; a field must not keep one.
    QTest::newRow("line breaks between members")
        << u"{\"url\":\"http://login.example.com/c.jsp?t=1\"\n,\"uname\":\"x\",\r\n\"adtitle\":\"标\ttitle\"\n,"
           "\"adtxt\":\"\",\"adurl\":\"\",\n\"islogin\":\n\"1\"\n}"_s
        << SigninOutcome::Accepted << 1 << u"http://login.example.com/c.jsp?t=1"_s << u"标title"_s << QString();
    // With the keys out of their usual order and unquoted, the address reads empty, yet islogin
    // still gives 2, so the outcome does not depend on reading the address.
    QTest::newRow("end key before start key")
        << u"{uname:1,url:http://x/,islogin:2}"_s << SigninOutcome::Refused << 2 << QString() << QString() << QString();

    // Known error wording from an older view, or the web view's neterror page, gives ErrorPage
    // with no code. None of these rows holds islogin.
    QTest::newRow("old view: server not found")
        << u"<html><title>找不到服务器</title><body></body></html>"_s << SigninOutcome::ErrorPage << -1 << QString()
        << QString() << QString();
    // A real answer whose notice shares wording with the cannot-show row below still reads as
    // Accepted, with its notice intact.
    QTest::newRow("notice naming an error text")
        << answer(check, u"通知"_s, u"图片无法显示请刷新"_s, u"1"_s) << SigninOutcome::Accepted << 1 << checkRead
        << u"通知"_s << u"图片无法显示请刷新"_s;
    QTest::newRow("old view: cannot show")
        << u"<p>该页无法显示</p>"_s << SigninOutcome::ErrorPage << -1 << QString() << QString() << QString();
    QTest::newRow("old view: invalid address")
        << u"<p>该地址无效</p>"_s << SigninOutcome::ErrorPage << -1 << QString() << QString() << QString();
    QTest::newRow("web view error page")
        << u"<html dir=\"ltr\"><head><title>127.0.0.1</title></head><body id=\"t\" class=\"neterror\">"
           "<div id=\"main-frame-error\" class=\"interstitial-wrapper\">ERR_CONNECTION_REFUSED</div></body></html>"_s
        << SigninOutcome::ErrorPage << -1 << QString() << QString() << QString();
    // The missing-file wording is found even with spaces inside it, and it gives its own outcome,
    // FileMissing.
    QTest::newRow("missing file, spaced") << u"<p>系统 找不到指定的 文件。</p>"_s << SigninOutcome::FileMissing << -1
                                          << QString() << QString() << QString();
}

void TestSigninAnswer::readAnswer()
{
    QFETCH(QString, markup);
    QFETCH(SigninOutcome, outcome);
    QFETCH(int, code);
    QFETCH(QString, checkAddress);
    QFETCH(QString, title);
    QFETCH(QString, text);

    const SigninAnswer read = readSigninAnswer(markup, AnsiCodec());
    QCOMPARE(read.outcome, outcome);
    // value_or(-1) folds "no result code" into the column's -1, so a row expecting -1 fails if any
    // code is read.
    QCOMPARE(read.resultCode.value_or(-1), code);
    QCOMPARE(read.checkAddress, checkAddress);
    QCOMPARE(read.noticeTitle, title);
    QCOMPARE(read.noticeText, text);
}

void TestSigninAnswer::repairNotice_data()
{
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("repaired");

    // The UTF-8 bytes of the text, decoded through the code page, give the misread form that the
    // repair must undo. The QVERIFY makes sure the misread really differs, so the row cannot pass
    // by leaving the text alone.
    const AnsiCodec gbk;
    const QString viaCodePage = gbk.decode(u"今晚系统维护"_s.toUtf8());
    QVERIFY(viaCodePage != u"今晚系统维护");

    QTest::newRow("read right stays") << u"系统维护通知"_s << u"系统维护通知"_s;
    // Code-page bytes of these two read as valid two-byte UTF-8.
    QTest::newRow("read right, short") << u"系统"_s << u"系统"_s;
    // Spaces are dropped from repaired text, as "Hello world" shows, while accented Latin such as
    // "café" is left unchanged.
    QTest::newRow("ascii") << u"Hello world"_s << u"Helloworld"_s;
    QTest::newRow("misread through the code page") << viaCodePage << u"今晚系统维护"_s;
    // As the web view shows a UTF-8 page without a charset.
    QTest::newRow("misread as windows-1252") << u"æ&nbsp;‡é¢˜"_s << u"标题"_s;
    // The misread in the row above contains an &nbsp; entity, and the repair still recovers the
    // two characters.
    QTest::newRow("misread as windows-1252, 2") << u"æ¼”ç¤º"_s << u"演示"_s;
    QTest::newRow("latin text stays") << u"café"_s << u"café"_s;
    // The extra characters on both sides are removed, and only the two in the middle remain.
    QTest::newRow("stray characters") << u"認溝類臟通知認臟"_s << u"通知"_s;
}

void TestSigninAnswer::repairNotice()
{
    QFETCH(QString, shown);
    QFETCH(QString, repaired);
    QCOMPARE(repairNoticeText(shown, AnsiCodec()), repaired);
}

void TestSigninAnswer::checkResult_data()
{
    // The column holds std::optional so that a missing islogin element (nullopt) can be told apart
    // from an empty one; both read as Pending.
    QTest::addColumn<std::optional<QString>>("islogin");
    QTest::addColumn<CheckOutcome>("outcome");

    QTest::newRow("no element") << std::optional<QString>() << CheckOutcome::Pending;
    QTest::newRow("empty") << std::optional<QString>(u""_s) << CheckOutcome::Pending;
    QTest::newRow("1") << std::optional<QString>(u"1"_s) << CheckOutcome::Accepted;
    // The value is trimmed before it is read, so " 1\n" counts as 1. The row for 3 shows that a
    // number outside 0, 1 and 2 stays Pending.
    QTest::newRow("1 spaced") << std::optional<QString>(u" 1\n"_s) << CheckOutcome::Accepted;
    QTest::newRow("0") << std::optional<QString>(u"0"_s) << CheckOutcome::Abnormal;
    QTest::newRow("2") << std::optional<QString>(u"2"_s) << CheckOutcome::SignedInElsewhere;
    QTest::newRow("3") << std::optional<QString>(u"3"_s) << CheckOutcome::Pending;
}

void TestSigninAnswer::checkResult()
{
    QFETCH(std::optional<QString>, islogin);
    QFETCH(CheckOutcome, outcome);
    QCOMPARE(readCheckResult(islogin), outcome);
}

void TestSigninAnswer::passwordEncoding_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("encoded");

    // Each code-page value is XORed with the key and written in hex, with "00" before results
    // shorter than four digits. For example, 'a' is 0x61, and 0x61^0xA7 = 0xC6 gives "00C6"; three
    // letters give twelve digits.
    QTest::newRow("three letters: twelve digits") << u"abc"_s << 0xA7 << u"00C600C500C4"_s;
    QTest::newRow("digits") << u"19"_s << 0xA7 << u"0096009E"_s;
    QTest::newRow("empty") << QString() << 0xA7 << QString();
    QTest::newRow("other key") << u"~"_s << 0x80 << u"00FE"_s;
    // 你 is C4E3 in the code page.
    QTest::newRow("double byte: four digits") << u"你a"_s << 0xA7 << u"C44400C6"_s;
    QTest::newRow("full-width letter") << u"Ａ"_s << 0xA7 << u"A366"_s;
    // Outside the code page a character is '?', as the system encodes it.
    QTest::newRow("not in the code page") << u"😀"_s << 0xA7 << u"00980098"_s;
    // 0x41^0x41 = 0 prints as "0", so "00" plus "0" gives a three-digit result.
    QTest::newRow("one-digit result") << u"A"_s << 0x41 << u"000"_s;
}

void TestSigninAnswer::passwordEncoding()
{
    QFETCH(QString, text);
    QFETCH(int, key);
    QFETCH(QString, encoded);
    QCOMPARE(ly_jiami(text, key, AnsiCodec()), encoded);
}

void TestSigninAnswer::signinAddress_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("jobNumber");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("address");

    const QString base = u"http://login.example.com/microsoft-lo.jsp?"_s;
    // "00C6" is what ly_jiami gives for "a" with key 0xA7 in the password rows. The m parameter is
    // added only for a non-zero mode.
    QTest::newRow("workbench mode") << u"demo"_s << u"qd"_s << 2 << base + u"zh=demo&gh=qd&password=00C6&client=vb&m=2";
    QTest::newRow("simple mode") << u"demo"_s << u"qd"_s << 1 << base + u"zh=demo&gh=qd&password=00C6&client=vb&m=1";
    QTest::newRow("no mode") << u"demo"_s << u"qd"_s << 0 << base + u"zh=demo&gh=qd&password=00C6&client=vb";
    // Account and job number are percent-encoded as query values, so &, =, +, @, space and #
    // cannot split or alter the query; Chinese text goes out as UTF-8 bytes.
    QTest::newRow("values encoded") << u"a&b=c+d@x.cn #1"_s << u"q&d"_s << 2
                                    << base + u"zh=a%26b%3Dc%2Bd%40x.cn%20%231&gh=q%26d&password=00C6&client=vb&m=2";
    QTest::newRow("chinese account") << u"客服"_s << u"qd"_s << 0
                                     << base + u"zh=%E5%AE%A2%E6%9C%8D&gh=qd&password=00C6&client=vb";
    // These inputs match AccountHint and JobNumberHint, since withoutHint turns both to empty and
    // the address keeps zh and gh empty.
    QTest::newRow("hints removed") << u"ID/手机号/邮箱"_s << u"请输入工号"_s << 0
                                   << base + u"zh=&gh=&password=00C6&client=vb";
}

void TestSigninAnswer::signinAddress()
{
    QFETCH(QString, account);
    QFETCH(QString, jobNumber);
    QFETCH(int, mode);
    QFETCH(QString, address);

    const SigninQuery query{ withoutHint(account, AccountHint), withoutHint(jobNumber, JobNumberHint), u"00C6"_s,
        mode };
    const QUrl url = quindo::core::signinAddress(QUrl(u"http://login.example.com"_s), query);
    QCOMPARE(url.toString(QUrl::FullyEncoded), address);
    // With an empty base address, the result must be an invalid URL.
    QVERIFY(!quindo::core::signinAddress(QUrl(), query).isValid());
}

void TestSigninAnswer::checkPageAddress_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("address"); // empty: refused

    // banbenhao carrying the given version is appended to an existing query, or becomes the only
    // query item.
    QTest::newRow("with a query") << u"http://login.example.com/check.jsp?t=9&zh=demo"_s
                                  << u"http://login.example.com/check.jsp?t=9&zh=demo&banbenhao=2.1.30"_s;
    QTest::newRow("without a query") << u"http://w3.example.com/check.jsp"_s
                                     << u"http://w3.example.com/check.jsp?banbenhao=2.1.30"_s;
    // A relative field resolves against the sign-in address's host.
    QTest::newRow("relative") << u"/check.jsp?t=1"_s << u"http://login.example.com/check.jsp?t=1&banbenhao=2.1.30"_s;
    // Empty, off-domain, javascript: and file: fields all give nullopt, which the test compares as
    // an empty address.
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("another host") << u"http://evil.example.net/check.jsp?t=1"_s << QString();
    QTest::newRow("script") << u"javascript:alert(1)//?"_s << QString();
    QTest::newRow("local file") << u"file:///etc/passwd?"_s << QString();
}

void TestSigninAnswer::checkPageAddress()
{
    QFETCH(QString, field);
    QFETCH(QString, address);

    const QUrl signin(u"http://login.example.com/microsoft-lo.jsp?zh=demo"_s);
    const auto url = quindo::core::checkPageAddress(field, u"2.1.30"_s, signin, hosts());
    QCOMPARE(url ? url->toString(QUrl::FullyEncoded) : QString(), address);
}

void TestSigninAnswer::workbenchAddress_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("address"); // empty: refused
    QTest::addColumn<QString>("server");

    // Accepted addresses pass through unchanged, https included, and a relative one resolves
    // against the check page's host.
    QTest::newRow("server 3") << u"http://w3.example.com/workbench.html?u=1"_s
                              << u"http://w3.example.com/workbench.html?u=1"_s << u"3"_s;
    QTest::newRow("tls") << u"https://w5.example.com/wb"_s << u"https://w5.example.com/wb"_s << u"5"_s;
    QTest::newRow("relative") << u"/workbench.html?sid=1"_s << u"http://login.example.com/workbench.html?sid=1"_s
                              << u"o"_s;
    QTest::newRow("another host") << u"http://w3.example.org/wb"_s << QString() << QString();
    QTest::newRow("empty") << QString() << QString() << QString();
}

void TestSigninAnswer::workbenchAddress()
{
    QFETCH(QString, value);
    QFETCH(QString, address);
    QFETCH(QString, server);

    const QUrl check(u"http://login.example.com/check.jsp?t=1"_s);
    const auto url = quindo::core::workbenchAddress(value, check, hosts());
    QCOMPARE(url ? url->toString(QUrl::FullyEncoded) : QString(), address);
    // Huandizhi of the kept address is expected to be "3" for w3, "5" for w5 and "o" for the login
    // host; refused rows compare against empty.
    QCOMPARE(url ? Huandizhi(*url) : QString(), server);
}

QTEST_GUILESS_MAIN(TestSigninAnswer)
#include "tst_signinanswer.moc"
