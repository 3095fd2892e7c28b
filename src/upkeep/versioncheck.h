#pragma once

#include <QString>

#include <array>
#include <optional>

namespace quindo::upkeep {

// A program version: major "." minor "." revision.
using ProgramVersion = std::array<int, 3>;

// Exactly three whole numbers joined by "."; nullopt for anything else.
std::optional<ProgramVersion> parseVersion(const QString &text);

// How the service's newest version (last_version) stands to the program's.
enum class VersionVerdict {
    Newer, // an update is offered
    Same,
    Older, // the service lags behind: never offer a downgrade
    Unreadable, // empty or malformed on either side
};

VersionVerdict compareVersions(const QString &service, const QString &program);

} // namespace quindo::upkeep
