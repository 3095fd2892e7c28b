#pragma once

#include "core/store/jsonread.h"
#include "core/result.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace quindo::core {

class LocalDb;
class PageAccess;

// What a target of an object-form request receives.
struct BridgeRequest
{
    QString act;
    // The whole request, for targets that read more of it.
    JsonObject request;
    // JData read as a JSON object; nullopt when it is missing or not one,
    // and then every read of the data fails.
    std::optional<JsonObject> data;
    // The page's MyData text, for targets that read it.
    QString context;
};

// VBMache: the page's data requests. A request names a target (a table
// class) and an action; the answer goes back into a page element and, on
// request, into a page callback. Requests come in two forms:
//   list form   "-VBFkChats,,<user id>,<owner number>,,<visitor>"
//   object form {"Tname":…,"Act":…,"JData":"{…}","WbData":"1","WbEle":"","Jcontrl":"{…}"}
//
// The store's connection is opened when a request finds it closed, closed
// after every object-form request and left open after a list-form one.
class ScriptBridge
{
public:
    using Target = std::function<Result<QString>(const BridgeRequest &request)>;
    // Fields of the list form after the target name are passed whole.
    using ListTarget = std::function<Result<QString>(const QStringList &fields)>;
    // The store cannot be opened: the program cannot go on.
    using FatalHandler = std::function<void(const Error &error)>;

    ScriptBridge(LocalDb &db, FatalHandler onFatal);

    // Adds or replaces the target `name` of the object form. Its actions
    // named in `contextActs` ("*": all of them) read the context, the value
    // of the page element MyData.
    void addTarget(const QString &name, Target target, const QStringList &contextActs = {});
    // Whether the request reads the page's MyData, so the page need send it
    // only then.
    bool readsContext(const QString &paras) const;
    // Adds or replaces a list-form target; after its answer is in VbData the
    // page function `pageFunction` is called.
    void addListTarget(const QString &name, ListTarget target, const QString &pageFunction);

    void VBMache(const QString &paras, PageAccess &page);

private:
    struct TargetEntry
    {
        Target run;
        QStringList contextActs;

        bool readsContext(const QString &act) const
        {
            return contextActs.contains(act) || contextActs.contains(QStringLiteral("*"));
        }
    };
    struct ListTargetEntry
    {
        ListTarget run;
        QString pageFunction;
    };

    bool ensureOpen();
    void runListForm(const QString &paras, PageAccess &page);
    void runObjectForm(const QString &paras, PageAccess &page);

    LocalDb &m_db;
    FatalHandler m_onFatal;
    QHash<QString, TargetEntry> m_targets;
    QHash<QString, ListTargetEntry> m_listTargets;
};

} // namespace quindo::core
