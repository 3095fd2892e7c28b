/*
 * Carries a page script's synchronous calls to registered client operations through the page's
 * prompt(). pageScript builds the injected script and fills in the random marker, the sorted
 * operation names and the service origins and domains. handlePrompt takes only prompts whose
 * message is that marker, checks the caller's origin, and passes the JSON request found in the
 * default value to answer. answer looks up the operation and may first reply with the element
 * inputs the page must send. Otherwise it runs the operation against a DeferredPage and replies
 * with the value and the recorded effects, which the page script applies.
 */
#include "syncbridge.h"

#include <QScopeGuard>

#include "core/store/jsonread.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QRandomGenerator>

// The page script lives in this library's resources; a static library's
// resources must be registered by hand.
static void initBridgeResources()
{
    // Q_INIT_RESOURCE cannot be used inside a namespace, so it is wrapped in this helper at file
    // scope.
    Q_INIT_RESOURCE(syncbridge);
}

namespace quindo::platform {

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcBridge, "quindo.platform.bridge", QtWarningMsg)

namespace {

QString randomMarker()
{
    // Four 32-bit words from the system generator give 16 bytes, which become 32 hex digits after
    // the prefix.
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return u"quindo-bridge:"_s + QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex());
}

QString replyText(const QJsonObject &reply)
{
    return QString::fromUtf8(QJsonDocument(reply).toJson(QJsonDocument::Compact));
}

QString errorReply(const QString &message)
{
    return replyText(QJsonObject{{u"error"_s, message}});
}

// The page as an operation sees it during one call: the values the page
// sent along, and a list of effects the page script applies on return.
class DeferredPage final : public core::PageAccess
{
public:
    explicit DeferredPage(const QJsonObject &inputs) : m_inputs(inputs) { }

    std::optional<QString> elementValue(const QString &nameOrId) override
    {
        const auto it = m_inputs.constFind(nameOrId);
        // A missing input, or one that is not a string, reads as nullopt.
        if (it == m_inputs.constEnd() || !it->isString())
            return std::nullopt;
        return it->toString();
    }

    void setElementValue(const QString &nameOrId, const QString &value) override
    {
        // Writes are not made here; they are recorded in call order and applied by the page script
        // after the reply.
        m_effects.append(QJsonObject{{u"set"_s, nameOrId}, {u"value"_s, value}});
    }

    void runScript(const QString &code, core::ScriptLanguage language) override
    {
        m_effects.append(QJsonObject{{u"run"_s, core::scriptStatement(code, language)}});
    }

    const QJsonArray &effects() const { return m_effects; }

private:
    QJsonObject m_inputs;
    QJsonArray m_effects;
};

} // namespace

SyncBridge::SyncBridge(core::ServiceHosts hosts)
    : m_hosts(std::move(hosts))
    , m_marker(randomMarker())
{
}

void SyncBridge::addOperation(const QString &name, Operation operation, const QStringList &elementInputs,
                              InputsWanted wanted)
{
    // A second operation with the same name replaces the first.
    m_operations.insert(name, Entry{std::move(operation), elementInputs, std::move(wanted)});
}

QString SyncBridge::pageScript() const
{
    initBridgeResources();
    QFile file(u":/quindo/platform/syncbridge.js"_s);
    // A resource that cannot be opened yields an empty script.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList names = m_operations.keys();
    // Sorting keeps the script text the same for the same operations, whatever the hash order.
    names.sort();
    const QJsonObject config{
        {u"marker"_s, m_marker},
        {u"operations"_s, QJsonArray::fromStringList(names)},
        {u"origins"_s, QJsonArray::fromStringList(m_hosts.serviceOrigins())},
        {u"domains"_s, QJsonArray::fromStringList(m_hosts.serviceDomains())},
    };
    QString script = QString::fromUtf8(file.readAll());
    // The config replaces a placeholder in the script; if the placeholder is absent, the script
    // goes out unchanged.
    script.replace(u"/*@CONFIG@*/null"_s, QString::fromUtf8(QJsonDocument(config).toJson(QJsonDocument::Compact)));
    return script;
}

std::optional<QString> SyncBridge::handlePrompt(const QUrl &securityOrigin, const QString &message,
                                                const QString &defaultValue)
{
    // nullopt tells the caller this prompt is not a bridge call and was not handled here.
    if (message != m_marker)
        return std::nullopt;
    if (!m_hosts.isServiceOrigin(securityOrigin)) {
        qCWarning(lcBridge) << "refused a call from" << securityOrigin.toDisplayString();
        return errorReply(u"this page may not call the client"_s);
    }
    // The depth counts nested calls, so answering() stays true until the outermost call returns;
    // the guard lowers it on every way out.
    ++m_callDepth;
    const auto leave = qScopeGuard([this] { --m_callDepth; });
    return answer(defaultValue);
}

QString SyncBridge::answer(const QString &requestText)
{
    QJsonParseError parseError;
    const QJsonDocument document = core::parseJsonText(requestText, &parseError);
    // Text that fails to parse, or parses to something other than an object, gets the same
    // malformed-call reply.
    if (!document.isObject())
        return errorReply(u"malformed call"_s);
    const QJsonObject request = document.object();
    const QString name = request.value(u"op"_s).toString();
    const auto entry = m_operations.constFind(name);
    if (entry == m_operations.cend())
        return errorReply(u"no operation "_s + name);

    const QJsonArray args = request.value(u"args"_s).toArray();
    // Inputs are asked for only when the operation declares some, the request brought none, and
    // wanted is absent or agrees. For example, an operation with inputs {"user"} called without
    // "inputs" gets {"need":["user"]}, and the page calls again with them.
    if (!entry->inputs.isEmpty() && !request.contains(u"inputs"_s) && (!entry->wanted || entry->wanted(args)))
        return replyText(QJsonObject{{u"need"_s, QJsonArray::fromStringList(entry->inputs)}});

    DeferredPage page(request.value(u"inputs"_s).toObject());
    const QJsonValue value = entry->run(args, page);
    return replyText(QJsonObject{{u"value"_s, value}, {u"effects"_s, page.effects()}});
}

} // namespace quindo::platform
