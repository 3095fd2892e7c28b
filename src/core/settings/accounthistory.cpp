/*
 * Reads and writes three text files in the install folder: an account list of "[account]" sections
 * holding job-number entries, a one-line record of the last sign-in, and the last typed text.
 * Every read goes through readText, which treats a missing file as no text, refuses an oversized
 * one and picks the decoding from a byte-order mark or the code page. Every write goes through
 * writeText, which replaces the whole file at once. Each rewrite of the account list first cuts
 * off every entry's value. Keys for the credential store are built from the same account and
 * job-number pairs.
 */
#include "core/settings/accounthistory.h"

#include "core/settings/programstore.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

#include <algorithm>

namespace quindo::core {

using namespace Qt::StringLiterals;

namespace {

// The ideographic space; a line of only these and blanks counts as empty when sections are
// reordered.
constexpr char16_t FullWidthSpace = u'\u3000';
// UTF-8 byte-order mark: read to choose the decoder, and written ahead of text the code page
// cannot hold.
constexpr auto Utf8Mark = "\xEF\xBB\xBF";

// Tabs, line breaks and other Cc characters; a line break inside a name would split its line in
// files read line by line.
bool hasControlCharacter(QStringView text)
{
    return std::ranges::any_of(text, [](QChar ch) { return ch.category() == QChar::Other_Control; });
}

bool isHeader(QStringView line)
{
    // At least two characters, so "[" alone is no header; "[]" is one, with an empty name.
    return line.size() >= 2 && line.startsWith(u'[') && line.endsWith(u']');
}

// Only the outer brackets belong to the header, so an account holding a
// bracket still names its section.
QString headerName(QStringView line)
{
    // For example "[ 12]3 ]" names the section "12]3".
    return line.sliced(1, line.size() - 2).trimmed().toString();
}

// One entry line of a section: "account*job%flag=value" or, in the older
// form, "account*job%flag+value".
struct Entry
{
    QString jobNumber;
    qsizetype separator = -1; // index of the "=" or "+" before the value
    bool olderForm = false;
    bool hasValue = false;
};

// The section's own account is matched as a prefix, so that "*", "%", "+"
// or "=" in the account cannot be taken for a separator. Lines written for
// another account fall back to the first "*". The job number holds neither
// "%" nor "+", so the first "%" after the account ends it and the first
// "=" or "+" after that starts the value.
std::optional<Entry> parseEntry(QStringView line, QStringView account)
{
    qsizetype jobStart = -1;
    // With the account "a*b", the line "a*b*7%1=x" gives the job "7"; the first-"*" fallback would
    // give "b*7".
    if (!account.isEmpty() && line.startsWith(account) && line.sliced(account.size()).startsWith(u'*'))
        jobStart = account.size() + 1;
    else if (const qsizetype star = line.indexOf(u'*'); star >= 0)
        jobStart = star + 1;
    if (jobStart < 0)
        return std::nullopt;
    // Searched from the job start, so a "%" inside a prefix-matched account is skipped.
    const qsizetype percent = line.indexOf(u'%', jobStart);
    if (percent < 0)
        return std::nullopt;
    const qsizetype equals = line.indexOf(u'=', percent + 1);
    const qsizetype plus = line.indexOf(u'+', percent + 1);
    if (equals < 0 && plus < 0)
        return std::nullopt;
    Entry entry;
    // The earlier separator wins: "a*7%1+x=y" is the older form, with the value "x=y".
    entry.olderForm = plus >= 0 && (equals < 0 || plus < equals);
    entry.separator = entry.olderForm ? plus : equals;
    entry.jobNumber = line.sliced(jobStart, percent - jobStart).trimmed().toString();
    // Only blanks after the separator mean no value, so "u*42%1= " has none.
    entry.hasValue = !line.sliced(entry.separator + 1).trimmed().isEmpty();
    return entry;
}

QString entryLine(const QString &account, const QString &jobNumber)
{
    // The canonical entry, flag 1 and no value: account "u" and job "42" give "u*42%1=".
    return account + u'*' + jobNumber + u"%1="_s;
}

// Calls `visit(index, sectionName)` for each line below a section header.
template<typename Visit> void forEachSectionLine(const QStringList &lines, Visit visit)
{
    // Lines before the first header belong to no section and are not visited, nor are header
    // lines.
    std::optional<QString> section;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (isHeader(lines[i]))
            section = headerName(lines[i]);
        else if (section)
            visit(i, *section);
    }
}

// Cuts every entry's value off; answers whether there was one.
bool removeValues(QStringList &lines)
{
    bool removed = false;
    forEachSectionLine(lines, [&](qsizetype i, const QString &section) {
        // The section name is the account whose prefix each entry is matched against.
        const auto entry = parseEntry(lines[i], section);
        if (entry && entry->hasValue) {
            // The separator stays: "u*42%1=secret" becomes "u*42%1=".
            lines[i].truncate(entry->separator + 1);
            removed = true;
        }
    });
    return removed;
}

// Lines of a text read trimmed, as the loader reads them.
QStringList splitLines(QStringView text)
{
    QStringList lines;
    // CRLF and LF files both work: the split is on "\n" and trimming drops the "\r".
    for (QStringView line : text.tokenize(u'\n'))
        lines.append(line.trimmed().toString());
    // The file's last line break ends a line; it does not start one.
    while (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    return lines;
}

QString joinLines(const QStringList &lines)
{
    // Every line ends in CRLF, the last included; no lines gives an empty file rather than one
    // blank line.
    return lines.isEmpty() ? QString() : lines.join(u"\r\n"_s) + u"\r\n"_s;
}

struct ParsedRecord
{
    LastSignIn record;
    // Whether anything followed the "%"; lastSignInLine never writes anything there.
    bool hasPassword = false;
};

ParsedRecord parseRecord(QStringView line)
{
    ParsedRecord parsed;
    QString text = line.toString();
    // Line breaks anywhere are dropped, not only those at the ends.
    text.remove(u'\r');
    text.remove(u'\n');
    text = text.trimmed();
    LastSignIn &record = parsed.record;
    // The first two characters are flags, "1" meaning set: "10u+42%" remembers the password
    // without automatic sign-in.
    record.rememberPassword = text.startsWith(u'1');
    record.autoSignIn = text.size() > 1 && text[1] == u'1';
    // At most two characters are skipped, so a one-character line leaves an empty body.
    const QStringView body = QStringView(text).sliced(std::min<qsizetype>(2, text.size()));

    // The job number holds neither "+" nor "%". A record ending in "%" has
    // no password, so the last "+" before that "%" ends the account, which
    // may itself hold "+" (an e-mail address). Older records may carry a
    // password after the "%", which may hold anything: there the first "+"
    // ends the account.
    qsizetype plus = -1;
    qsizetype percent = -1;
    if (body.endsWith(u'%')) {
        percent = body.size() - 1;
        // "11a+b@x+42%" gives the account "a+b@x" and the job "42".
        plus = body.first(percent).lastIndexOf(u'+');
    } else if (plus = body.indexOf(u'+'); plus >= 0) {
        percent = body.indexOf(u'%', plus + 1);
    }
    // The flags are still returned, with an empty account and job number.
    if (plus < 0 || percent < 0)
        return parsed; // nothing names the account
    record.account = body.first(plus).trimmed().toString();
    record.jobNumber = body.sliced(plus + 1, percent - plus - 1).trimmed().toString();
    // Anything after the "%" counts as a password.
    parsed.hasPassword = percent + 1 < body.size();
    return parsed;
}

QString decodeFile(const QByteArray &bytes, const AnsiCodec &codec)
{
    // A byte-order mark decides the encoding and is dropped; without one the code page is assumed.
    if (bytes.startsWith(Utf8Mark))
        return QString::fromUtf8(bytes.sliced(3));
    if (bytes.startsWith("\xFF\xFE"))
        return QStringDecoder(QStringDecoder::Utf16LE).decode(bytes.sliced(2));
    if (bytes.startsWith("\xFE\xFF"))
        return QStringDecoder(QStringDecoder::Utf16BE).decode(bytes.sliced(2));
    return codec.decode(bytes);
}

// The code page where it holds the text; otherwise UTF-8 with its mark,
// so that an account the code page lacks is not turned into "?".
QByteArray encodeFile(const QString &text, const AnsiCodec &codec)
{
    QByteArray bytes = codec.encode(text);
    // The round trip shows whether the code page holds every character of the text.
    if (codec.decode(bytes) == text)
        return bytes;
    return QByteArray(Utf8Mark) + text.toUtf8();
}

} // namespace

// Only paths and the codec are kept; no file is touched until a call reads or writes.
AccountHistory::AccountHistory(const QString &installFolder, AnsiCodec codec)
    : m_codec(std::move(codec))
    , m_accountsPath(QDir(installFolder).filePath(QString::fromLatin1(AccountsFileName)))
    , m_lastSignInPath(QDir(installFolder).filePath(QString::fromLatin1(LastSignInFileName)))
    , m_lastTypedPath(QDir(installFolder).filePath(QString::fromLatin1(LastTypedFileName)))
{ }

bool AccountHistory::isValidAccount(QStringView account)
{
    // Blank-only accounts are refused, as names are stored trimmed and would leave an empty
    // section name.
    return !account.trimmed().isEmpty() && !hasControlCharacter(account);
}

bool AccountHistory::isValidJobNumber(QStringView jobNumber)
{
    // An empty job number passes; "+" and "%" are refused because they end the job number in the
    // file formats.
    return !hasControlCharacter(jobNumber) && !jobNumber.contains(u'+') && !jobNumber.contains(u'%');
}

QString AccountHistory::credentialKey(const QString &account, const QString &jobNumber)
{
    // Escaping "%" and "*" in the account leaves its first "*" the only
    // separator, so no two pairs share a key; ordinary accounts stay
    // readable in the store's own tools.
    QString key = account.trimmed();
    // "%" goes first, or the "%" of each "%2A" would be escaped again; account "a*b" with job "7"
    // gives "a%2Ab*7".
    key.replace(u"%"_s, u"%25"_s);
    key.replace(u"*"_s, u"%2A"_s);
    return key + u'*' + jobNumber.trimmed();
}

Result<QStringList> AccountHistory::accounts() const
{
    const auto lines = readAccountLines();
    if (!lines)
        return lines.error();
    QStringList names;
    for (const QString &line : *lines) {
        // Only headers count; empty and repeated names are skipped, each name kept at its first
        // place.
        if (!isHeader(line))
            continue;
        const QString name = headerName(line);
        if (!name.isEmpty() && !names.contains(name))
            names.append(name);
    }
    return names;
}

namespace {

std::optional<SavedAccount> savedAccount(const QStringList &lines, const QString &account, bool olderForm)
{
    // The first section of this name is used; a later duplicate is ignored.
    const auto header = std::ranges::find_if(
        lines, [&](const QString &line) { return isHeader(line) && headerName(line) == account; });
    if (header == lines.end())
        return std::nullopt;
    SavedAccount saved{account, {}};
    // As on the login window, the section's last entry decides.
    for (auto it = std::next(header); it != lines.end() && !isHeader(*it); ++it) {
        const auto entry = parseEntry(*it, account);
        // Entries of the other form are skipped, so Getlist and Getlists read the same section
        // separately.
        if (entry && entry->olderForm == olderForm)
            saved.jobNumber = entry->jobNumber;
    }
    // A section without a matching entry still yields the account, with an empty job number.
    return saved;
}

} // namespace

std::optional<SavedAccount> AccountHistory::Getlist(const QString &account) const
{
    const auto lines = readAccountLines();
    // A read failure reads as no saved account.
    return lines ? savedAccount(*lines, account.trimmed(), false) : std::nullopt;
}

std::optional<SavedAccount> AccountHistory::Getlists(const QString &account) const
{
    const auto lines = readAccountLines();
    return lines ? savedAccount(*lines, account.trimmed(), true) : std::nullopt;
}

Result<void> AccountHistory::writeini(const QString &account, const QString &jobNumber) const
{
    if (!isValidAccount(account))
        return Error{u"history-account"_s, u"Not an account that the history can hold"_s};
    if (!isValidJobNumber(jobNumber))
        return Error{u"history-job-number"_s, u"Not a job number that the history can hold"_s};
    const QString name = account.trimmed();
    const QString job = jobNumber.trimmed();
    auto read = readAccountLines();
    if (!read)
        return read.error();
    QStringList lines = std::move(read).value();
    // Values are cut from every section, not just this account's.
    removeValues(lines);

    const auto header
        = std::ranges::find_if(lines, [&](const QString &line) { return isHeader(line) && headerName(line) == name; });
    if (header == lines.end()) {
        lines << QString(u'[' + name + u']') << entryLine(name, job);
        return writeText(m_accountsPath, joinLines(lines));
    }
    // The entry of this job number takes the canonical form; a section
    // without one gets it after its last line.
    const qsizetype start = std::distance(lines.begin(), header) + 1;
    qsizetype insertAt = start;
    for (qsizetype i = start; i < lines.size() && !isHeader(lines[i]); ++i) {
        const auto entry = parseEntry(lines[i], name);
        // A line that matched only through the first-"*" fallback is left as it is, and a
        // canonical entry is inserted instead.
        if (entry && !entry->olderForm && entry->jobNumber == job && lines[i].startsWith(name + u'*')) {
            lines[i] = entryLine(name, job);
            return writeText(m_accountsPath, joinLines(lines));
        }
        // Blank lines do not move the insertion point, so the new entry follows the section's last
        // non-blank line.
        if (!lines[i].isEmpty())
            insertAt = i + 1;
    }
    lines.insert(insertAt, entryLine(name, job));
    return writeText(m_accountsPath, joinLines(lines));
}

std::optional<LastSignIn> AccountHistory::StringSplit(QStringView line)
{
    // Any non-blank line yields a record, with an empty account where it names none.
    if (line.trimmed().isEmpty())
        return std::nullopt;
    return parseRecord(line).record;
}

QString AccountHistory::lastSignInLine(const LastSignIn &record)
{
    // The line ends at the "%", so no password is ever written: "10u+42%".
    return QString(QChar(record.rememberPassword ? u'1' : u'0')) + QChar(record.autoSignIn ? u'1' : u'0')
        + record.account.trimmed() + u'+' + record.jobNumber.trimmed() + u'%';
}

std::optional<LastSignIn> AccountHistory::lastSignIn() const
{
    const auto text = readText(m_lastSignInPath);
    if (!text || !text->has_value())
        return std::nullopt;
    // Only the first line of the file is read.
    return StringSplit(QStringView(**text).split(u'\n').value(0));
}

Result<void> AccountHistory::writeLastSignIn(const LastSignIn &record) const
{
    if (!isValidAccount(record.account))
        return Error{u"history-account"_s, u"Not an account that the history can hold"_s};
    if (!isValidJobNumber(record.jobNumber))
        return Error{u"history-job-number"_s, u"Not a job number that the history can hold"_s};
    return writeText(m_lastSignInPath, lastSignInLine(record) + u"\r\n"_s);
}

Result<void> AccountHistory::recordSignIn(const LastSignIn &record) const
{
    // Both writes are tried even when the first fails; the first failure is the one returned.
    const Result<void> entry = writeini(record.account, record.jobNumber);
    const Result<void> last = writeLastSignIn(record);
    return entry ? last : entry;
}

QString AccountHistory::PointTxtOnTop(QStringView fileText, QStringView account)
{
    // Whole section names are compared: a search for the account inside
    // each section would also move "[123]" for the account "12".
    const QString wanted = account.trimmed().toString();
    QStringList front;
    QStringList back;
    QStringList *section = nullptr;
    for (QStringView raw : fileText.tokenize(u'\n')) {
        const QString line = raw.trimmed().toString();
        // Lines of only blanks and ideographic spaces are dropped.
        if (QString(line).remove(FullWidthSpace).trimmed().isEmpty())
            continue;
        // Lines before the first header are dropped; order within each group is kept, so repeated
        // sections of the account all move up.
        if (isHeader(line))
            section = headerName(line) == wanted ? &front : &back;
        if (section)
            section->append(line);
    }
    // No trailing line break; moveToFront splits the text again before writing.
    return (front + back).join(u"\r\n"_s);
}

Result<void> AccountHistory::moveToFront(const QString &account) const
{
    auto text = readText(m_accountsPath);
    if (!text)
        return text.error();
    // A missing file stays missing rather than being created empty.
    if (!text->has_value())
        return {};
    QStringList lines = splitLines(PointTxtOnTop(**text, account));
    removeValues(lines);
    return writeText(m_accountsPath, joinLines(lines));
}

Result<void> AccountHistory::writeLastTyped(const QString &text) const
{
    QString line = text;
    line.remove(u'\r');
    line.remove(u'\n');
    // Line breaks are removed so the text stays one line and lastTyped reads it back whole.
    return writeText(m_lastTypedPath, line + u"\r\n"_s);
}

QString AccountHistory::lastTyped() const
{
    const auto text = readText(m_lastTypedPath);
    if (!text || !text->has_value())
        return {};
    return QStringView(**text).split(u'\n').value(0).trimmed().toString();
}

QStringList AccountHistory::credentialKeys() const
{
    QStringList keys;
    auto add = [&keys](const QString &key) {
        if (!keys.contains(key))
            keys.append(key);
    };
    if (const auto lines = readAccountLines()) {
        forEachSectionLine(*lines, [&](qsizetype i, const QString &section) {
            // Sections with an empty name give no key.
            if (const auto entry = parseEntry((*lines)[i], section); entry && !section.isEmpty())
                add(credentialKey(section, entry->jobNumber));
        });
    }
    // The last sign-in adds its key even when the list lacks it; a key already present is not
    // added twice.
    if (const auto last = lastSignIn(); last && !last->account.isEmpty())
        add(credentialKey(last->account, last->jobNumber));
    return keys;
}

Result<void> AccountHistory::clearHistory(const ProgramStore &store) const
{
    std::optional<Error> failure;
    // Each file is tried after a failure, and the store value is removed as well; only the first
    // error is reported.
    for (const QString &path : {m_accountsPath, m_lastSignInPath, m_lastTypedPath}) {
        QFile file(path);
        if (file.exists() && !file.remove() && !failure)
            failure = Error{u"history-remove"_s, u"Cannot remove %1: %2"_s.arg(path, file.errorString())};
    }
    const Result<void> removed
        = store.removeValue(QString::fromLatin1(StoreSubkey), QString::fromLatin1(StoreValueName));
    if (!removed && !failure)
        failure = removed.error();
    if (failure)
        return *failure;
    return {};
}

Result<bool> AccountHistory::removeLeftoverPasswords() const
{
    // True when either file was rewritten; the last sign-in file is checked even when the list
    // needed no change.
    bool removed = false;
    auto read = readAccountLines();
    if (!read)
        return read.error();
    QStringList lines = std::move(read).value();
    if (removeValues(lines)) {
        if (const Result<void> written = writeText(m_accountsPath, joinLines(lines)); !written)
            return written.error();
        removed = true;
    }
    const auto text = readText(m_lastSignInPath);
    if (!text)
        return text.error();
    if (text->has_value()) {
        const ParsedRecord parsed = parseRecord(QStringView(**text).split(u'\n').value(0));
        if (parsed.hasPassword) {
            // The canonical line keeps flags, account and job number and drops what followed the
            // "%".
            const Result<void> written = writeText(m_lastSignInPath, lastSignInLine(parsed.record) + u"\r\n"_s);
            if (!written)
                return written.error();
            removed = true;
        }
    }
    return removed;
}

Result<QStringList> AccountHistory::readAccountLines() const
{
    const auto text = readText(m_accountsPath);
    if (!text)
        return text.error();
    // A missing file reads as an empty list.
    return text->has_value() ? splitLines(**text) : QStringList();
}

Result<std::optional<QString>> AccountHistory::readText(const QString &path) const
{
    QFile file(path);
    if (!file.exists())
        return std::optional<QString>();
    if (!file.open(QIODevice::ReadOnly))
        return Error{u"history-read"_s, u"Cannot read %1: %2"_s.arg(path, file.errorString())};
    // One byte past the limit is read so a file over it can be told from one exactly at it.
    const QByteArray bytes = file.read(MaxFileBytes + 1);
    if (file.error() != QFileDevice::NoError)
        return Error{u"history-read"_s, u"Cannot read %1: %2"_s.arg(path, file.errorString())};
    if (bytes.size() > MaxFileBytes)
        return Error{u"history-too-large"_s, u"%1 is larger than an account file can be"_s.arg(path)};
    return std::optional<QString>(decodeFile(bytes, m_codec));
}

Result<void> AccountHistory::writeText(const QString &path, const QString &text) const
{
    const QByteArray bytes = encodeFile(text, m_codec);
    // QSaveFile writes a temporary file and replaces the target only on commit, so a failed write
    // leaves the old file in place.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return Error{u"history-write"_s, u"Cannot write %1: %2"_s.arg(path, file.errorString())};
    // A short write fails too; without the commit the temporary file is discarded.
    if (file.write(bytes) != bytes.size() || !file.commit())
        return Error{u"history-write"_s, u"Cannot write %1: %2"_s.arg(path, file.errorString())};
    return {};
}

} // namespace quindo::core
