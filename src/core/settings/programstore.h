#pragma once

#include "core/result.h"

#include <QSettings>
#include <QString>
#include <QStringView>

namespace quindo::core {

// The program's own key of named text values, the one the workbench page
// reads and writes through rreg and wreg: "Software\Microsoft\Windows\Quindo"
// of the current user's registry on Windows, an INI file in the user's
// configuration folder elsewhere.
//
// Names come from the page, so each is checked to be one plain value name:
// never a path into another key or group. Value names do not depend on
// case, as in the registry.
class ProgramStore
{
public:
    static constexpr qsizetype MaxNameLength = 255;
    static constexpr qsizetype MaxDataLength = qsizetype{16} * 1024;

    // `location` is a registry path for QSettings::NativeFormat on Windows,
    // or a file path for QSettings::IniFormat.
    ProgramStore(QString location, QSettings::Format format);

    // This platform's store of the program's values.
    static ProgramStore standard();

    QString location() const { return m_location; }

    static bool isValidName(QStringView name);

    // rreg: the text of a value with its spaces removed; empty for a name
    // that is not valid, a missing value, or one that does not hold text.
    QString rreg(const QString &name) const;
    // wreg: stores `data` as the value's text. Text after a zero character
    // is dropped, as the registry's text values end there.
    [[nodiscard]] Result<void> wreg(const QString &name, const QString &data) const;

    // Removes one value of a subkey (a single valid name) of the key.
    [[nodiscard]] Result<void> removeValue(const QString &subkey, const QString &name) const;

private:
    QString settingsKey(const QString &name) const;
    [[nodiscard]] Result<void> sync(QSettings &settings) const;

    QString m_location;
    QSettings::Format m_format;
};

} // namespace quindo::core
