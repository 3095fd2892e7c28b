#pragma once

#include <QStringList>

namespace quindo::platform {

// What the program sets up around Qt before its windows exist.

// The browser engine's own output (its GL report, sandbox notices, log
// lines of its processes) stays off the terminal unless `verbose`. Call
// before the application object is made.
void quietBrowserEngine(bool verbose);

// Whether the command line asks for the engine's output ("--verbose"); read
// before the application object parses it.
bool wantsVerboseOutput(int argc, char *argv[]);

// Qt's own texts (dialog buttons, the page's context menu) in the
// program's language, Simplified Chinese. Answers the catalogues that were
// found and loaded.
QStringList loadQtTranslations();

} // namespace quindo::platform
