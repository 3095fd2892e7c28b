#include "core/iplocation/cip.h"

#include "core/iplocation/qqwrydatabase.h"

#include <algorithm>
#include <cstdlib>

namespace quindo::core {

using namespace Qt::StringLiterals;

namespace {

// Parts are read as the 16-bit integers of the page's side: a larger
// magnitude is an error, not a number to clamp.
constexpr int MaxPartMagnitude = 32767;

// An optionally signed decimal number with blanks around it; nothing for
// any other text. Magnitudes past 16 bits all come back as one value just
// beyond, which is all a caller needs to know of them.
std::optional<int> partNumber(QStringView part)
{
    part = part.trimmed();
    bool negative = false;
    if (!part.isEmpty() && (part.front() == u'+' || part.front() == u'-')) {
        negative = part.front() == u'-';
        part = part.mid(1);
    }
    if (part.isEmpty())
        return std::nullopt;
    int value = 0;
    for (QChar ch : part) {
        if (ch < u'0' || ch > u'9')
            return std::nullopt;
        value = std::min(value * 10 + (ch.unicode() - u'0'), MaxPartMagnitude + 1);
    }
    return negative ? -value : value;
}

} // namespace

CIP::CIP(QQWryDatabase &database)
    : m_database(database)
{ }

QString CIP::QQWryFile() const
{
    return m_database.path();
}

Result<IpMatch> CIP::QQWry(const QString &DotIP)
{
    const std::optional<quint32> address = Iptoint(DotIP);
    if (!address)
        return Error{ u"bad-address"_s, u"The address has fewer than four parts or a part beyond 16 bits"_s };
    auto reader = m_database.reader();
    if (!reader)
        return reader.error();

    const QQWryReader &database = **reader;
    m_firstStartIP = database.firstIndexOffset();
    m_lastStartIP = database.lastIndexOffset();
    m_recordCount = database.recordCount();
    auto found = database.find(*address);
    if (!found)
        return found.error();
    IpLocation location = std::move(found).value();
    m_offset = location.indexOffset;
    m_country = std::move(location.country);
    m_localStr = std::move(location.local);
    return location.match;
}

Result<QString> CIP::areaText(const QString &DotIP)
{
    const Result<IpMatch> status = QQWry(DotIP);
    if (!status)
        return status.error();
    return QString(m_country + m_localStr);
}

std::optional<quint32> CIP::Iptoint(QStringView DotIP)
{
    const QList<QStringView> parts = DotIP.split(u'.');
    if (parts.size() < 4)
        return std::nullopt;
    quint32 address = 0;
    for (int i = 0; i < 4; ++i) {
        const int magnitude = std::abs(partNumber(parts[i]).value_or(0));
        if (magnitude > MaxPartMagnitude)
            return std::nullopt;
        address = address << 8 | quint32(std::min(magnitude, 255));
    }
    return address;
}

QString CIP::IntToIP(quint32 IntValue)
{
    return QString::number(IntValue >> 24) + u'.' + QString::number(IntValue >> 16 & 0xFF) + u'.'
        + QString::number(IntValue >> 8 & 0xFF) + u'.' + QString::number(IntValue & 0xFF);
}

bool CIP::IsIp(QStringView DotIP)
{
    const QList<QStringView> parts = DotIP.split(u'.');
    if (parts.size() != 4)
        return false;
    return std::ranges::all_of(parts, [](QStringView part) {
        const std::optional<int> number = partNumber(part);
        return number && *number >= 0 && *number <= 255;
    });
}

} // namespace quindo::core
