/*
 * Checks client settings and service hosts: the save and load round trip through an ini file, how
 * unusable values are handled, which URLs count as service origins, how origins are written, which
 * domains are accepted, and how the picture upload host is chosen. Each test builds its own
 * settings or hosts, so no state passes between tests. Tests that need a file write it into a
 * QTemporaryDir, which is removed when the test ends. The data functions feed rows one at a time
 * into the test of the same name.
 */
#include "core/settings/clientsettings.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace quindo;
using namespace Qt::StringLiterals;

class TestClientSettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void savesAndLoads();
    void refusesUnusableValues();
    void serviceOrigins_data();
    void serviceOrigins();
    void addressesAreOnlyExactOrigins_data();
    void addressesAreOnlyExactOrigins();
    void namedHostGivesItsDomain();
    void originsAsPagesWriteThem_data();
    void originsAsPagesWriteThem();
    void serviceDomain_data();
    void serviceDomain();
    void pictureUploadHost();
};

// Loading before saving gives defaults. Then every field set below must load back unchanged.
void TestClientSettings::savesAndLoads()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"client.ini"_s);
    // The file does not exist yet, yet load succeeds and yields defaults with no login host.
    const auto defaults = core::ClientSettings::load(path);
    QVERIFY(defaults);
    QVERIFY(defaults->hosts.loginHost.isEmpty()); // no built-in hosts

    core::ClientSettings settings;
    settings.hosts.loginHost = QUrl(u"https://login.quindo.example"_s);
    settings.hosts.webHost = QUrl(u"https://www.quindo.example"_s);
    settings.hosts.serviceDomain = u"quindo.example"_s;
    settings.queryKey = 0x00C3;
    settings.passwordKey = 0x9E;
    settings.requestTimeoutMs = 5000;
    // save must succeed before the reload checks mean anything.
    QVERIFY(settings.save(path));

    const auto loaded = core::ClientSettings::load(path);
    QVERIFY(loaded);
    QCOMPARE(loaded->hosts.loginHost, settings.hosts.loginHost);
    QCOMPARE(loaded->hosts.serviceDomain, settings.hosts.serviceDomain);
    QCOMPARE(loaded->queryKey, settings.queryKey);
    QCOMPARE(loaded->passwordKey, settings.passwordKey);
    QCOMPARE(loaded->requestTimeoutMs, 5000);
    QCOMPARE(loaded->databasePassword, u"4E850F7308A1EFFC"_s);
}

void TestClientSettings::refusesUnusableValues()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"client.ini"_s);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The file holds non-web schemes for both hosts and three out-of-range service values.
    file.write("[hosts]\nlogin=file:///etc/passwd\nweb=javascript:alert(1)\n"
               "[service]\npassword_key=0x20\nquery_key=0x1FFFF\nrequest_timeout_ms=-5\n");
    file.close();
    const auto loaded = core::ClientSettings::load(path);
    // Load still succeeds because each unusable value falls back to its default on its own. A bad
    // domain, by contrast, fails the whole load in serviceDomain.
    QVERIFY(loaded);
    QVERIFY(loaded->hosts.loginHost.isEmpty());
    QVERIFY(loaded->hosts.webHost.isEmpty());
    // A default-constructed ClientSettings supplies the expected fallback values.
    const core::ClientSettings defaults;
    QCOMPARE(loaded->passwordKey, defaults.passwordKey);
    QCOMPARE(loaded->queryKey, defaults.queryKey);
    QCOMPARE(loaded->requestTimeoutMs, defaults.requestTimeoutMs);
}

void TestClientSettings::serviceOrigins_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<bool>("service");
    QTest::newRow("login host") << QUrl(u"https://login.other.example/x"_s) << true;
    // Port 8443 differs from the login host's default 443, so the origin does not match.
    QTest::newRow("login host, other port") << QUrl(u"https://login.other.example:8443/"_s) << false;
    // The domain matches over plain http too. Hosts under it match only at a label boundary, so a
    // prefix or the same letters inside a longer label fail.
    QTest::newRow("domain") << QUrl(u"http://quindo.example/"_s) << true;
    QTest::newRow("under the domain") << QUrl(u"https://kf3.quindo.example/workbench"_s) << true;
    QTest::newRow("domain as a prefix") << QUrl(u"https://quindo.example.evil.test/"_s) << false;
    QTest::newRow("domain as a suffix of a name") << QUrl(u"https://notquindo.example/"_s) << false;
    // A file URL and an empty URL are not service origins.
    QTest::newRow("file") << QUrl(u"file:///quindo.example"_s) << false;
    QTest::newRow("nothing") << QUrl() << false;
}

