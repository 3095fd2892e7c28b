#pragma once

#include <QString>

#include <optional>

namespace quindo::core {

// Language of a piece of script run in the page. A "vbscript" run of a bare
// function name calls that function; any other statement runs as JavaScript.
enum class ScriptLanguage { JavaScript, VBScript };

// The JavaScript statement that runs `code` given in `language`.
QString scriptStatement(const QString &code, ScriptLanguage language);

// What an operation of the client may do to the workbench page while it
// serves one of the page's calls: read and write the value of a page
// element (found by name, then by id) and run script in the page's window.
// During a synchronous call the writes and scripts take effect, in order,
// before the page's call returns.
class PageAccess
{
public:
    virtual ~PageAccess() = default;

    // nullopt when the page has no such element.
    virtual std::optional<QString> elementValue(const QString &nameOrId) = 0;
    // Does nothing when the page has no such element.
    virtual void setElementValue(const QString &nameOrId, const QString &value) = 0;
    // Failures of the script are ignored.
    virtual void runScript(const QString &code, ScriptLanguage language = ScriptLanguage::JavaScript) = 0;
};

} // namespace quindo::core
