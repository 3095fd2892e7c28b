#include "core/settings/peizhi.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <algorithm>

namespace quindo::core {

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype MaxKeyLength = 64;

bool isEntryChar(QChar ch)
{
    return ch.unicode() > 0x20 && ch.unicode() < 0x7F && ch != u':' && ch != u',';
}

// Index of the colon behind the first whole entry named `key`, or -1. The
// name must start the text or follow a comma (blanks typed by hand in
// between are allowed) and be followed by its colon: a plain substring
// search would take "Top" for "OnTop" or "s" for "autoys".
qsizetype colonOf(QStringView text, QStringView key)
{
    if (key.isEmpty())
        return -1;
    for (qsizetype at = text.indexOf(key); at >= 0; at = text.indexOf(key, at + 1)) {
        const qsizetype colon = at + key.size();
        if (colon >= text.size() || text[colon] != u':')
            continue;
        qsizetype before = at - 1;
        while (before >= 0 && (text[before] == u' ' || text[before] == u'\t'))
            --before;
        if (before < 0 || text[before] == u',')
            return colon;
    }
    return -1;
}

} // namespace

PeizhiFile::PeizhiFile(const QString &installFolder)
    : m_path(QDir(installFolder).filePath(QString::fromLatin1(FileName)))
{
}

bool PeizhiFile::isValidKey(QStringView key)
{
    return !key.isEmpty() && key.size() <= MaxKeyLength && std::ranges::all_of(key, isEntryChar);
}

bool PeizhiFile::isValidValue(QChar value)
{
    return isEntryChar(value);
}

QString PeizhiFile::valueIn(QStringView text, QStringView key)
{
    const qsizetype colon = colonOf(text, key);
    if (colon < 0)
        return {};
    const qsizetype comma = text.indexOf(u',', colon + 1);
    if (comma < 0)
        return {};
    return text.sliced(colon + 1, comma - colon - 1).toString();
}

QString PeizhiFile::withValue(QStringView text, QStringView key, QChar value)
{
    QString result = text.toString();
    const qsizetype colon = colonOf(text, key);
    if (colon < 0) {
        // A key the file lacks goes at the end, after a comma of its own so
        // that it is not taken as part of the last entry.
        if (!result.isEmpty() && !result.endsWith(u','))
            result.append(u',');
        result.append(key + u':' + value + u',');
        return result;
    }
    const qsizetype at = colon + 1;
    // Only the first character of the old value is replaced; an empty value
    // (the comma or the end right behind the colon) gets the new one
    // inserted instead, so that the comma is not lost.
    if (at == result.size())
        result.append(value + u',');
    else if (result[at] == u',')
        result.insert(at, value);
    else
        result[at] = value;
    return result;
}

Result<void> PeizhiFile::writeDefaultsIfMissing() const
{
    if (QFile::exists(m_path))
        return {};
    return write(QString::fromLatin1(DefaultText));
}

QString PeizhiFile::Get_Value(const QString &key) const
{
    if (!isValidKey(key))
        return {};
    const auto text = readJoined();
    return text ? valueIn(*text, key) : QString();
}

Result<void> PeizhiFile::Set_Value(const QString &key, QChar value) const
{
    if (!isValidKey(key))
        return Error{u"peizhi-key"_s, u"Not a settings key: %1"_s.arg(key.left(MaxKeyLength))};
    if (!isValidValue(value))
        return Error{u"peizhi-value"_s, u"Not a settings value for %1"_s.arg(key)};
    const auto text = readJoined();
    if (!text)
        return text.error();
    return write(withValue(*text, key, value));
}

Result<void> PeizhiFile::huanyuan() const
{
    return write(QString::fromLatin1(DefaultText));
}

Result<QString> PeizhiFile::readJoined() const
{
    QFile file(m_path);
    if (!file.exists())
        return QString();
    if (!file.open(QIODevice::ReadOnly))
        return Error{u"peizhi-read"_s, u"Cannot read %1: %2"_s.arg(m_path, file.errorString())};
    QByteArray bytes = file.read(MaxFileBytes + 1);
    if (file.error() != QFileDevice::NoError)
        return Error{u"peizhi-read"_s, u"Cannot read %1: %2"_s.arg(m_path, file.errorString())};
    if (bytes.size() > MaxFileBytes)
        return Error{u"peizhi-too-large"_s, u"%1 is larger than a settings file can be"_s.arg(m_path)};
    // A text editor may have saved the file with a UTF-8 mark in front.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    // Latin-1 keeps every byte, so a write gives back what was read.
    QString text = QString::fromLatin1(bytes);
    text.remove(u'\r');
    text.remove(u'\n');
    return text;
}

Result<void> PeizhiFile::write(const QString &text) const
{
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        return Error{u"peizhi-write"_s, u"Cannot write %1: %2"_s.arg(m_path, file.errorString())};
    file.write(text.toLatin1());
    if (!file.commit())
        return Error{u"peizhi-write"_s, u"Cannot write %1: %2"_s.arg(m_path, file.errorString())};
    return {};
}

} // namespace quindo::core
