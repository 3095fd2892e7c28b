#pragma once

namespace quindo::platform {
class SyncBridge;
}

namespace quindo::mainwindow {

// Puts every public operation of the main window whose feature this client
// does not have yet on the page's client object, answering empty, so that
// a page calling one meets no error. Each logs once when first called.
// Register these first: the real operations replace them.
void addPendingOperations(platform::SyncBridge &bridge);

} // namespace quindo::mainwindow
