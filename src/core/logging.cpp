/*
 * Defines the core logging category; below warning level it stays silent unless enabled.
 */
#include "core/logging.h"

namespace quindo::core {
Q_LOGGING_CATEGORY(lcCore, "quindo.core", QtWarningMsg)
}
