#pragma once

#include <QUrl>

namespace quindo::platform {

// Hands an address to the desktop: the system's web browser or mail
// program opens it. Callers decide which addresses may go out.
class DesktopOpener
{
public:
    virtual ~DesktopOpener() = default;
    // False when the desktop could not open the address.
    virtual bool openUrl(const QUrl &url) = 0;
};

// DesktopOpener through QDesktopServices.
class QtDesktopOpener final : public DesktopOpener
{
public:
    bool openUrl(const QUrl &url) override;
};

} // namespace quindo::platform
