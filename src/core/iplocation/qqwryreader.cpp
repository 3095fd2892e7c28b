#include "core/iplocation/qqwryreader.h"

#include "core/text/textcodec.h"

#include <QStringList>
#include <QtEndian>

#include <array>
#include <bit>
#include <cstring>
#include <string_view>

namespace quindo::core {

using namespace Qt::StringLiterals;

namespace {

constexpr quint32 HeaderSize = 8;
constexpr quint32 IndexRecordSize = 7;
// Range end address and mode byte.
constexpr quint32 RangeRecordHead = 5;
// Below this a string would overlap the header or the first range's end
// address, which only a broken redirection points at.
constexpr quint32 FirstStringOffset = 12;
// Well-formed files need two (a region redirected to a shared pair of
// region redirection and network text); more means a loop.
constexpr int MaxRedirections = 8;
constexpr int Blocks = 1 << 16;

// Double-byte GBK characters by (lead - 0x80) << 8 | trail, 0 where the pair
// is not one character. Taken from the codec once: a converter for each of
// the database's short texts costs as much as the rest of reading it.
using GbkPairs = std::array<char16_t, 0x8000>;

GbkPairs buildGbkPairs()
{
    GbkPairs pairs{};
    const AnsiCodec codec(QByteArrayLiteral("GBK"));
    if (!codec.isValid())
        return pairs;

    // All pairs in one conversion; a newline is never a trail byte, so it
    // keeps each pair's result apart.
    QByteArray all;
    std::vector<quint16> order;
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            if (trail == 0x7F)
                continue;
            all.append(char(lead)).append(char(trail)).append('\n');
            order.push_back(quint16((lead - 0x80) << 8 | trail));
        }
    }
    const QStringList decoded = codec.decode(all).split(u'\n');
    if (decoded.size() != qsizetype(order.size()) + 1)
        return pairs;
    for (size_t i = 0; i < order.size(); ++i) {
        const QString &one = decoded[qsizetype(i)];
        if (one.size() == 1 && one[0] != QChar::ReplacementCharacter && one[0] != u'\x1A')
            pairs[order[i]] = one[0].unicode();
    }
    return pairs;
}

const GbkPairs &gbkPairs()
{
    static const GbkPairs pairs = buildGbkPairs();
    return pairs;
}

