/*
 * Defines the capture log category, showing warnings and above by default.
 */
#include "capturelog.h"

namespace quindo::capture {
Q_LOGGING_CATEGORY(lcCapture, "quindo.capture", QtWarningMsg)
}