void TestClientSettings::addressesAreOnlyExactOrigins_data()
{
    QTest::addColumn<QUrl>("base");
    QTest::addColumn<QUrl>("page");
    QTest::addColumn<bool>("service");
    // Both bases carry port 8765, so a page counts only with the same scheme, address and port.
    const QUrl v4(u"http://127.0.0.1:8765"_s);
    const QUrl v6(u"http://[::1]:8765"_s);
    QTest::newRow("same origin") << v4 << QUrl(u"http://127.0.0.1:8765/workbench.html"_s) << true;
    QTest::newRow("other port") << v4 << QUrl(u"http://127.0.0.1:8766/x.html"_s) << false;
    // Leaving the port out means port 80, not 8765.
    QTest::newRow("default port") << v4 << QUrl(u"http://127.0.0.1/x.html"_s) << false;
    QTest::newRow("other scheme") << v4 << QUrl(u"https://127.0.0.1:8765/"_s) << false;
    QTest::newRow("address ending in it") << v4 << QUrl(u"http://10.127.0.0.1:8765/"_s) << false;
    QTest::newRow("ipv6 same origin") << v6 << QUrl(u"http://[::1]:8765/a"_s) << true;
    QTest::newRow("ipv6 other port") << v6 << QUrl(u"http://[::1]:9000/a"_s) << false;
    // localhost names the same machine, but it is not the same origin.
    QTest::newRow("name of the same machine") << v4 << QUrl(u"http://localhost:8765/"_s) << false;
}

// The demo and the tests point every host at an address: pages on other
// ports of it are not the service.
void TestClientSettings::addressesAreOnlyExactOrigins()
{
    QFETCH(QUrl, base);
    QFETCH(QUrl, page);
    QFETCH(bool, service);
    core::ClientSettings settings;
    // Pointing the hosts at an address leaves no domain at all, so other ports and hosts cannot be
    // let in through one.
    settings.pointAllHostsAt(base);
    QCOMPARE(settings.hosts.serviceDomain, QString());
    QVERIFY(settings.hosts.serviceDomains().isEmpty());
    QCOMPARE(settings.hosts.isServiceOrigin(page), service);
    // Nor when an address was set as the domain by other means.
    settings.hosts.serviceDomain = base.host();
    QCOMPARE(settings.hosts.isServiceOrigin(page), service);
    // serviceDomains() still leaves the address out even though serviceDomain now holds it.
    QVERIFY(settings.hosts.serviceDomains().isEmpty());
}

void TestClientSettings::namedHostGivesItsDomain()
{
    core::ClientSettings settings;
    // A named host makes its whole host name the domain, and the port 8080 is dropped.
    settings.pointAllHostsAt(QUrl(u"http://standin.quindo.example:8080"_s));
    QCOMPARE(settings.hosts.serviceDomain, u"standin.quindo.example"_s);
}

void TestClientSettings::serviceOrigins()
{
    QFETCH(QUrl, url);
    QFETCH(bool, service);
    core::ServiceHosts hosts;
    // With both a login host and a domain set, either one can make a URL a service origin.
    hosts.loginHost = QUrl(u"https://login.other.example"_s);
    hosts.serviceDomain = u"quindo.example"_s;
    QCOMPARE(hosts.isServiceOrigin(url), service);
}

void TestClientSettings::originsAsPagesWriteThem_data()
{
    // Origins are written with lowercase scheme and host, default ports 80 and 443 dropped, other
    // ports kept, IPv6 in brackets and non-ASCII names in their ASCII form.
    QTest::addColumn<QUrl>("host");
    QTest::addColumn<QString>("origin");
    QTest::newRow("http default port") << QUrl(u"http://127.0.0.1"_s) << u"http://127.0.0.1"_s;
    QTest::newRow("http port 80 written") << QUrl(u"http://127.0.0.1:80/"_s) << u"http://127.0.0.1"_s;
    QTest::newRow("https default port") << QUrl(u"https://kf.quindo.example:443"_s) << u"https://kf.quindo.example"_s;
    QTest::newRow("other port") << QUrl(u"http://127.0.0.1:8765"_s) << u"http://127.0.0.1:8765"_s;
    QTest::newRow("capitals") << QUrl(u"HTTP://KF.Quindo.Example"_s) << u"http://kf.quindo.example"_s;
    QTest::newRow("ipv6") << QUrl(u"http://[::1]:8080"_s) << u"http://[::1]:8080"_s;
    QTest::newRow("international name") << QUrl(u"https://客服.example"_s) << u"https://xn--ubtq9x.example"_s;
}

