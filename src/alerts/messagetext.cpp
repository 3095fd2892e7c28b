/*
 * Turns the page's message markup into the short plain text the conversation prompt shows, and
 * reads numbers out of page values. Each function stands alone and returns a new value.
 */
#include "messagetext.h"

namespace quindo::alerts {

using namespace Qt::StringLiterals;

namespace {
// Longest text shortenForPrompt leaves whole; a longer one keeps 11 units plus "..", 13 in all.
constexpr qsizetype PromptLength = 12;
} // namespace

QString StripTags(QStringView text)
{
    // One pass: each removal only ever looks at what follows the last one,
    // so the result is that of removing the first tag again and again.
    QString result;
    result.reserve(text.size());
    qsizetype from = 0;
    while (from < text.size()) {
        // With no "<" left, or a "<" with no ">" after it, the rest is copied as it is: "a<b>c<d"
        // gives "ac<d".
        const qsizetype open = text.indexOf(u'<', from);
        const qsizetype close = open < 0 ? -1 : text.indexOf(u'>', open + 1);
        if (close < 0)
            break;
        result += text.mid(from, open - from);
        from = close + 1;
    }
    result += text.mid(from);
    return result;
}

QString cleanMessageText(const QString &neirong)
{
    QStringView text(neirong);
    // Starting at "color:#" keeps that span's opening tag, so the next step's ">" is the one that
    // closes it.
    if (const qsizetype colour = text.indexOf(u"color:#"); colour >= 0)
        text = text.mid(colour);
    if (const qsizetype close = text.indexOf(u'>'); close >= 0)
        text = text.mid(close + 1);
    if (const qsizetype end = text.indexOf(u"</span>"); end >= 0)
        text = text.left(end);
    return StripTags(text);
}

QString shortenForPrompt(const QString &text)
{
    if (text.size() <= PromptLength)
        return text;
    qsizetype keep = PromptLength - 1;
    // keep - 1 is the last unit kept (index 10); if it opens a surrogate pair it is dropped too,
    // leaving 10 units plus "..".
    if (text.at(keep - 1).isHighSurrogate())
        --keep;
    return text.left(keep) + u".."_s;
}

double leadingNumber(QStringView text)
{
    text = text.trimmed();
    qsizetype end = 0;
    // Takes an optional sign, then digits and at most one ".": "3.5.1x" reads 3.5, and "-.x",
    // having no digit, gives 0.
    if (end < text.size() && (text.at(end) == u'+' || text.at(end) == u'-'))
        ++end;
    bool digits = false;
    bool point = false;
    for (; end < text.size(); ++end) {
        const QChar c = text.at(end);
        if (c >= u'0' && c <= u'9') {
            digits = true;
        } else if (c == u'.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (!digits)
        return 0;
    bool ok = false;
    const double value = text.left(end).toDouble(&ok);
    return ok ? value : 0;
}

} // namespace quindo::alerts
