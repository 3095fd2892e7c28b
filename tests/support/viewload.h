#pragma once

// Loading a page into a view in tests, until its top document is complete.

#include "platform/htmlview.h"

#include <QSignalSpy>
#include <QUrl>

namespace quindo::tests {

// Navigates and waits up to `timeoutMs` for the top document's completion.
inline bool loadTopDocument(platform::HtmlView &view, const QUrl &url, int timeoutMs = 30000)
{
    QSignalSpy complete(&view, &platform::HtmlView::documentComplete);
    view.navigate(url);
    for (int waited = 0; waited < timeoutMs; waited += 100) {
        for (const auto &arguments : complete) {
            if (arguments.at(1).toBool())
                return true;
        }
        complete.wait(100);
    }
    return false;
}

} // namespace quindo::tests
