#include "portalhotkey.h"

#include "portalrequest.h"

#include <QCoreApplication>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QDBusVariant>
#include <QLoggingCategory>

namespace quindo::platform {

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcPortalHotKey, "quindo.platform.hotkey.portal", QtInfoMsg)

QDBusArgument &operator<<(QDBusArgument &argument, const PortalShortcut &shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, PortalShortcut &shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

namespace {

void registerTypes()
{
    static const bool registered = [] {
        // The bus finds a slot's argument types by name: each must be known
        // before the first connection, the bus's own path type too.
        qRegisterMetaType<QDBusObjectPath>();
        qDBusRegisterMetaType<PortalShortcut>();
        qDBusRegisterMetaType<QList<PortalShortcut>>();
        return true;
    }();
    Q_UNUSED(registered);
}

// The shortcuts in a BindShortcuts answer: a demarshalled list, or the
// argument still to be read.
QList<PortalShortcut> shortcutsOf(const QVariant &value)
{
    if (value.canConvert<QDBusArgument>()) {
        QList<PortalShortcut> shortcuts;
        qvariant_cast<QDBusArgument>(value) >> shortcuts;
        return shortcuts;
    }
    return qvariant_cast<QList<PortalShortcut>>(value);
}

} // namespace

PortalHotKey::PortalHotKey(const QDBusConnection &bus, QObject *parent)
    : HotKey(parent)
    , m_bus(bus)
{
    registerTypes();
    // Naming the service makes Qt match the signal's sender against the
    // name's owner: another peer's "Activated" never arrives here.
    m_listening = m_bus.connect(Service, Path, Interface, u"Activated"_s, this,
        SLOT(activated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
    if (!m_listening)
        qCWarning(lcPortalHotKey) << "the portal's key presses cannot be heard; the hot key will not work";
}

PortalHotKey::~PortalHotKey()
{
    release();
    if (m_listening)
        m_bus.disconnect(Service, Path, Interface, u"Activated"_s, this,
            SLOT(activated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
}

bool PortalHotKey::offered(const QDBusConnection &bus, int timeoutMs)
{
    if (!bus.isConnected())
        return false;
    QDBusMessage ask = QDBusMessage::createMethodCall(Service, Path, u"org.freedesktop.DBus.Properties"_s, u"Get"_s);
    ask << Interface << u"version"_s;
    // With the event loop running: in tests the portal is this process.
    const QDBusReply<QDBusVariant> version = QDBusConnection(bus).call(ask, QDBus::BlockWithGui, timeoutMs);
    return version.isValid() && version.value().variant().toUInt() >= 1;
}

bool PortalHotKey::grab(int number)
{
    release();
    if (number < 1 || number > 12)
        return false;
    m_wanted = number;
    const QString token = u"quindo%1_%2"_s.arg(QCoreApplication::applicationPid()).arg(++m_tokens);
    PortalRequest *request = ask(u"CreateSession"_s, {}, { { u"session_handle_token"_s, token } });
    connect(request, &PortalRequest::answered, this, &PortalHotKey::sessionCreated);
    return true;
}

void PortalHotKey::release()
{
    // A request under way is closed with it; its answer is no longer heard.
    delete m_request;
    if (!m_session.isEmpty())
        m_bus.call(QDBusMessage::createMethodCall(Service, m_session, SessionInterface, u"Close"_s), QDBus::NoBlock);
    m_session.clear();
    m_wanted = 0;
    m_number = 0;
}

PortalRequest *PortalHotKey::ask(const QString &method, const QVariantList &arguments, QVariantMap options)
{
    const QString token = u"quindo%1_%2"_s.arg(QCoreApplication::applicationPid()).arg(++m_tokens);
    options.insert(u"handle_token"_s, token);
    QDBusMessage call = QDBusMessage::createMethodCall(Service, Path, Interface, method);
    call.setArguments(arguments + QVariantList{ QVariant::fromValue(options) });
    m_request = new PortalRequest(m_bus, Service, this);
    m_request->send(call, token);
    return m_request;
}

void PortalHotKey::requestDone()
{
    // The answer is being delivered by the request: it goes once that is
    // over.
    if (m_request)
        m_request->deleteLater();
    m_request.clear();
}

void PortalHotKey::sessionCreated(uint code, const QVariantMap &results)
{
    requestDone();
    // The handle is a string in the portal's documents and an object path
    // in some desktops' answers.
    const QVariant handle = results.value(u"session_handle"_s);
    m_session = handle.userType() == qMetaTypeId<QDBusObjectPath>()
        ? qvariant_cast<QDBusObjectPath>(handle).path()
        : handle.toString();
    if (code != PortalRequest::Done || m_session.isEmpty()) {
        giveUp(results.value(u"error"_s, u"no session"_s).toString());
        return;
    }
    const PortalShortcut shortcut{ ShortcutId,
        { { u"description"_s, u"打开主窗体"_s }, { u"preferred_trigger"_s, u"F%1"_s.arg(m_wanted) } } };
    PortalRequest *request = ask(u"BindShortcuts"_s,
        { QVariant::fromValue(QDBusObjectPath(m_session)), QVariant::fromValue(QList<PortalShortcut>{ shortcut }),
            QString() },
        {});
    connect(request, &PortalRequest::answered, this, &PortalHotKey::shortcutsBound);
}

void PortalHotKey::shortcutsBound(uint code, const QVariantMap &results)
{
    requestDone();
    if (code != PortalRequest::Done) {
        giveUp(code == PortalRequest::Cancelled ? u"the agent declined"_s
                                                : results.value(u"error"_s, u"refused"_s).toString());
        return;
    }
    const QList<PortalShortcut> bound = shortcutsOf(results.value(u"shortcuts"_s));
    const auto ours = std::find_if(
        bound.cbegin(), bound.cend(), [](const PortalShortcut &shortcut) { return shortcut.id == ShortcutId; });
    if (ours == bound.cend()) {
        giveUp(u"the shortcut was not bound"_s);
        return;
    }
    m_number = m_wanted;
    // The desktop has the last word on the key; the agent may have chosen
    // another there.
    qCInfo(lcPortalHotKey).nospace() << "the desktop bound the hot key F" << m_number << " ("
                                     << ours->properties.value(u"trigger_description"_s).toString() << ')';
}

void PortalHotKey::giveUp(const QString &why)
{
    qCInfo(lcPortalHotKey).nospace() << "the desktop did not give F" << m_wanted << " to the program (" << why
                                     << "); there is no hot key";
    release();
}

void PortalHotKey::activated(const QDBusObjectPath &session, const QString &id, qulonglong, const QVariantMap &)
{
    if (m_number != 0 && session.path() == m_session && id == ShortcutId)
        Q_EMIT pressed();
}

} // namespace quindo::platform
