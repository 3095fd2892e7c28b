/*
 * Turns CR LF pairs, then lone CRs, into line feeds, so no break is doubled.
 */
#include "displaytext.h"

namespace quindo::windowkit {

using namespace Qt::StringLiterals;

QString plainDisplayText(const QString &text)
{
    QString shown = text;
    shown.replace(u"\r\n"_s, u"\n"_s);
    shown.replace(u'\r', u'\n');
    return shown;
}

} // namespace quindo::windowkit
