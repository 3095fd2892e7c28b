#include "displaytext.h"

namespace quindo::alerts {

using namespace Qt::StringLiterals;

QString plainDisplayText(const QString &text)
{
    QString shown = text;
    shown.replace(u"\r\n"_s, u"\n"_s);
    shown.replace(u'\r', u'\n');
    return shown;
}

} // namespace quindo::alerts
