#include "autostart.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>

namespace quindo::platform {

using namespace Qt::StringLiterals;

namespace {

const auto EntryFileName = u"quindo.desktop"_s;

bool hasControlCharacter(const QString &text)
{
    return std::ranges::any_of(text, [](QChar ch) { return ch.category() == QChar::Other_Control; });
}

// The program as the one argument of an Exec key. Quoting is always allowed,
// and needed for blanks and the reserved characters; inside quotes '"', '`',
// '$' and '\' take a backslash. Percent signs are doubled so that they are
// not taken as field codes, and last the value's own string escaping
// doubles every backslash again.
QString execValue(const QString &program)
{
    QString quoted = u"\""_s;
    for (QChar ch : program) {
        if (ch == u'"' || ch == u'`' || ch == u'$' || ch == u'\\')
            quoted.append(u'\\');
        quoted.append(ch);
    }
    quoted.append(u'"');
    quoted.replace(u"%"_s, u"%%"_s);
    quoted.replace(u"\\"_s, u"\\\\"_s);
    return quoted;
}

// The autostart specification's desktop entry in the user's autostart folder.
class DesktopEntryAutostart final : public Autostart
{
public:
    DesktopEntryAutostart(QString program, QString folder)
        : m_program(std::move(program))
        , m_folder(std::move(folder))
    {
    }

    bool isEnabled() const override
    {
        QFile file(entryPath());
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            return false;
        // The desktop's own switch turns an entry off without deleting it.
        bool inMainGroup = false;
        while (!file.atEnd()) {
            const QString line = QString::fromUtf8(file.readLine(4096)).trimmed();
            if (line.startsWith(u'['))
                inMainGroup = line == u"[Desktop Entry]";
            else if (inMainGroup && (line == u"Hidden=true" || line == u"X-GNOME-Autostart-enabled=false"))
                return false;
        }
        return true;
    }

    core::Result<void> setEnabled(bool enabled) override
    {
        const QString path = entryPath();
        if (!enabled) {
            if (QFile::exists(path) && !QFile::remove(path))
                return core::Error{u"autostart"_s, u"Cannot remove %1"_s.arg(path)};
            return {};
        }
        if (m_program.isEmpty() || hasControlCharacter(m_program))
            return core::Error{u"autostart"_s, u"The program path cannot be started from a desktop entry"_s};
        if (!QDir().mkpath(m_folder))
            return core::Error{u"autostart"_s, u"Cannot create %1"_s.arg(m_folder)};
        const QString text = u"[Desktop Entry]\n"
                             u"Type=Application\n"
                             u"Name=QUINDO\n"
                             u"Exec="_s
            + execValue(m_program)
            + u"\n"
              u"Terminal=false\n"
              u"X-GNOME-Autostart-enabled=true\n"_s;
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return core::Error{u"autostart"_s, u"Cannot write %1: %2"_s.arg(path, file.errorString())};
        file.write(text.toUtf8());
        if (!file.commit())
            return core::Error{u"autostart"_s, u"Cannot write %1: %2"_s.arg(path, file.errorString())};
        return {};
    }

private:
    QString entryPath() const { return QDir(m_folder).filePath(EntryFileName); }

    QString m_program;
    QString m_folder;
};

} // namespace

std::unique_ptr<Autostart> createAutostart(const QString &programPath, const QString &location)
{
    // $XDG_CONFIG_HOME/autostart, ~/.config/autostart when it is not set.
    const QString folder = location.isEmpty()
        ? QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u"/autostart"_s
        : location;
    return std::make_unique<DesktopEntryAutostart>(programPath, folder);
}

} // namespace quindo::platform