// Valid text goes through the table; anything else (a lone lead byte, an
// unassigned pair, the one-byte euro sign) through the codec, which knows
// how to replace it.
QString decodeGbk(std::string_view bytes)
{
    const GbkPairs &pairs = gbkPairs();
    QString out(qsizetype(bytes.size()), Qt::Uninitialized);
    auto *to = reinterpret_cast<char16_t *>(out.data());
    qsizetype length = 0;
    for (size_t i = 0; i < bytes.size();) {
        const auto byte = uchar(bytes[i]);
        if (byte < 0x80) {
            to[length++] = byte;
            ++i;
            continue;
        }
        const char16_t pair = i + 1 < bytes.size() ? pairs[(byte - 0x80) << 8 | uchar(bytes[i + 1])] : 0;
        if (pair == 0)
            return AnsiCodec(QByteArrayLiteral("GBK")).decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
        to[length++] = pair;
        i += 2;
    }
    out.truncate(length);
    return out;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Reading the file's structures; every read is checked against its end.
class FileView
{
public:
    // A string found in the file: where it starts and where the next one
    // would; 0 for none.
    struct Text
    {
        quint32 start = 0;
        quint32 next = 0;
    };

    explicit FileView(QByteArrayView bytes)
        : m_data(reinterpret_cast<const uchar *>(bytes.data()))
        , m_size(quint64(bytes.size()))
    { }

    quint64 size() const { return m_size; }
    bool holds(quint64 offset, quint64 length) const { return offset + length <= m_size; }
    // The caller checks that the four bytes are inside the file.
    quint32 number(quint32 offset) const { return qFromLittleEndian<quint32>(m_data + offset); }
    // The three bytes after `offset`, as they follow a mode byte or a range
    // start; the caller checks that offset + 4 is inside the file.
    quint32 offsetAfter(quint32 offset) const { return number(offset) >> 8; }

    // Follows redirections (mode bytes 1 and 2) to a zero-ended string. A
    // mode-2 redirection shares the region only, and the record's network
    // text follows its three offset bytes; `afterRegionRedirection`
    // receives that place for the last one met.
    Text text(quint32 position, quint32 *afterRegionRedirection = nullptr) const
    {
        for (int redirections = 0;; ++redirections) {
            if (position >= m_size)
                return {};
            const uchar mode = m_data[position];
            if (mode != 1 && mode != 2)
                break;
            if (redirections == MaxRedirections || !holds(position, 4))
                return {};
            if (mode == 2 && afterRegionRedirection)
                *afterRegionRedirection = position + 4;
            position = offsetAfter(position);
        }
        if (position < FirstStringOffset)
            return {};
        const std::string_view bytes = stringAt(position);
        const quint64 next = position + bytes.size() + 1;
        return { position, next < m_size ? quint32(next) : 0 };
    }

    // Up to the next zero byte or the end of the file. A zero always ends
    // the string, even right after a lead byte: GBK has no zero trail byte,
    // and reading on would run into the next string.
    std::string_view stringAt(quint32 position) const
    {
        const auto *begin = reinterpret_cast<const char *>(m_data + position);
        const auto *zero = static_cast<const char *>(std::memchr(begin, 0, size_t(m_size - position)));
        return { begin, zero ? size_t(zero - begin) : size_t(m_size - position) };
    }

private:
    const uchar *m_data;
    quint64 m_size;
};

// A text as the agent sees it: trimmed, and "未知" for the marker.
QString shownText(std::string_view bytes, std::string_view unknownMarker)
{
    if (!unknownMarker.empty() && bytes.find(unknownMarker) != std::string_view::npos)
        return u"未知"_s;
    while (!bytes.empty() && isBlank(bytes.front()))
        bytes.remove_prefix(1);
    while (!bytes.empty() && isBlank(bytes.back()))
        bytes.remove_suffix(1);
    QString decoded = decodeGbk(bytes);
    // The one double-byte blank GBK has.
    constexpr char16_t FullWidthSpace = 0x3000;
    if (!decoded.isEmpty() && (decoded.front() == FullWidthSpace || decoded.back() == FullWidthSpace))
        return decoded.trimmed();
    return decoded;
}

// Numbers the distinct string starts in file order, so that each is
// decoded once and a range can name its texts by number.
class TextNumbers
{
public:
    explicit TextNumbers(quint64 fileSize)
        : m_marks(size_t((fileSize + 63) / 64))
    { }

    void mark(quint32 start)
    {
        if (start != 0)
            m_marks[start >> 6] |= quint64(1) << (start & 63);
    }

    // After all marks: how many there are.
    quint32 count()
    {
        m_before.resize(m_marks.size());
        quint32 count = 0;
        for (size_t word = 0; word < m_marks.size(); ++word) {
            m_before[word] = count;
            count += quint32(std::popcount(m_marks[word]));
        }
        return count;
    }

    // Calls `each` for every start in file order; the first has number 1,
    // as 0 stands for no text.
    template<typename Each> void forEach(Each each) const
    {
        for (size_t word = 0; word < m_marks.size(); ++word) {
            for (quint64 bits = m_marks[word]; bits != 0; bits &= bits - 1)
                each(quint32(word * 64 + size_t(std::countr_zero(bits))));
        }
    }

    // After count().
    quint32 numberOf(quint32 start) const
    {
        if (start == 0)
            return 0;
        const quint64 below = m_marks[start >> 6] & ((quint64(1) << (start & 63)) - 1);
        return 1 + m_before[start >> 6] + quint32(std::popcount(below));
    }

private:
    std::vector<quint64> m_marks;
    std::vector<quint32> m_before;
};

} // namespace

