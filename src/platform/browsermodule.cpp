// The browser engine's module: the program loads it once its first window
// shows, so that starting the engine does not hold that window back.

#include "platform/webenginebrowser.h"

extern "C" Q_DECL_EXPORT quindo::platform::BrowserEngine *quindo_create_browser_engine()
{
    return new quindo::platform::WebEngineBrowser;
}
