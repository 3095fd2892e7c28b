/*
 * Helpers the WeChat tables share: opening the store, and building statement text and numbers from
 * request text.
 */
#include "wechat/wxstore.h"

#include "core/store/localdb.h"

#include <QStringList>

namespace quindo::wechat {

core::Result<void> openStore(core::LocalDb &db)
{
    if (db.isOpen())
        return {};
    return db.open();
}

QString placeholders(qsizetype count)
{
    // With count 3 the result is "?,?,?".
    QString out;
    out.reserve(count * 2);
    for (qsizetype i = 0; i < count; ++i)
        out.append(i == 0 ? u"?" : u",?");
    return out;
}

QString containsPattern(QStringView text)
{
    QString out;
    out.reserve(text.size() + 2);
    out.append(u'%');
    for (const QChar ch : text) {
        // "50%_off" becomes "%50\%\_off%".
        if (ch == u'%' || ch == u'_' || ch == u'\\')
            out.append(u'\\');
        out.append(ch);
    }
    out.append(u'%');
    return out;
}

QStringList commaList(const QString &list)
{
    return list.split(u',');
}

std::optional<qint64> wholeNumber(QStringView text)
{
    bool ok = false;
    // Surrounding spaces are ignored, so " 42 " gives 42; text that toLongLong rejects, such as a
    // value past the qint64 range, gives nullopt.
    const qint64 value = text.trimmed().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

} // namespace quindo::wechat
