#include "core/settings/signinanswer.h"

#include <QStringDecoder>

#include <algorithm>
#include <array>

namespace quindo::core {

using namespace Qt::StringLiterals;

namespace {

// Texts of the pages a view shows in place of a server it cannot reach:
// those of the old system view, and the markers of the error page of the
// Chromium-based view.
constexpr std::array<QStringView, 5> ErrorPageTexts = {
    u"找不到服务器",
    u"无法显示",
    u"该地址无效",
    u"id=\"main-frame-error\"",
    u"class=\"neterror\"",
};

constexpr QStringView MissingFileText = u"系统找不到指定的文件";

// Left behind by the old view's misreading of the page.
constexpr QStringView StrayRun = u"認溝類臟";

bool containsAny(QStringView text, const auto &needles)
{
    return std::any_of(needles.begin(), needles.end(), [text](QStringView needle) { return text.contains(needle); });
}

// The text after the first startKey up to the first endKey; empty when
// either is missing or the end comes first.
QString between(const QString &text, QStringView startKey, QStringView endKey)
{
    const qsizetype start = text.indexOf(startKey);
    if (start < 0)
        return {};
    const qsizetype from = start + startKey.size();
    const qsizetype end = text.indexOf(endKey);
    if (end < from)
        return {};
    return text.mid(from, end - from);
}

// The leading number of a text as the service's readers take it: the
// leading digits, 0 when there are none. Nine digits at most, so that a
// stray long run cannot overflow.
int leadingNumber(QStringView text)
{
    int value = 0;
    for (qsizetype i = 0; i < text.size() && i < 9 && text[i].isDigit() && text[i].unicode() < 0x80; ++i)
        value = value * 10 + (text[i].unicode() - u'0');
    return value;
}

// The UTF-8 reading of bytes that came from a misread page: only when they
// are well-formed and every character is of the multi-byte kind that CJK
// text is made of (U+0800 and above) or ASCII. Correctly read Chinese text
// turned into code-page bytes almost never passes this.
std::optional<QString> utf8Reading(const QByteArray &bytes)
{
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString decoded = utf8.decode(bytes);
    if (utf8.hasError())
        return std::nullopt;
    const bool wide = std::all_of(
        decoded.begin(), decoded.end(), [](QChar c) { return c.unicode() < 0x80 || c.unicode() >= 0x800; });
    if (!wide)
        return std::nullopt;
    return decoded;
}

// Bytes 0x80 to 0x9F as the web's windows-1252 reads them; the five
// undefined ones stand for themselves.
constexpr std::array<char16_t, 32> Windows1252High = {
    0x20AC,
    0x0081,
    0x201A,
    0x0192,
    0x201E,
    0x2026,
    0x2020,
    0x2021,
    0x02C6,
    0x2030,
    0x0160,
    0x2039,
    0x0152,
    0x008D,
    0x017D,
    0x008F,
    0x0090,
    0x2018,
    0x2019,
    0x201C,
    0x201D,
    0x2022,
    0x2013,
    0x2014,
    0x02DC,
    0x2122,
    0x0161,
    0x203A,
    0x0153,
    0x009D,
    0x017E,
    0x0178,
};

// The bytes a page read as windows-1252 (the web view's default for a page
// without a charset) was made of; nullopt for text that cannot come from
// such a reading.
std::optional<QByteArray> windows1252Bytes(QStringView text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            bytes.append(char(u));
            continue;
        }
        const auto found = std::find(Windows1252High.begin(), Windows1252High.end(), u);
        if (found == Windows1252High.end())
            return std::nullopt;
        bytes.append(char(0x80 + (found - Windows1252High.begin())));
    }
    return bytes;
}

bool isWebAddress(const QUrl &url)
{
    return url.isValid() && (url.scheme() == u"http" || url.scheme() == u"https") && !url.host().isEmpty();
}

QString percentEncoded(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

std::optional<QUrl> serviceAddress(const QString &text, const QUrl &base, const ServiceHosts &hosts)
{
    QUrl url(text.trimmed(), QUrl::TolerantMode);
    if (text.trimmed().isEmpty() || !url.isValid())
        return std::nullopt;
    if (url.isRelative())
        url = base.resolved(url);
    if (!isWebAddress(url) || !hosts.isServiceOrigin(url))
        return std::nullopt;
    return url;
}

} // namespace

