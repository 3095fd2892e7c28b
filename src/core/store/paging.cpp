/*
 * Reads a listing's page from a request's "num" and "pgsize" members, each a number in the 16-bit
 * range, and turns them into a row limit and offset.
 */
#include "core/store/paging.h"

#include <limits>

namespace quindo::core {

namespace {

std::optional<qint64> shortNumber(const JsonObject &request, QStringView name, bool missingAsZero)
{
    const auto text = request.text(name);
    if (!text)
        return missingAsZero ? std::optional<qint64>(0) : std::nullopt;
    bool ok = false;
    const double value = text->trimmed().toDouble(&ok);
    // A text that is no number, or that lies outside -32768..32767, fails the whole page. A
    // decimal is rounded, so "2.6" gives 3.
    if (!ok || value < std::numeric_limits<qint16>::min() || value > std::numeric_limits<qint16>::max())
        return std::nullopt;
    return qRound64(value);
}

} // namespace

std::optional<Page> Page::read(const JsonObject &request, bool missingAsZero)
{
    const auto size = shortNumber(request, u"num", missingAsZero);
    const auto number = shortNumber(request, u"pgsize", missingAsZero);
    if (!size || !number)
        return std::nullopt;
    Page page;
    page.limit = qMax<qint64>(*size, 0);
    // Example: num "10" and pgsize "3" give limit 10 and offset 20. A pgsize of "0" or "1" gives
    // offset 0, and a negative num gives limit 0.
    page.offset = *number > 1 ? (*number - 1) * page.limit : 0;
    return page;
}

} // namespace quindo::core