// The page compares these with location.origin, which leaves the default
// port out.
void TestClientSettings::originsAsPagesWriteThem()
{
    QFETCH(QUrl, host);
    QFETCH(QString, origin);
    core::ServiceHosts hosts;
    hosts.loginHost = host;
    // A single login host gives a single origin. The next check confirms that the written origin,
    // with a path appended, matches again.
    QCOMPARE(hosts.serviceOrigins(), QStringList{origin});
    QVERIFY(hosts.isServiceOrigin(QUrl(origin + u"/page.html"_s)));
}

void TestClientSettings::serviceDomain_data()
{
    // An empty domain is accepted as no domain. Otherwise a domain needs two or more non-empty
    // labels, no port, and a last label that is not numeric.
    QTest::addColumn<QString>("domain");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("two labels") << u"quindo.example"_s << true;
    QTest::newRow("nothing") << QString() << true;
    QTest::newRow("one label") << u"com"_s << false;
    QTest::newRow("one label with a dot") << u"com."_s << false;
    QTest::newRow("leading dot") << u".com"_s << false;
    QTest::newRow("empty label") << u"quindo..example"_s << false;
    QTest::newRow("with a port") << u"quindo.example:80"_s << false;
    QTest::newRow("numeric last label") << u"kf.123"_s << false;
    // An address would trust every port of it, and of addresses ending in it.
    QTest::newRow("ipv4") << u"127.0.0.1"_s << false;
    QTest::newRow("ipv4, two labels") << u"0.1"_s << false;
    QTest::newRow("ipv4, hexadecimal") << u"0x7f.1"_s << false;
    QTest::newRow("ipv4, trailing dot") << u"10.0.0.1."_s << false;
    QTest::newRow("ipv6") << u"::1"_s << false;
    QTest::newRow("ipv6 in brackets") << u"[::1]"_s << false;
    QTest::newRow("numbers before a name") << u"123.example"_s << true;
}

// A one-label domain would make every host under it a service host.
void TestClientSettings::serviceDomain()
{
    QFETCH(QString, domain);
    QFETCH(bool, accepted);
    // checkedDomain's result must convert to true exactly for the accepted domains.
    QCOMPARE(bool(core::ServiceHosts::checkedDomain(domain)), accepted);

    QTemporaryDir dir;
    const QString path = dir.filePath(u"client.ini"_s);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The same domain written into an ini file must make load succeed or fail in the same way.
    file.write("[hosts]\ndomain=" + domain.toUtf8() + "\n");
    file.close();
    const auto loaded = core::ClientSettings::load(path);
    QCOMPARE(bool(loaded), accepted);
    // A refused domain fails the whole load, and the message must contain "not trusted".
    if (!accepted)
        QVERIFY(loaded.error().message.contains(u"not trusted"_s));
}

void TestClientSettings::pictureUploadHost()
{
    core::ServiceHosts hosts;
    // With no domain and no picture host, there is no upload host.
    QVERIFY(hosts.pictureUploadHost(u"3"_s).isEmpty());
    hosts.serviceDomain = u"quindo.example"_s;
    QCOMPARE(hosts.pictureUploadHost(u"3"_s), QUrl(u"http://pic3.quindo.example"_s));
    // A configured host (a test's stand-in) wins, and is saved and loaded.
    hosts.pictureHost = QUrl(u"http://127.0.0.1:8123"_s);
    // A set pictureHost is returned as it is, whatever the argument.
    QCOMPARE(hosts.pictureUploadHost(u"3"_s), hosts.pictureHost);
    QTemporaryDir dir;
    core::ClientSettings settings;
    settings.hosts = hosts;
    QVERIFY(settings.save(dir.filePath(u"client.ini"_s)));
    const auto loaded = core::ClientSettings::load(dir.filePath(u"client.ini"_s));
    QVERIFY(loaded);
    // pictureHost survives the save and load round trip.
    QCOMPARE(loaded->hosts.pictureHost, hosts.pictureHost);
}

QTEST_GUILESS_MAIN(TestClientSettings)
#include "tst_clientsettings.moc"
