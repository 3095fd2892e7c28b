/*
 * Declares lcCapture, the logging category for capture messages.
 */
#pragma once

#include <QLoggingCategory>

namespace quindo::capture {
Q_DECLARE_LOGGING_CATEGORY(lcCapture)
}
