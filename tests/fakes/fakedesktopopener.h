#pragma once

#include "platform/desktopopener.h"

#include <QList>

namespace quindo::fakes {

// Records the addresses handed to the desktop; opens nothing.
class FakeDesktopOpener final : public platform::DesktopOpener
{
public:
    bool openUrl(const QUrl &url) override
    {
        opened.append(url);
        return answer;
    }

    QList<QUrl> opened;
    bool answer = true;
};

} // namespace quindo::fakes
