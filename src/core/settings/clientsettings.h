#pragma once

#include "core/result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace quindo::core {

// The servers the client talks to, by role. Each is a full base address
// with scheme ("https://login.example.com"), so a deployment can use TLS;
// the service domain is a bare host name under which the picture-upload
// hosts and the workbench pages live.
struct ServiceHosts
{
    QUrl loginHost;
    QUrl webHost;
    QString serviceDomain;
    QUrl wechatApiHost;
    QUrl wechatMediaHost;
    // The picture-upload host; when empty it is "http://pic" + the server
    // number + "." + the service domain.
    QUrl pictureHost;

    // The picture-upload host for the server number (Huandizhi).
    QUrl pictureUploadHost(const QString &serverNumber) const;

    // Whether a page from this origin belongs to the service: the login or
    // web host's origin, or any http(s) host name at or under the service
    // domain. An address (IPv4, IPv6) counts only as an exact origin.
    bool isServiceOrigin(const QUrl &url) const;
    // The same rule as data for the page-side check: exact origins as the
    // page's location.origin writes them ("http://host", "http://host:8080")
    // and domains.
    QStringList serviceOrigins() const;
    QStringList serviceDomains() const;
    // The service domain as it is compared (trimmed, lower case), or an
    // error for one that would trust too much: fewer than two labels, or an
    // address ("127.0.0.1", "0.1"), under which every port would be trusted.
    [[nodiscard]] static Result<QString> checkedDomain(const QString &text);
};

// The client's own settings file, separate from the agent's preferences:
// where the service is, and the values the service and the client must
// agree on.
struct ClientSettings
{
    ServiceHosts hosts;
    // Kept for the service-side tooling that still opens the store with it;
    // the local engine does not use a password.
    QString databasePassword = QStringLiteral("4E7D20A6B1F0D93C");
    // XOR key of the query-value encoding, shared with the service.
    quint16 queryKey = 0x00B7;
    // XOR key of the sign-in password encoding (ly_jiami), shared with the
    // login host; a number from 128 to 255.
    quint8 passwordKey = 0xA7;
    // Code page of the service's texts.
    QByteArray codePage = QByteArrayLiteral("GBK");
    // Time-out of one request to the service, in milliseconds.
    int requestTimeoutMs = 30000;

    static constexpr auto FileName = "client.ini";

    // A missing file gives the defaults, without hosts.
    [[nodiscard]] static Result<ClientSettings> load(const QString &path);
    [[nodiscard]] Result<void> save(const QString &path) const;

    // Every host pointed at one base address (the local stand-in).
    void pointAllHostsAt(const QUrl &base);
};

} // namespace quindo::core
