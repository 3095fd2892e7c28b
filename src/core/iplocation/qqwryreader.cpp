#include "core/iplocation/qqwryreader.h"

#include "core/text/textcodec.h"

#include <QStringList>
#include <QtEndian>

#include <algorithm>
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

namespace {

// A text start that stands for a record outside the file; real starts lie
// below the largest file taken.
constexpr quint32 NoRecord = 0xFFFFFFFF;

// Each marked text, as shown, in the order of its number.
void fillTexts(const TextNumbers &numbers, quint32 count, const FileView &file, std::string_view marker,
    QString &data, std::vector<quint32> &ends)
{
    ends.reserve(count);
    ends.push_back(0); // the empty text
    numbers.forEach([&](quint32 start) {
        data += shownText(file.stringAt(start), marker);
        ends.push_back(quint32(data.size()));
    });
    data.squeeze();
}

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

    // The whole index first, with where each record's texts start in the
    // file; the compact form once every text has its number.
    const quint32 count = (m_lastIndexOffset - m_firstIndexOffset) / IndexRecordSize + 1;
    std::vector<quint32> starts(count);
    std::vector<quint32> ends(count);
    std::vector<quint32> regionAt(count, NoRecord);
    std::vector<quint32> networkAt(count);
    TextNumbers regions(file.size());
    TextNumbers networks(file.size());
    for (quint32 i = 0; i < count; ++i) {
        const quint32 indexRecord = m_firstIndexOffset + i * IndexRecordSize;
        starts[i] = file.number(indexRecord);
        // The search needs address order, as the layout promises.
        if (i > 0 && starts[i] < starts[i - 1])
            return;
        const quint32 record = file.offsetAfter(indexRecord + 3);
        if (!file.holds(record, RangeRecordHead))
            continue;
        ends[i] = file.number(record);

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
        regionAt[i] = region.start;
        networkAt[i] = network.start;
        regions.mark(region.start);
        networks.mark(network.start);
    }

    const std::string_view marker(unknownMarker.data(), size_t(unknownMarker.size()));
    const quint32 regionCount = regions.count() + 1;
    const quint32 networkCount = networks.count() + 1;
    fillTexts(regions, regionCount, file, marker, m_regions.data, m_regions.ends);
    fillTexts(networks, networkCount, file, marker, m_networks.data, m_networks.ends);

    // A count below 2^bits keeps the region part below all ones, so no
    // record's value is BrokenRecord.
    m_networkBits = std::bit_width(networkCount);
    const bool wide = std::bit_width(regionCount) + m_networkBits > 32;
    if (wide)
        m_wideTexts.resize(count);
    else
        m_texts.resize(count);
    for (quint32 i = 0; i < count; ++i) {
        quint64 texts = BrokenRecord;
        if (regionAt[i] != NoRecord)
            texts = quint64(regions.numberOf(regionAt[i])) << m_networkBits | networks.numberOf(networkAt[i]);
        if (wide)
            m_wideTexts[i] = texts;
        else
            m_texts[i] = quint32(texts);
    }

    m_startLows.resize(count);
    m_firstOfBlock.resize(Blocks + 1);
    quint32 record = 0;
    for (quint32 block = 0; block < Blocks; ++block) {
        while (record < count && starts[record] < block << 16)
            ++record;
        m_firstOfBlock[block] = record;
    }
    m_firstOfBlock[Blocks] = count;
    for (quint32 i = 0; i < count; ++i) {
        m_startLows[i] = quint16(starts[i]);
        const quint32 implied = i + 1 < count ? starts[i + 1] - 1 : 0xFFFFFFFF;
        if (regionAt[i] != NoRecord && ends[i] != implied)
            m_endsApart.emplace_back(i, ends[i]);
    }
}

QString QQWryReader::TextTable::text(quint64 number) const
{
    const quint32 start = number == 0 ? 0 : ends[number - 1];
    return data.mid(start, ends[number] - start);
}

quint64 QQWryReader::textsOf(quint32 record) const
{
    if (!m_wideTexts.empty())
        return m_wideTexts[record];
    const quint32 texts = m_texts[record];
    return texts == quint32(BrokenRecord) ? BrokenRecord : texts;
}

// The last record whose range starts at or before the address; the first
// one when the address lies before them all.
QQWryReader::Found QQWryReader::recordOf(quint32 address) const
{
    const quint32 block = address >> 16;
    const quint32 first = m_firstOfBlock[block];
    const auto begin = m_startLows.begin();
    const auto after = std::upper_bound(begin + first, begin + m_firstOfBlock[block + 1], quint16(address));
    if (after != begin + first)
        return { quint32(after - begin) - 1, false };
    return first == 0 ? Found{ 0, true } : Found{ first - 1, false };
}

// Whether the record's range ends before the address, which lies at or
// after its start. Without an end of its own a range reaches the next one,
// which starts after the address.
bool QQWryReader::endsBefore(quint32 record, quint32 address) const
{
    const auto apart = std::lower_bound(m_endsApart.begin(), m_endsApart.end(), record,
        [](const std::pair<quint32, quint32> &entry, quint32 value) { return entry.first < value; });
    return apart != m_endsApart.end() && apart->first == record && apart->second < address;
}

Result<IpLocation> QQWryReader::find(quint32 address) const
{
    IpLocation location;
    if (m_startLows.empty()) {
        location.country = u"未知"_s;
        return location;
    }

    const Found found = recordOf(address);
    const quint64 texts = textsOf(found.record);
    if (texts == BrokenRecord)
        return Error{ u"corrupt-record"_s, u"An index record of the IP database points outside the file"_s };
    location.match = found.before || endsBefore(found.record, address) ? IpMatch::Outside : IpMatch::Inside;
    location.indexOffset = m_firstIndexOffset + found.record * IndexRecordSize;
    location.country = m_regions.text(texts >> m_networkBits);
    location.local = m_networks.text(texts & ((quint64(1) << m_networkBits) - 1));
    return location;
}

} // namespace quindo::core
