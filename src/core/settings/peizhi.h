#pragma once

#include "core/result.h"

#include <QChar>
#include <QString>
#include <QStringView>

namespace quindo::core {

// The agent's desktop options, "peizhi.ini" ("configuration") in the install
// folder: one line of entries "key:v," with one-character values and no
// spaces. Line breaks in the file are ignored when it is read, so a file
// broken into lines by hand reads the same and is one line again after the
// next write.
//
// Nothing is cached: every read opens the file and every write replaces it
// whole, atomically, so a crash never leaves half a file behind.
class PeizhiFile
{
public:
    static constexpr auto FileName = "peizhi.ini";
    // What start-up writes when the file is missing and huanyuan restores.
    static constexpr auto DefaultText = "autoys:1,OnTop:0,ShowMessage:1,HOOKS:1,AutoHide:0,ckdx:1,kjqd:0,ms:1,";
    // The file holds 69 bytes; anything this large is not a settings file
    // and is neither searched nor rewritten entry by entry.
    static constexpr qint64 MaxFileBytes = qint64{64} * 1024;

    explicit PeizhiFile(const QString &installFolder);

    QString path() const { return m_path; }

    // Start-up: writes the default text when the file is missing and leaves
    // an existing file as it is.
    [[nodiscard]] Result<void> writeDefaultsIfMissing() const;

    // Get_Value: the value of one entry; empty when the file or the entry is
    // missing, or the file cannot be read.
    QString Get_Value(const QString &key) const;
    // Set_Value: replaces the first character of one entry's value, or adds
    // the entry at the end when the file lacks it. The file is left
    // untouched when it cannot be read or the key or value would break the
    // line.
    [[nodiscard]] Result<void> Set_Value(const QString &key, QChar value) const;
    // huanyuan ("restore"): replaces the file by the default text.
    [[nodiscard]] Result<void> huanyuan() const;

    // The same rules on a text already read, for callers that hold one.
    static QString valueIn(QStringView text, QStringView key);
    static QString withValue(QStringView text, QStringView key, QChar value);
    // Keys are short names of printable ASCII without the separators.
    static bool isValidKey(QStringView key);
    static bool isValidValue(QChar value);

private:
    [[nodiscard]] Result<QString> readJoined() const;
    [[nodiscard]] Result<void> write(const QString &text) const;

    QString m_path;
};

} // namespace quindo::core
