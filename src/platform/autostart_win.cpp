#include "autostart.h"

#include <QDir>
#include <QSettings>

namespace quindo::platform {

using namespace Qt::StringLiterals;

namespace {

// Value names are not case-sensitive in the registry: older installs wrote
// "Quindo", which is this same value.
const auto ValueName = u"QUINDO"_s;

// The current user's Run key: a value there starts its program at sign-on.
class RunValueAutostart final : public Autostart
{
public:
    RunValueAutostart(QString program, QString key)
        : m_program(std::move(program))
        , m_key(std::move(key))
    {
    }

    bool isEnabled() const override
    {
        const QSettings run(m_key, QSettings::NativeFormat);
        QString text = run.value(ValueName).toString();
        text.remove(u' ');
        // An installer may leave the value behind switched off ("guanbi",
        // "closed") instead of deleting it.
        return !text.isEmpty() && !text.contains(u"guanbi");
    }

    core::Result<void> setEnabled(bool enabled) override
    {
        QSettings run(m_key, QSettings::NativeFormat);
        if (enabled) {
            if (m_program.isEmpty())
                return core::Error{u"autostart"_s, u"No program path to start"_s};
            // Quoted: an unquoted path with blanks may start another program
            // ("C:\Program.exe") in its place.
            run.setValue(ValueName, u'"' + QDir::toNativeSeparators(m_program) + u'"');
        } else {
            run.remove(ValueName);
        }
        run.sync();
        if (run.status() != QSettings::NoError)
            return core::Error{u"autostart"_s, u"Cannot change the Run value under %1"_s.arg(m_key)};
        return {};
    }

private:
    QString m_program;
    QString m_key;
};

} // namespace

std::unique_ptr<Autostart> createAutostart(const QString &programPath, const QString &location)
{
    const QString key = location.isEmpty()
        ? u"HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"_s
        : location;
    return std::make_unique<RunValueAutostart>(programPath, key);
}

} // namespace quindo::platform
