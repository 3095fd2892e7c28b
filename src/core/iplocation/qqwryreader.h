#pragma once

#include "core/result.h"

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <utility>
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
// It stays resident for the whole run, so it is kept small: a range is two
// bytes of its start and four for its texts, and its end is the next
// range's start unless the file says otherwise.
//
// Nothing in the file is trusted: every offset is checked against the
// bytes, redirections are followed a bounded number of times, and an index
// that does not fit or is not in address order counts as empty.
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
    quint32 recordCount() const { return quint32(m_startLows.size()); }
    qsizetype fileSize() const { return m_fileSize; }

    // Fails only when the range record the index points to lies outside
    // the file.
    [[nodiscard]] Result<IpLocation> find(quint32 address) const;

private:
    // Each distinct text once, as shown, one after another; text n ends at
    // ends[n] and starts where text n - 1 ends. Text 0 is the empty text.
    // One block rather than a string each: there are some 130,000.
    struct TextTable
    {
        QString data;
        std::vector<quint32> ends;

        QString text(quint64 number) const;
    };

    // A record's region and network numbers in one value: the region in
    // the high bits, the network in the low m_networkBits. All ones marks a
    // record outside the file, which no pair of numbers can be.
    static constexpr quint64 BrokenRecord = ~quint64(0);

    struct Found
    {
        quint32 record = 0;
        // The address lies before the first range.
        bool before = false;
    };
    Found recordOf(quint32 address) const;
    bool endsBefore(quint32 record, quint32 address) const;
    quint64 textsOf(quint32 record) const;

    qsizetype m_fileSize = 0;
    quint32 m_firstIndexOffset = 0;
    quint32 m_lastIndexOffset = 0;
    // The low 16 bits of each range start; the high ones are the block the
    // record lies in.
    std::vector<quint16> m_startLows;
    // For each top 16 bits of an address, the first record starting at or
    // after the block's first address; the records of a block lie between
    // two neighbours. One entry more holds the record count.
    std::vector<quint32> m_firstOfBlock;
    // Ends that are not the next range's start less one: gaps, and the
    // last range unless it reaches the top address. By record.
    std::vector<std::pair<quint32, quint32>> m_endsApart;
    // Texts of each record; the wide form only when the two numbers do not
    // fit 32 bits together, which no real file comes near.
    std::vector<quint32> m_texts;
    std::vector<quint64> m_wideTexts;
    int m_networkBits = 0;
    TextTable m_regions;
    TextTable m_networks;
};

} // namespace quindo::core
