/*
 * Declares the core logging category so any file can log under it.
 */
#pragma once

#include <QLoggingCategory>

namespace quindo::core {
Q_DECLARE_LOGGING_CATEGORY(lcCore)
}
