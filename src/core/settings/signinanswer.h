#pragma once

#include "core/settings/clientsettings.h"
#include "core/text/textcodec.h"

#include <QString>
#include <QStringView>
#include <QUrl>

#include <optional>

namespace quindo::core {

// How the login host's answer to a sign-in request turned out.
enum class SigninOutcome {
    NoResult, // no result code in the page: nothing happens until the request repeats
    Accepted, // islogin 1: go on to the check page
    NetworkTrouble, // islogin 0
    Refused, // islogin 2: wrong account or password
    Unknown, // any other code: nothing happens, as with NoResult
    ErrorPage, // the view's own page for a server it could not reach
    FileMissing, // the view's own page for a missing local file
};

// The answer page read by position: the login host writes a JSON-like
// object with the keys url, uname, adtitle, adtxt, adurl, islogin in this
// order, and the client has always read it by cutting between the keys.
struct SigninAnswer
{
    SigninOutcome outcome = SigninOutcome::NoResult;
    // The text after "islogin:" up to the end, "}" removed.
    QString resultText;
    // Its leading digits; 0 when it starts with anything else.
    std::optional<int> resultCode;
    // url: the check page's address, commas and "amp;" removed.
    QString checkAddress;
    // adtitle, adtxt: title and text for the notice popup.
    QString noticeTitle;
    QString noticeText;
};

// Reads the whole markup of the answer document (root element's outer HTML).
// The view's own error pages are told by their texts, unless the page
// carries an answer ("islogin"): a notice may well say "无法显示".
[[nodiscard]] SigninAnswer readSigninAnswer(QStringView markup, const AnsiCodec &codec);

// Undoes a view's reading of the login host's UTF-8 page in another
// charset: the code page (as the old system view did) or windows-1252 (the
// web view's default for a page without a charset). The repair is taken
// only when the text goes back into those bytes without loss and they read
// as well-formed UTF-8 of CJK-range characters, so text a view read right
// stays as it is. Spaces and the stray characters "認溝類臟" that the old
// reading left are removed either way.
[[nodiscard]] QString repairNoticeText(QStringView text, const AnsiCodec &codec);

// The check page's verdict, from the Value of its element "islogin".
enum class CheckOutcome {
    Pending, // not there yet, or anything else: keep polling
    Accepted, // "1": the element "url" holds the workbench address
    Abnormal, // "0": the account is blocked
    SignedInElsewhere, // "2": signed in elsewhere, repeated sign-in not allowed
};
[[nodiscard]] CheckOutcome readCheckResult(const std::optional<QString> &islogin);

// ly_jiami: the sign-in password encoding. Each character's code-page code
// XOR key, upper-case hex; results of other than four digits get "00" in
// front. With a key from 128 to 255 an ASCII character gives "00" and two
// digits, a double-byte character four.
[[nodiscard]] QString ly_jiami(QStringView text, int key, const AnsiCodec &codec);

// What the sign-in request carries. The texts are those of the login
// window; the hints a box may still show are taken out here.
struct SigninQuery
{
    QString account; // zh
    QString jobNumber; // gh
    QString encodedPassword; // password, already ly_jiami-encoded
    int mode = 0; // m: 1 simple, 2 workbench, 0 neither chosen
};

// Hints the account and job-number boxes show while empty.
inline constexpr char16_t AccountHint[] = u"ID/手机号/邮箱";
inline constexpr char16_t JobNumberHint[] = u"请输入工号";

[[nodiscard]] QString withoutHint(const QString &text, QStringView hint);

// "/microsoft-lo.jsp" on the login host with zh, gh, password, client=vb
// and m in that order, every value percent-encoded. Invalid without a
// login host.
[[nodiscard]] QUrl signinAddress(const QUrl &loginHost, const SigninQuery &query);

// The check page: the answer's url field followed by "&banbenhao=" and the
// version ("?banbenhao=" when the address has no query yet), resolved
// against the sign-in address. nullopt unless it is a web address of the
// service, since whatever the answer names is loaded next.
[[nodiscard]] std::optional<QUrl> checkPageAddress(
    const QString &checkAddress, const QString &version, const QUrl &signinUrl, const ServiceHosts &hosts);

// The workbench address from the check page's element "url", resolved
// against the check page. nullopt unless it is a web address of the
// service: the workbench view gets the client object.
[[nodiscard]] std::optional<QUrl> workbenchAddress(
    const QString &value, const QUrl &checkPage, const ServiceHosts &hosts);

// Huandizhi: the picture-upload server number, the second character of
// the workbench host ("w3.example.com" gives "3"). That is the address's
// ninth character, as the service counts it, for every "http://" address
// and still the right one for "https://". Empty for a shorter host.
[[nodiscard]] QString Huandizhi(const QUrl &workbench);

} // namespace quindo::core
