/*
 * Dispatches the page's data requests to registered targets and puts each answer back into the
 * page. VBMache opens the store if it is closed. A leading '-' then picks the list form, which
 * splits on commas and looks up the first field; any other text is the object form, parsed as JSON
 * and looked up by Tname. readsContext repeats the object-form lookup without running anything.
 */
#include "core/bridge/scriptbridge.h"

#include "core/store/localdb.h"
#include "core/logging.h"
#include "core/bridge/pageaccess.h"
#include "core/store/recordjson.h"
#include "core/visitors/wbfkchats.h"

namespace quindo::core {

using namespace Qt::StringLiterals;

namespace {

QString answerOf(const Result<QString> &result, const QString &target)
{
    if (result)
        return *result;
    // The page sees an empty answer; the code tells a developer which kind
    // of step failed without showing the request's values.
    qCDebug(lcCore) << "bridge target" << target << "failed:" << result.error().code;
    return {};
}

} // namespace

ScriptBridge::ScriptBridge(LocalDb &db, FatalHandler onFatal)
    : m_db(db)
    , m_onFatal(std::move(onFatal))
{
    // VBFkChats reads MyData only for its add and histroy actions.
    addTarget(u"VBFkChats"_s, [&db](const BridgeRequest &request) {
        return CWbFkChats(db).Actions(request.act, request.data, request.context);
    }, {u"add"_s, u"histroy"_s});
    addListTarget(u"VBFkChats"_s, [&db](const QStringList &fields) {
        // For "-VBFkChats,,u1,o1,,v1" the fields are VBFkChats, "", u1, o1, "", v1, so lastchats
        // gets v1, u1 and o1. A missing field reads as empty.
        return CWbFkChats(db).lastchats(fields.value(5), fields.value(2), fields.value(3));
    }, u"FkLastChats"_s);
}

void ScriptBridge::addTarget(const QString &name, Target target, const QStringList &contextActs)
{
    m_targets.insert(name, TargetEntry{std::move(target), contextActs});
}

bool ScriptBridge::readsContext(const QString &paras) const
{
    if (paras.startsWith(u'-'))
        return false;
    const std::optional<JsonObject> request = JsonObject::parse(paras);
    if (!request)
        return false;
    const auto entry = m_targets.constFind(request->textOr(u"Tname"));
    return entry != m_targets.cend() && entry->readsContext(request->textOr(u"Act"));
}

void ScriptBridge::addListTarget(const QString &name, ListTarget target, const QString &pageFunction)
{
    m_listTargets.insert(name, ListTargetEntry{std::move(target), pageFunction});
}

bool ScriptBridge::ensureOpen()
{
    if (m_db.isOpen())
        return true;
    // When the store cannot be opened, onFatal is called and the request is dropped without
    // touching the page.
    if (auto opened = m_db.open(); !opened) {
        m_onFatal(opened.error());
        return false;
    }
    return true;
}

void ScriptBridge::VBMache(const QString &paras, PageAccess &page)
{
    if (!ensureOpen())
        return;
    if (paras.startsWith(u'-'))
        runListForm(paras, page);
    else
        runObjectForm(paras, page);
}

void ScriptBridge::runListForm(const QString &paras, PageAccess &page)
{
    const QStringList fields = paras.mid(1).split(u',');
    const auto entry = m_listTargets.constFind(fields.value(0));
    QString answer;
    if (entry != m_listTargets.cend())
        answer = answerOf(entry->run(fields), fields.value(0));
    page.setElementValue(u"VbData"_s, answer);
    // An unknown list target still empties VbData, but no page function runs.
    if (entry != m_listTargets.cend())
        page.runScript(entry->pageFunction, ScriptLanguage::VBScript);
    // The connection stays open after a list-form request.
}

void ScriptBridge::runObjectForm(const QString &paras, PageAccess &page)
{
    const std::optional<JsonObject> request = JsonObject::parse(paras);
    QString answer;
    if (request) {
        if (const auto name = request->text(u"Tname")) {
            const auto entry = m_targets.constFind(*name);
            if (entry != m_targets.cend()) {
                BridgeRequest call;
                call.request = *request;
                call.act = request->textOr(u"Act");
                call.data = request->object(u"JData");
                if (entry->readsContext(call.act))
                    call.context = page.elementValue(u"MyData"_s).value_or(QString());
                answer = answerOf(entry->run(call), *name);
            }
        }
    }
    // The store closes after every object-form request, even one that was not JSON or named no
    // known target. Input that was not JSON then writes nothing to the page.
    m_db.close();
    if (!request)
        return;

    if (request->textOr(u"WbData") == u"1") {
        const QString element = request->textOr(u"WbEle");
        // With no WbEle the answer is wrapped in brackets: {"a":1} reaches VbData as [{"a":1}].
        if (element.isEmpty())
            page.setElementValue(u"VbData"_s, u'[' + answer + u']');
        else
            page.setElementValue(element, answer);
    }

    const std::optional<JsonObject> control = request->object(u"Jcontrl");
    if (!control)
        return;
    // JPra "1" passes the answer, "2" passes JQt, and "3" passes both joined by "|_quindo_|"
    // (answer "x" and JQt "y" give 'x|_quindo_|y'). Any other value runs JFun itself as VBScript,
    // which scriptStatement turns into a call when JFun is a bare name.
    const QString kind = control->textOr(u"JPra");
    const QString function = control->textOr(u"JFun");
    const QString extra = control->textOr(u"JQt");
    // The answer and JQt come from the store and the page: they always enter
    // the page's script as string literals, never as script.
    if (kind == u"1")
        page.runScript(function + u'(' + jsSingleQuoted(answer) + u')');
    else if (kind == u"2")
        page.runScript(function + u'(' + jsSingleQuoted(extra) + u')');
    else if (kind == u"3")
        page.runScript(function + u'(' + jsSingleQuoted(QString(answer + u"|_quindo_|" + extra)) + u')');
    else if (!function.isEmpty())
        page.runScript(function, ScriptLanguage::VBScript);
}

} // namespace quindo::core
