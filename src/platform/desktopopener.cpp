/*
 * Opens addresses through QDesktopServices and answers whether it succeeded.
 */
#include "desktopopener.h"

#include <QDesktopServices>

namespace quindo::platform {

bool QtDesktopOpener::openUrl(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

} // namespace quindo::platform
