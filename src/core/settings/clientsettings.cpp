/*
 * Reads and writes the client's INI settings and decides which URLs belong to the service. load
 * fills ClientSettings from the "hosts" and "service" groups, keeps each default whose value is
 * missing or out of range, and fails the whole load when the domain fails checkedDomain.
 * isServiceOrigin first compares origins built by originOf with the login and web hosts. It then
 * accepts hosts under serviceDomain only when neither that host nor the domain is an address.
 * pointAllHostsAt aims every host at one base URL.
 */
#include "core/settings/clientsettings.h"

#include <QFileInfo>
#include <QHostAddress>
#include <QRegularExpression>
#include <QSettings>

#include <algorithm>

namespace quindo::core {

namespace {

// The origin as a browser writes it (location.origin): lower-case scheme and
// host, the host in its ASCII form, IPv6 in brackets, and the port only where
// it is not the scheme's default.
QString originOf(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return {};
    const QString scheme = url.scheme().toLower();
    // Any scheme but "https" takes 80 as its default port.
    const int defaultPort = scheme == u"https" ? 443 : 80;
    // FullyEncoded gives the ASCII (punycode) form of an internationalized host, so its two
    // spellings compare equal.
    QString host = url.host(QUrl::FullyEncoded).toLower();
    // url.host() drops the brackets, and only an IPv6 address has a colon in its host.
    if (host.contains(u':'))
        host = u'[' + host + u']';
    const int port = url.port(defaultPort);
    return scheme + u"://" + host + (port == defaultPort ? QString() : u':' + QString::number(port));
}

bool isWebScheme(const QUrl &url)
{
    return url.scheme() == u"http" || url.scheme() == u"https";
}

// Whether a host is an address rather than a name: IPv4 and IPv6 as the
// network layer reads them, and any dotted text whose last label is a
// number ("0.1", "10.0.0.1", "0x7f.1"), which browsers also read as an
// IPv4 address. No top-level domain is a number.
bool isAddress(const QString &host)
{
    QString bare = host;
    if (bare.startsWith(u'[') && bare.endsWith(u']'))
        bare = bare.mid(1, bare.size() - 2);
    if (QHostAddress(bare).protocol() != QAbstractSocket::UnknownNetworkLayerProtocol)
        return true;
    QString last = bare.section(u'.', -1);
    // With a trailing dot, as in "10.0.0.1.", the last section is empty, so the label before it is
    // tested.
    if (last.isEmpty() && bare.endsWith(u'.'))
        last = bare.section(u'.', -2, -2);
    // Decimal labels match, and so do hex labels, including a bare "0x".
    static const QRegularExpression number(QStringLiteral("^(?:[0-9]+|0[xX][0-9a-fA-F]*)$"));
    return number.match(last).hasMatch();
}

QUrl hostSetting(const QSettings &settings, const QString &key)
{
    // A missing key yields an empty, invalid URL. A value with any scheme but http or https also
    // becomes an empty QUrl.
    const QUrl url(settings.value(key).toString(), QUrl::StrictMode);
    return url.isValid() && isWebScheme(url) ? url : QUrl();
}

} // namespace

bool ServiceHosts::isServiceOrigin(const QUrl &url) const
{
    if (!isWebScheme(url) || url.host().isEmpty())
        return false;
    const QString origin = originOf(url);
    if (origin == originOf(loginHost) || origin == originOf(webHost))
        return true;
    // An address is trusted only as an exact origin above, never as a
    // domain or under one.
    const QString host = url.host().toLower();
    const QString domain = serviceDomain.toLower();
    if (domain.isEmpty() || isAddress(host) || isAddress(domain))
        return false;
    // The leading dot keeps "xquindo.example" out while "a.quindo.example" passes. This test
    // ignores scheme and port.
    return host == domain || host.endsWith(u'.' + domain);
}

QUrl ServiceHosts::pictureUploadHost(const QString &serverNumber) const
{
    if (!pictureHost.isEmpty())
        return pictureHost;
    if (serviceDomain.isEmpty())
        return {};
    return QUrl(QStringLiteral("http://pic") + serverNumber + u'.' + serviceDomain);
}

QStringList ServiceHosts::serviceOrigins() const
{
    QStringList origins;
    // Unset hosts give empty origins and are skipped. When login and web share an origin, it is
    // listed once.
    for (const QUrl &url : {loginHost, webHost}) {
        const QString origin = originOf(url);
        if (!origin.isEmpty() && !origins.contains(origin))
            origins.append(origin);
    }
    return origins;
}

Result<QString> ServiceHosts::checkedDomain(const QString &text)
{
    const QString domain = text.trimmed().toLower();
    // An empty domain is accepted and means no host is trusted by domain.
    if (domain.isEmpty())
        return domain;
    // Every host under a one-label domain such as "com" would be trusted.
    const QStringList labels = domain.split(u'.');
    // "quindo.example" has two labels and passes. "com" has one and fails. "a..b" and
    // "quindo.example." each contain an empty label and fail.
    const bool wellFormed = labels.size() >= 2
        && std::none_of(labels.cbegin(), labels.cend(), [](const QString &label) { return label.isEmpty(); });
    if (!wellFormed || domain.contains(u'/') || domain.contains(u':'))
        return Error{QStringLiteral("settings"),
                     QStringLiteral("The service domain \"%1\" is not a domain of two or more labels, "
                                    "such as quindo.example; it is not trusted.").arg(domain)};
    // Under an address every other port of it would be trusted.
    if (isAddress(domain))
        return Error{QStringLiteral("settings"),
                     QStringLiteral("The service domain \"%1\" is an address, not a domain; it is not trusted.")
                         .arg(domain)};
    return domain;
}

QStringList ServiceHosts::serviceDomains() const
{
    // serviceDomain can be assigned without checkedDomain, so an address is refused again here.
    if (serviceDomain.isEmpty() || isAddress(serviceDomain))
        return {};
    return QStringList{serviceDomain.toLower()};
}

Result<ClientSettings> ClientSettings::load(const QString &path)
{
    ClientSettings result;
    // A missing file is no error: the defaults are answered.
    if (!QFileInfo::exists(path))
        return result;
    QSettings file(path, QSettings::IniFormat);
    if (file.status() != QSettings::NoError)
        return Error{QStringLiteral("settings"), QStringLiteral("Cannot read %1").arg(path)};

    file.beginGroup(QStringLiteral("hosts"));
    result.hosts.loginHost = hostSetting(file, QStringLiteral("login"));
    result.hosts.webHost = hostSetting(file, QStringLiteral("web"));
    const auto domain = ServiceHosts::checkedDomain(file.value(QStringLiteral("domain")).toString());
    // A bad domain fails the whole load, and the error message is prefixed with the file's path.
    if (!domain)
        return Error{domain.error().code, path + QStringLiteral(": ") + domain.error().message};
    result.hosts.serviceDomain = *domain;
    result.hosts.wechatApiHost = hostSetting(file, QStringLiteral("wechat_api"));
    result.hosts.wechatMediaHost = hostSetting(file, QStringLiteral("wechat_media"));
    result.hosts.pictureHost = hostSetting(file, QStringLiteral("picture"));
    file.endGroup();

    file.beginGroup(QStringLiteral("service"));
    result.databasePassword = file.value(QStringLiteral("database_password"), result.databasePassword).toString();
    bool ok = false;
    // Base 0 reads "0x1234" as hex, a leading "0" as octal, and anything else as decimal. A value
    // above 0xFFFF keeps the default.
    const uint key = file.value(QStringLiteral("query_key")).toString().toUInt(&ok, 0);
    if (ok && key <= 0xFFFF)
        result.queryKey = quint16(key);
    const uint passwordKey = file.value(QStringLiteral("password_key")).toString().toUInt(&ok, 0);
    // Only 128 to 255 is taken. For example, "0x7f" (127) leaves the default in place.
    if (ok && passwordKey >= 128 && passwordKey <= 255)
        result.passwordKey = quint8(passwordKey);
    const QString codePage = file.value(QStringLiteral("code_page")).toString();
    if (!codePage.isEmpty())
        result.codePage = codePage.toLatin1();
    // A value that is not a number, or is zero or negative, keeps the default timeout.
    const int timeout = file.value(QStringLiteral("request_timeout_ms")).toInt(&ok);
    if (ok && timeout > 0)
        result.requestTimeoutMs = timeout;
    file.endGroup();
    return result;
}

Result<void> ClientSettings::save(const QString &path) const
{
    // QSettings updates the existing file and keeps keys not set here. sync() followed by status()
    // reports whether the write reached disk.
    QSettings file(path, QSettings::IniFormat);
    file.beginGroup(QStringLiteral("hosts"));
    file.setValue(QStringLiteral("login"), hosts.loginHost.toString());
    file.setValue(QStringLiteral("web"), hosts.webHost.toString());
    file.setValue(QStringLiteral("domain"), hosts.serviceDomain);
    file.setValue(QStringLiteral("wechat_api"), hosts.wechatApiHost.toString());
    file.setValue(QStringLiteral("wechat_media"), hosts.wechatMediaHost.toString());
    if (!hosts.pictureHost.isEmpty())
        file.setValue(QStringLiteral("picture"), hosts.pictureHost.toString());
    file.endGroup();
    file.beginGroup(QStringLiteral("service"));
    file.setValue(QStringLiteral("database_password"), databasePassword);
    // Example: queryKey 0x1a is written as "0x001a", which load reads back with base 0.
    file.setValue(QStringLiteral("query_key"), QStringLiteral("0x%1").arg(queryKey, 4, 16, QLatin1Char('0')));
    file.setValue(QStringLiteral("password_key"), QStringLiteral("0x%1").arg(passwordKey, 2, 16, QLatin1Char('0')));
    file.setValue(QStringLiteral("code_page"), QString::fromLatin1(codePage));
    file.setValue(QStringLiteral("request_timeout_ms"), requestTimeoutMs);
    file.endGroup();
    file.sync();
    if (file.status() != QSettings::NoError)
        return Error{QStringLiteral("settings"), QStringLiteral("Cannot write %1").arg(path)};
    return {};
}

void ClientSettings::pointAllHostsAt(const QUrl &base)
{
    hosts.loginHost = base;
    hosts.webHost = base;
    // A host name of one label ("localhost") or an address is no domain:
    // for an address only the exact origin is trusted.
    const auto domain = ServiceHosts::checkedDomain(base.host());
    // Example: for the base host "localhost", checkedDomain fails on its single label, so the
    // domain stays empty and only the exact origin is trusted.
    hosts.serviceDomain = domain && !isAddress(base.host()) ? *domain : QString();
    hosts.wechatApiHost = base;
    hosts.wechatMediaHost = base;
    hosts.pictureHost = base;
}

} // namespace quindo::core
