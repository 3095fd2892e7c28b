// The visitor side of the store at size:
//   TBFK   a synchronisation of the stand-in's large data set (10,000
//          visitors, talkers and chat records, 1,000 calls), end to end
//   sel    listing pages of 20 from 100,000 visitors, pages 1 to 50
//
// Run: bench_visitors (needs python3 for the stand-in).

#include "storebench.h"

#include "core/text/datetext.h"
#include "core/store/localdb.h"
#include "core/bridge/scriptbridge.h"
#include "wechat/wxmyfg.h"
#include "support/standin.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>

#include <algorithm>
#include <cstdio>
#include <ctime>

using namespace quindo;
using namespace Qt::StringLiterals;

namespace {

QString json(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString request(const QString &target, const QString &act, const QJsonObject &data)
{
    return json({{u"Tname"_s, target}, {u"Act"_s, act}, {u"JData"_s, json(data)}, {u"WbData"_s, u"1"_s},
                 {u"WbEle"_s, QString()}});
}

void printTimes(const char *name, std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    std::printf("%-6s runs %5zu   median %8.3f ms   p99 %8.3f ms\n", name, times.size(), times[times.size() / 2],
                times[std::min(times.size() - 1, times.size() * 99 / 100)]);
}

} // namespace

int main(int argc, char *argv[])
{
    bench::useLocalTimeZone();
    QCoreApplication app(argc, argv);
    tests::StandIn standIn(QStringLiteral(QUINDO_STANDIN), {u"--fkinfo-size"_s, u"large"_s});
    if (!standIn.isRunning()) {
        std::fprintf(stderr, "the stand-in service did not start\n");
        return 1;
    }
    bench::StoreBench store;
    if (!store.open())
        return 1;
    core::LocalDb &db = store.db;
    core::ScriptBridge &bridge = store.bridge;
    tests::FakePageAccess &page = store.page;

    QString base = standIn.base().toString();
    base.chop(base.endsWith(u'/') ? 1 : 0);
    (void)wechat::CWxMyFg(db).AddWxMyFg(core::JsonObject(QJsonObject{
        {u"Wxid"_s, 3}, {u"Wxuserid"_s, u"demo"_s}, {u"Wxn"_s, u"1"_s}, {u"Wxstyle_name"_s, u""_s},
        {u"WxCode"_s, u""_s}, {u"WxServer"_s, base}, {u"WxZh"_s, u""_s}, {u"MI"_s, 1}}));

    const QJsonObject owner{{u"Wxuserid"_s, u"demo"_s}, {u"Iid"_s, 1}, {u"tm"_s, 86400}, {u"num"_s, 20}, {u"pgsize"_s, 1}};
    std::vector<double> syncs;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer timer;
        timer.start();
        bridge.VBMache(request(u"VBWbFk"_s, u"TBFK"_s, owner), page);
        syncs.push_back(timer.nsecsElapsed() / 1e6);
    }
    if (!db.isOpen() && !db.open())
        return 1;
    QSqlQuery count(db.database());
    count.exec(u"SELECT count(*) FROM WbFk"_s);
    count.next();
    std::printf("TBFK of the large data set: %s visitors stored\n", qPrintable(count.value(0).toString()));
    count.finish();
    printTimes("TBFK", syncs);

    // 100,000 visitors of another owner, active within the hour.
    QSqlDatabase database = db.database();
    database.transaction();
    QSqlQuery insert(database);
    insert.prepare(u"INSERT INTO WbFk (a, b, c, d, e, f, g, h, j, k, o, p, q, r, s, t, p_at, MC, MI) "
                   "VALUES (?, 'ip', '0', ?, '1', '北京', 'url', 'kw', ?, '', '', ?, ?, 0, 0, '', ?, 'big', 9)"_s);
    const QDateTime now = QDateTime::currentDateTime();
    for (int i = 0; i < 100000; ++i) {
        const QString activity = core::storedDateTimeText(now.addSecs(-(i % 3000)));
        insert.addBindValue(i);
        insert.addBindValue(QString(u"v"_s + QString::number(i)));
        insert.addBindValue(i % 3 == 0 ? u"对话中"_s : QStringLiteral(""));
        insert.addBindValue(activity);
        insert.addBindValue(core::storedDateTimeText(now.addSecs(-i)));
        insert.addBindValue(activity);
        insert.exec();
    }
    database.commit();
    insert.finish();

    // A bulk load of 50,000 visitors from the page's MyData, as one request.
    {
        QJsonArray list;
        for (int n = 0; n < 50000; ++n) {
            list.append(QJsonObject{
                {u"a"_s, QString::number(n)}, {u"b"_s, u"10.0.%1.1"_s.arg(n % 255)}, {u"c"_s, u"0"_s},
                {u"d"_s, QString(u"v"_s + QString::number(n))}, {u"e"_s, u"1"_s}, {u"f"_s, u"北京市 联通"_s},
                {u"g"_s, QString(u"https://shop.example/item/"_s + QString::number(n))}, {u"h"_s, u"关键词"_s},
                {u"j"_s, u""_s}, {u"k"_s, u""_s}, {u"o"_s, u""_s}, {u"p"_s, u"2026-12-12 10:00:00"_s},
                {u"q"_s, QString(u"u"_s + QString::number(n))}, {u"r"_s, u"0"_s}, {u"s"_s, u"0"_s}, {u"t"_s, u""_s}});
        }
        page.elements[u"MyData"_s] = QString::fromUtf8(QJsonDocument(QJsonObject{{u"datalist"_s, list}}).toJson(QJsonDocument::Compact));
        const std::clock_t cpu = std::clock();
        QElapsedTimer timer;
        timer.start();
        bridge.VBMache(request(u"VBWbFk"_s, u"QPFK"_s, QJsonObject{{u"Wxuserid"_s, u"bulk"_s}, {u"Iid"_s, 2}}), page);
        const double wall = timer.nsecsElapsed() / 1e6;
        const double used = double(std::clock() - cpu) * 1000.0 / CLOCKS_PER_SEC;
        if (!db.isOpen() && !db.open())
            return 1;
        QSqlQuery bulk(db.database());
        bulk.exec(u"SELECT count(*) FROM WbFk WHERE MC = 'bulk'"_s);
        bulk.next();
        std::printf("QPFK of 50000 visitors: %.0f ms (CPU %.0f ms), %s stored\n", wall, used,
                    qPrintable(bulk.value(0).toString()));
        bulk.finish();
        page.elements.remove(u"MyData"_s);
    }

    std::vector<double> pages;
    for (int i = 0; i < 1000; ++i) {
        const QJsonObject listing{{u"Wxuserid"_s, u"big"_s}, {u"Iid"_s, 9}, {u"tm"_s, 3600}, {u"num"_s, 20},
                                  {u"pgsize"_s, 1 + (i * 7) % 50}, {u"types"_s, i % 2 ? u"3"_s : u"8"_s}};
        QElapsedTimer timer;
        timer.start();
        bridge.VBMache(request(u"VBWbFk"_s, u"sel"_s, listing), page);
        pages.push_back(timer.nsecsElapsed() / 1e6);
    }
    printTimes("sel", pages);
    return 0;
}