QQWryReader::QQWryReader(QByteArrayView bytes, QByteArrayView unknownMarker)
    : m_fileSize(bytes.size())
{
    const FileView file(bytes);
    if (!file.holds(0, HeaderSize))
        return;
    m_firstIndexOffset = file.number(0);
    m_lastIndexOffset = file.number(4);
    if (m_firstIndexOffset < HeaderSize || m_lastIndexOffset < m_firstIndexOffset
        || !file.holds(m_lastIndexOffset, IndexRecordSize))
        return;

    const quint32 count = (m_lastIndexOffset - m_firstIndexOffset) / IndexRecordSize + 1;
    m_starts.resize(count);
    m_ranges.resize(count);
    TextNumbers numbers(file.size());
    for (quint32 i = 0; i < count; ++i) {
        const quint32 indexRecord = m_firstIndexOffset + i * IndexRecordSize;
        m_starts[i] = file.number(indexRecord);
        Range &range = m_ranges[i];
        const quint32 record = file.offsetAfter(indexRecord + 3);
        if (!file.holds(record, RangeRecordHead)) {
            range.country = BrokenRecord;
            continue;
        }
        range.end = file.number(record);

        // Mode 1 redirects region and network together, mode 2 the region
        // only; a mode-1 target may itself be a mode-2 region with its
        // network text after it. Wherever the last mode-2 redirection was,
        // the network text follows it; without one it follows the region.
        quint32 afterRegionRedirection = 0;
        const FileView::Text region = file.text(record + 4, &afterRegionRedirection);
        FileView::Text network;
        if (afterRegionRedirection != 0)
            network = file.text(afterRegionRedirection);
        else if (region.next != 0)
            network = file.text(region.next);
        // Where the texts start for now; their numbers once all are known.
        range.country = region.start;
        range.local = network.start;
        numbers.mark(region.start);
        numbers.mark(network.start);
    }

    const std::string_view marker(unknownMarker.data(), size_t(unknownMarker.size()));
    const quint32 textCount = numbers.count() + 1;
    m_textEnds.reserve(textCount);
    m_textEnds.push_back(0); // the empty text
    numbers.forEach([&](quint32 start) {
        m_textData += shownText(file.stringAt(start), marker);
        m_textEnds.push_back(quint32(m_textData.size()));
    });
    m_textData.squeeze();
    for (Range &range : m_ranges) {
        if (range.country != BrokenRecord) {
            range.country = numbers.numberOf(range.country);
            range.local = numbers.numberOf(range.local);
        }
    }

    // One walk; on an unsorted index the table still only grows, so a
    // search stays inside the index whatever the file holds.
    m_recordOfBlock.resize(Blocks + 1);
    quint32 record = 0;
    for (int block = 0; block < Blocks; ++block) {
        const quint32 address = quint32(block) << 16;
        while (record + 1 < count && m_starts[record + 1] <= address)
            ++record;
        m_recordOfBlock[block] = record;
    }
    m_recordOfBlock[Blocks] = count - 1;
}

QString QQWryReader::text(quint32 number) const
{
    const quint32 start = number == 0 ? 0 : m_textEnds[number - 1];
    return m_textData.mid(start, m_textEnds[number] - start);
}

// The last record whose range starts at or before the address; the first
// one when the address lies before them all.
quint32 QQWryReader::recordIndexOf(quint32 address) const
{
    const quint32 block = address >> 16;
    quint32 low = m_recordOfBlock[block];
    quint32 high = std::max(low, m_recordOfBlock[block + 1]);
    while (low < high) {
        const quint32 middle = low + (high - low + 1) / 2;
        if (m_starts[middle] <= address)
            low = middle;
        else
            high = middle - 1;
    }
    return low;
}

Result<IpLocation> QQWryReader::find(quint32 address) const
{
    IpLocation location;
    if (m_starts.empty()) {
        location.country = u"未知"_s;
        return location;
    }

    const quint32 record = recordIndexOf(address);
    const Range &range = m_ranges[record];
    if (range.country == BrokenRecord)
        return Error{ u"corrupt-record"_s, u"An index record of the IP database points outside the file"_s };
    location.rangeStart = m_starts[record];
    location.rangeEnd = range.end;
    location.match = location.rangeStart <= address && address <= range.end ? IpMatch::Inside : IpMatch::Outside;
    location.indexOffset = m_firstIndexOffset + record * IndexRecordSize;
    location.country = text(range.country);
    location.local = text(range.local);
    return location;
}

} // namespace quindo::core
