/*
 * Parses "major.minor.revision" into three ints and compares two versions element by element,
 * major first.
 */
#include "versioncheck.h"

#include <QStringList>

namespace quindo::upkeep {

std::optional<ProgramVersion> parseVersion(const QString &text)
{
    const QStringList parts = text.trimmed().split(u'.');
    if (parts.size() != 3)
        return std::nullopt;
    ProgramVersion version{};
    for (int i = 0; i < 3; ++i) {
        const QString &part = parts.at(i);
        // At most nine digits keeps toInt within int range. Signs, spaces and other characters
        // inside a part are refused.
        if (part.isEmpty() || part.size() > 9)
            return std::nullopt;
        for (QChar c : part) {
            if (c < u'0' || c > u'9')
                return std::nullopt;
        }
        version[std::size_t(i)] = part.toInt();
    }
    return version;
}

VersionVerdict compareVersions(const QString &service, const QString &program)
{
    const auto theirs = parseVersion(service);
    const auto ours = parseVersion(program);
    if (!theirs || !ours)
        return VersionVerdict::Unreadable;
    // Array comparison is by elements in order, so "1.10.0" counts as newer than "1.9.5", unlike a
    // comparison of the text.
    if (*theirs > *ours)
        return VersionVerdict::Newer;
    return *theirs == *ours ? VersionVerdict::Same : VersionVerdict::Older;
}

} // namespace quindo::upkeep
