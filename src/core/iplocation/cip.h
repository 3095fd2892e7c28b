#pragma once

#include "core/iplocation/qqwryreader.h"
#include "core/result.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace quindo::core {

class QQWryDatabase;

// CIP: IP location, the bridge target "VBIpTArea". One instance serves one
// lookup: QQWry() finds the address and Country() and LocalStr() then hold
// its region and network texts.
//
// Address numbers are unsigned 32-bit integers, so the ranges of addresses
// from 128.0.0.0 up compare exactly.
class CIP
{
public:
    explicit CIP(QQWryDatabase &database);

    // QQWry: looks the dotted address up. Fails for an address Iptoint()
    // does not take and for a database that is missing or unreadable.
    [[nodiscard]] Result<IpMatch> QQWry(const QString &DotIP);
    // The answer of "VBIpTArea": Country followed directly by LocalStr.
    [[nodiscard]] Result<QString> areaText(const QString &DotIP);

    // Region text of the last lookup; "未知" where the database knows none.
    const QString &Country() const { return m_country; }
    // Network or local text of the last lookup; "未知" likewise.
    const QString &LocalStr() const { return m_localStr; }
    // Path of the database file.
    QString QQWryFile() const;
    // The header's offsets of the first and the last index record.
    quint32 FirstStartIP() const { return m_firstStartIP; }
    quint32 LastStartIP() const { return m_lastStartIP; }
    // Records of the index, the one at LastStartIP included.
    quint32 RecordCount() const { return m_recordCount; }
    // File offset of the index record of the range found last.
    quint32 Offset() const { return m_offset; }

    // Iptoint: the address number of a.b.c.d. The first four parts count;
    // a part that is not a number counts as 0, a negative one as its
    // absolute value, and one above 255 as 255. Nothing for fewer than four
    // parts or a part beyond 16 bits.
    static std::optional<quint32> Iptoint(QStringView DotIP);
    // IntToIP: the dotted text of an address number.
    static QString IntToIP(quint32 IntValue);
    // IsIp: exactly four parts, each a number from 0 to 255.
    static bool IsIp(QStringView DotIP);

private:
    QQWryDatabase &m_database;
    QString m_country;
    QString m_localStr;
    quint32 m_firstStartIP = 0;
    quint32 m_lastStartIP = 0;
    quint32 m_recordCount = 0;
    quint32 m_offset = 0;
};

} // namespace quindo::core
