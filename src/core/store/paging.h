#pragma once

#include "core/store/jsonread.h"

#include <optional>

namespace quindo::core {

// One page of a listing: the page size `num` and the page number `pgsize`
// (counted from 1; values up to 1 mean the first page), both 16-bit
// numbers as the page sends them.
struct Page
{
    qint64 limit = 0;
    qint64 offset = 0;

    // nullopt when a member is not a 16-bit number. `missingAsZero` reads a
    // missing member as 0; otherwise a missing member is nullopt as well.
    static std::optional<Page> read(const JsonObject &request, bool missingAsZero);
};

} // namespace quindo::core
