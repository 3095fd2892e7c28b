/*
 * Backs the page's rreg and wreg values with QSettings: every call opens a fresh QSettings on the
 * stored location and format, so nothing is cached between calls. Names are checked by isValidName
 * and mapped through settingsKey before use, and every write ends in sync, which turns a QSettings
 * error status into an Error result.
 */
#include "core/settings/programstore.h"

#include <QStandardPaths>

#include <algorithm>

namespace quindo::core {

using namespace Qt::StringLiterals;

ProgramStore::ProgramStore(QString location, QSettings::Format format)
    : m_location(std::move(location))
    , m_format(format)
{
}

ProgramStore ProgramStore::standard()
{
#ifdef Q_OS_WIN
    // The current user's hive: writing under the machine's needs elevation,
    // which the client never has.
    return ProgramStore(u"HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\Quindo"_s, QSettings::NativeFormat);
#else
    return ProgramStore(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + u"/registry.ini"_s,
                        QSettings::IniFormat);
#endif
}

bool ProgramStore::isValidName(QStringView name)
{
    // Both slashes separate groups (subkeys) in QSettings.
    return !name.isEmpty() && name.size() <= MaxNameLength && std::ranges::none_of(name, [](QChar ch) {
        // Control characters are refused along with both slashes, since either slash would make
        // the name reach into a group.
        return ch == u'/' || ch == u'\\' || ch.category() == QChar::Other_Control;
    });
}

QString ProgramStore::settingsKey(const QString &name) const
{
#ifdef Q_OS_WIN
    if (m_format == QSettings::NativeFormat)
        return name; // the registry ignores case itself
#endif
    // INI keys are case-sensitive in QSettings, so names are folded: "Foo" and "FOO" both read and
    // write the key "foo".
    return name.toCaseFolded();
}

QString ProgramStore::rreg(const QString &name) const
{
    if (!isValidName(name))
        return {};
    const QSettings settings(m_location, m_format);
    const QVariant value = settings.value(settingsKey(name));
    // Numbers, lists and other kinds of value are not text values.
    if (value.metaType().id() != QMetaType::QString)
        return {};
    QString text = value.toString();
    // Reading applies the same cut as writing, then drops spaces: a stored "a b" followed by a
    // zero character and "c" comes back as "ab".
    if (const qsizetype zero = text.indexOf(QChar(0)); zero >= 0)
        text.truncate(zero);
    text.remove(u' ');
    return text;
}

Result<void> ProgramStore::wreg(const QString &name, const QString &data) const
{
    if (!isValidName(name))
        return Error{u"store-name"_s, u"Not a value name of the program's store"_s};
    QString text = data;
    if (const qsizetype zero = text.indexOf(QChar(0)); zero >= 0)
        text.truncate(zero);
    // The length limit is checked after the cut at the first zero character, so only the kept text
    // counts toward MaxDataLength.
    if (text.size() > MaxDataLength)
        return Error{u"store-size"_s, u"The value %1 is longer than %2 characters"_s.arg(name).arg(MaxDataLength)};
    QSettings settings(m_location, m_format);
    settings.setValue(settingsKey(name), text);
    return sync(settings);
}

Result<void> ProgramStore::removeValue(const QString &subkey, const QString &name) const
{
    if (!isValidName(subkey) || !isValidName(name))
        return Error{u"store-name"_s, u"Not a value name of the program's store"_s};
    QSettings settings(m_location, m_format);
    // The subkey is folded too, so removal finds a group written under any case.
    settings.beginGroup(settingsKey(subkey));
    settings.remove(settingsKey(name));
    settings.endGroup();
    return sync(settings);
}

Result<void> ProgramStore::sync(QSettings &settings) const
{
    settings.sync();
    if (settings.status() != QSettings::NoError)
        return Error{u"store-write"_s, u"Cannot write the program's store at %1"_s.arg(m_location)};
    return {};
}

} // namespace quindo::core
