#pragma once

#include "core/result.h"

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <vector>

namespace quindo::core {

// How an address relates to the range the database gives for it. The
// numbers are the lookup statuses the page's side knows.
enum class IpMatch {
    Inside = 0,
    // The index holds no complete record.
    NoRecords = 2,
    // The address lies before the first range or in a gap after the range
    // found; the texts are still those of that range.
    Outside = 3,
};

// What the database says about one address, texts as the agent sees them:
// trimmed, and "未知" for the database's no-location marker.
struct IpLocation
{
    IpMatch match = IpMatch::NoRecords;
    quint32 rangeStart = 0;
    quint32 rangeEnd = 0;
    // File offset of the index record of the range.
    quint32 indexOffset = 0;
    QString country;
    QString local;
};

// One IP database file in the QQWry layout, taken apart once and looked up
// many times. Every range is resolved and every distinct text decoded when
// the reader is made, so a lookup is a search and two shared strings, and
// the file's bytes need not be kept. Immutable after construction, so one
// reader can serve any number of threads.
//
// Nothing in the file is trusted: every offset is checked against the
// bytes, redirections are followed a bounded number of times, and an index
// that does not fit counts as empty.
class QQWryReader
{
public:
    // `unknownMarker`: the text the database puts where it knows no
    // location; a text containing it reads as "未知".
    QQWryReader(QByteArrayView bytes, QByteArrayView unknownMarker);

    // The header's offsets of the first and the last index record.
    quint32 firstIndexOffset() const { return m_firstIndexOffset; }
    quint32 lastIndexOffset() const { return m_lastIndexOffset; }
    // Records of the index; the last header offset names a record too.
    quint32 recordCount() const { return quint32(m_starts.size()); }
    qsizetype fileSize() const { return m_fileSize; }

    // Fails only when the range record the index points to lies outside
    // the file.
    [[nodiscard]] Result<IpLocation> find(quint32 address) const;

private:
    struct Range
    {
        quint32 end = 0;
        // Numbers of its texts; BrokenRecord for a record outside the file.
        quint32 country = 0;
        quint32 local = 0;
    };
    static constexpr quint32 BrokenRecord = 0xFFFFFFFF;

    quint32 recordIndexOf(quint32 address) const;
    QString text(quint32 number) const;

    qsizetype m_fileSize = 0;
    quint32 m_firstIndexOffset = 0;
    quint32 m_lastIndexOffset = 0;
    // Range starts copied out of the index: dense and aligned, so the
    // search touches few cache lines.
    std::vector<quint32> m_starts;
    std::vector<Range> m_ranges;
    // For each top 16 bits of an address, the record that holds its first
    // address; the search then only looks between two neighbours.
    std::vector<quint32> m_recordOfBlock;
    // Each distinct text once, as shown, one after another; text n ends at
    // m_textEnds[n] and starts where text n - 1 ends. Text 0 is the empty
    // text. One block rather than a string each: there are some 130,000.
    QString m_textData;
    std::vector<quint32> m_textEnds;
};

} // namespace quindo::core