SigninAnswer readSigninAnswer(QStringView markup, const AnsiCodec &codec)
{
    SigninAnswer answer;
    // An answer is never an error page, whatever its notice says.
    if (!markup.contains(u"islogin") && containsAny(markup, ErrorPageTexts)) {
        answer.outcome = SigninOutcome::ErrorPage;
        return answer;
    }

    // Tabs and lone line feeds go as well as spaces and CR LF: the view
    // hands back markup with its line ends normalised to LF, and a field
    // must not keep the line break that follows it.
    QString text = markup.toString();
    text.removeIf([](QChar c) { return c == u' ' || c == u'\r' || c == u'\n' || c == u'\t'; });
    if (text.contains(MissingFileText)) {
        answer.outcome = SigninOutcome::FileMissing;
        return answer;
    }
    text.remove(u'"');

    const qsizetype result = text.indexOf(u"islogin");
    if (result >= 0) {
        qsizetype from = result + 7;
        if (from < text.size() && text[from] == u':')
            ++from;
        answer.resultText = text.mid(from);
        answer.resultText.remove(u'}');
    }

    answer.checkAddress = between(text, u"url:", u"uname");
    answer.checkAddress.remove(u',');
    answer.checkAddress.remove(u"amp;"_s);
    answer.noticeTitle = between(text, u"adtitle:", u"adtxt");
    answer.noticeTitle.remove(u',');
    answer.noticeTitle = repairNoticeText(answer.noticeTitle, codec);
    answer.noticeText = between(text, u"adtxt:", u"adurl");
    answer.noticeText.remove(u',');
    answer.noticeText = repairNoticeText(answer.noticeText, codec);

    if (answer.resultText.isEmpty())
        return answer;
    answer.resultCode = leadingNumber(answer.resultText);
    switch (*answer.resultCode) {
    case 1:
        answer.outcome = SigninOutcome::Accepted;
        break;
    case 0:
        answer.outcome = SigninOutcome::NetworkTrouble;
        break;
    case 2:
        answer.outcome = SigninOutcome::Refused;
        break;
    default:
        answer.outcome = SigninOutcome::Unknown;
        break;
    }
    return answer;
}

QString repairNoticeText(QStringView text, const AnsiCodec &codec)
{
    QString result = text.toString();
    const bool nonAscii = std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x80; });
    if (nonAscii) {
        // Text the view already read in the page's own charset stays as it
        // is; only a lossless way back to bytes that read as UTF-8 is the
        // misreading to undo.
        const QByteArray ansi = codec.encode(text);
        std::optional<QString> repaired;
        if (codec.decode(ansi) == text)
            repaired = utf8Reading(ansi);
        if (!repaired) {
            QString latin = result;
            latin.replace(u"&nbsp;"_s, QString(QChar(0x00A0)));
            if (const auto bytes = windows1252Bytes(latin))
                repaired = utf8Reading(*bytes);
        }
        if (repaired)
            result = *repaired;
    }
    result.remove(u' ');
    result.remove(StrayRun.toString());
    for (QChar stray : StrayRun)
        result.remove(stray);
    return result;
}

CheckOutcome readCheckResult(const std::optional<QString> &islogin)
{
    if (!islogin)
        return CheckOutcome::Pending;
    const QString value = islogin->trimmed();
    if (value == u"1")
        return CheckOutcome::Accepted;
    if (value == u"0")
        return CheckOutcome::Abnormal;
    if (value == u"2")
        return CheckOutcome::SignedInElsewhere;
    return CheckOutcome::Pending;
}

QString ly_jiami(QStringView text, int key, const AnsiCodec &codec)
{
    return EncodeQueryValue(text, quint16(key & 0xFFFF), codec);
}

QString withoutHint(const QString &text, QStringView hint)
{
    QString result = text;
    result.remove(hint.toString());
    return result;
}

QUrl signinAddress(const QUrl &loginHost, const SigninQuery &query)
{
    if (!isWebAddress(loginHost))
        return {};
    QString text = u"zh="_s + percentEncoded(query.account) + u"&gh=" + percentEncoded(query.jobNumber) + u"&password="
        + percentEncoded(query.encodedPassword) + u"&client=vb";
    if (query.mode == 1 || query.mode == 2)
        text += u"&m=" + QString::number(query.mode);

    QUrl url = loginHost;
    QString base = url.path();
    while (base.endsWith(u'/'))
        base.chop(1);
    url.setPath(base + u"/microsoft-lo.jsp");
    url.setFragment(QString());
    url.setQuery(text, QUrl::StrictMode);
    return url;
}

std::optional<QUrl> checkPageAddress(
    const QString &checkAddress, const QString &version, const QUrl &signinUrl, const ServiceHosts &hosts)
{
    const QString address = checkAddress.trimmed();
    if (address.isEmpty())
        return std::nullopt;
    // An address without a query would otherwise get the version glued to
    // its path.
    const QChar separator = address.contains(u'?') ? u'&' : u'?';
    return serviceAddress(address + separator + u"banbenhao=" + percentEncoded(version), signinUrl, hosts);
}

std::optional<QUrl> workbenchAddress(const QString &value, const QUrl &checkPage, const ServiceHosts &hosts)
{
    return serviceAddress(value, checkPage, hosts);
}

QString Huandizhi(const QUrl &workbench)
{
    // The second character of the host is the address's ninth for every
    // "http://" address, and stays right for "https://" ones.
    const QString host = workbench.host();
    return host.mid(1, 1);
}

} // namespace quindo::core
