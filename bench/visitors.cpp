// The visitor side of the store at size:
//   TBFK   a synchronisation of the stand-in's large data set (10,000
//          visitors, talkers and chat records, 1,000 calls), end to end,
//          then its store part alone (from the service's answer text)
//          against the floor: a bare prepared insert of the same rows into
//          the same tables and indexes in one transaction
//   QPFK   a bulk load of 50,000 visitors from the page's MyData, against
//          the same floor for its rows
//   sel    listing pages of 20 from 100,000 visitors, pages 1 to 50
//   add    a 10 KB chat record "add" through the bridge, against the empty
//          round trip of the bridge (a request no target answers, which
//          still opens and closes the store)
//
// Run: bench_visitors (needs python3 for the stand-in).

#include "storebench.h"

#include "core/text/datetext.h"
#include "core/store/localdb.h"
#include "core/bridge/scriptbridge.h"
#include "core/visitors/fkapi.h"
#include "core/visitors/wbfk.h"
#include "wechat/wxmyfg.h"
#include "support/standin.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <cstdio>
#include <ctime>

using namespace quindo;
using namespace Qt::StringLiterals;

namespace {

// Serialises an object as compact JSON text, the form in which the bridge receives both a request
// and its JData.
QString json(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Builds the envelope that the bridge's VBMache takes. The data is carried as a nested JSON string
// under JData, not as a sub-object. WbData is "1" and WbEle is empty.
QString request(const QString &target, const QString &act, const QJsonObject &data)
{
    return json({{u"Tname"_s, target}, {u"Act"_s, act}, {u"JData"_s, json(data)}, {u"WbData"_s, u"1"_s},
                 {u"WbEle"_s, QString()}});
}

// Sorts a copy and takes index size/2. For an even count this is the upper of the two middle
// values: with four times it is the third smallest.
double median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The rows of `owner` in `table`, every column but the owner's, as stored.
struct TableRows
{
    QString table;
    QStringList columns;
    std::vector<QVariantList> rows;
};

// Reads every row whose MC equals `owner`, with column names taken from the result's own record.
// This lets the same reader serve WbTalker, WbFkChats and WbFk alike.
TableRows readRows(const QSqlDatabase &database, const QString &table, const QString &owner)
{
    TableRows result{table, {}, {}};
    QSqlQuery query(database);
    query.setForwardOnly(true);
    query.exec(u"SELECT * FROM "_s + table + u" WHERE MC = '"_s + owner + u"'"_s);
    const QSqlRecord record = query.record();
    // MC and MI are left out because bareInsert binds its own owner and MI to every row.
    for (int i = 0; i < record.count(); ++i) {
        if (record.fieldName(i) != u"MC" && record.fieldName(i) != u"MI")
            result.columns << record.fieldName(i);
    }
    while (query.next()) {
        QVariantList row;
        // Values are read by name in the order of `columns`, so each row lines up with the column
        // list that bareInsert joins.
        for (const QString &column : result.columns)
            row << query.value(column);
        result.rows.push_back(row);
    }
    return result;
}

// Processor time of this process so far, in milliseconds: the disk of a
// shared machine makes wall times of bulk writes vary tenfold.
double cpuMs()
{
    // std::clock counts this process's processor time. For example, 2,500,000 ticks at
    // CLOCKS_PER_SEC 1,000,000 give 2500 ms.
    return double(std::clock()) * 1000.0 / CLOCKS_PER_SEC;
}

// The floor: a bare prepared insert of `tables`' rows for `owner`, in one
// transaction. Answers milliseconds of processor time.
double bareInsert(const QSqlDatabase &constDatabase, const std::vector<TableRows> &tables, const QString &owner)
{
    // QSqlDatabase is a handle, so this non-const copy drives the same connection and can begin
    // and commit the transaction.
    QSqlDatabase database = constDatabase;
    // The clock starts before the transaction, so begin and commit are counted, as they are in the
    // store's own write.
    const double started = cpuMs();
    database.transaction();
    for (const TableRows &table : tables) {
        QSqlQuery insert(database);
        QString marks;
        // One mark per stored column, plus two for MC and MI. Three columns give "?, ?, ?, "
        // followed by "?, ?)", which is five placeholders.
        for (qsizetype i = 0; i < table.columns.size(); ++i)
            marks += u"?, "_s;
        insert.prepare(u"INSERT INTO "_s + table.table + u" ("_s + table.columns.join(u", "_s) + u", MC, MI) VALUES ("_s
                       + marks + u"?, ?)"_s);
        for (const QVariantList &row : table.rows) {
            int i = 0;
            for (const QVariant &value : row)
                insert.bindValue(i++, value);
            // The owner goes into MC after the row's own values, and MI is always 5.
            insert.bindValue(i++, owner);
            insert.bindValue(i, 5);
            if (!insert.exec())
                std::fprintf(stderr, "floor insert failed\n");
        }
    }
    database.commit();
    // The time is taken before the delete, so only the insert and commit are measured.
    const double elapsed = cpuMs() - started;
    // The floor rows are removed again, so every run inserts into the same tables and the counts
    // of other owners stay untouched.
    QSqlQuery drop(database);
    for (const TableRows &table : tables)
        drop.exec(u"DELETE FROM "_s + table.table + u" WHERE MC = '"_s + owner + u"'"_s);
    return elapsed;
}

void printAgainstFloor(const char *name, double time, double floor)
{
    // A ratio above 1 means the store's path took more processor time than the bare insert. The
    // goal printed is at most 1.30.
    std::printf("%-10s %6.0f ms   floor %6.0f ms   ratio %.2f   (goal <= 1.30; processor time)\n", name, time, floor,
                time / floor);
}

void printTimes(const char *name, std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    // The p99 index is min(size-1, size*99/100). With 2000 runs it is 1980; with 5 runs it is 4,
    // the slowest.
    std::printf("%-6s runs %5zu   median %8.3f ms   p99 %8.3f ms\n", name, times.size(), times[times.size() / 2],
                times[std::min(times.size() - 1, times.size() * 99 / 100)]);
}

} // namespace

int main(int argc, char *argv[])
{
    bench::useLocalTimeZone();
    QCoreApplication app(argc, argv);
    // bench_visitors [tbfk|qpfk|sel]: one part only (for a profiler).
    const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    // With no argument every part runs; with one, only the part of that name ("add" too).
    const auto runs = [&only](QStringView part) { return only.isEmpty() || only == part; };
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

    // The same owner object drives both the TBFK requests through the bridge and the direct store
    // runs below.
    const QJsonObject owner{{u"Wxuserid"_s, u"demo"_s}, {u"Iid"_s, 1}, {u"tm"_s, 86400}, {u"num"_s, 20}, {u"pgsize"_s, 1}};
    if (runs(u"add")) {
        std::vector<double> empty;
        std::vector<double> adds;
        // MyData holds 10,240 characters for the whole loop, so the empty requests see the same
        // page as the adds.
        page.elements[u"MyData"_s] = QString(10240, u'x');
        for (int i = 0; i < 4000; ++i) {
            QElapsedTimer timer;
            timer.start();
            // The loop alternates empty requests and adds, 2000 of each, so drifts of the machine
            // fall on both series.
            if (i % 2) {
                bridge.VBMache(request(u"VBNothing"_s, u"add"_s, QJsonObject{}), page);
                empty.push_back(timer.nsecsElapsed() / 1e6);
            } else {
                // Each add carries its own a and c, derived from i.
                bridge.VBMache(request(u"VBFkChats"_s, u"add"_s,
                                       QJsonObject{{u"Wxuserid"_s, u"bench"_s}, {u"Iid"_s, 1}, {u"a"_s, QString::number(i)},
                                                   {u"b"_s, u""_s}, {u"c"_s, QString(u"v"_s + QString::number(i))},
                                                   {u"h"_s, u"2026-12-12 10:00:00"_s}}),
                               page);
                adds.push_back(timer.nsecsElapsed() / 1e6);
            }
        }
        // MyData is cleared so later parts do not read the 10 KB text.
        page.elements[u"MyData"_s] = QString();
        printTimes("empty", empty);
        printTimes("add", adds);
        std::printf("add 10 KB: %.3f ms beyond the empty round trip   (goal <= 0.5 ms)\n", median(adds) - median(empty));
        // The bridge may leave the store closed after a request, so it is reopened before any
        // direct query.
        if (!db.isOpen() && !db.open())
            return 1;
    }
    if (runs(u"tbfk")) {
        std::vector<double> syncs;
        // Five synchronisations run; the median is the third fastest.
        for (int run = 0; run < 5; ++run) {
            QElapsedTimer timer;
            timer.start();
            bridge.VBMache(request(u"VBWbFk"_s, u"TBFK"_s, owner), page);
            syncs.push_back(timer.nsecsElapsed() / 1e6);
        }
        if (!db.isOpen() && !db.open())
            return 1;
        QSqlQuery count(db.database());
        // This counts the WbFk rows of every owner, not only "demo".
        count.exec(u"SELECT count(*) FROM WbFk"_s);
        count.next();
        std::printf("TBFK of the large data set: %s visitors stored\n", qPrintable(count.value(0).toString()));
        // The query is released before the store is used again.
        count.finish();
        printTimes("TBFK", syncs);

        // The store part of the same synchronisation: the answer text is in
        // hand, so the service's time is left out; reading it is not.
        {
            core::CFkApi api(db, store.settings, store.network, store.waiter);
            if (!db.isOpen() && !db.open())
                return 1;
            const auto answer = api.GetTalkerInfo(core::JsonObject(owner));
            if (!answer || answer->isEmpty()) {
                std::fprintf(stderr, "no answer from the stand-in\n");
                return 1;
            }
            const QString text = *answer;
            // The fetcher hands back the text already in hand, so the timed runs below include
            // parsing but no network.
            core::CWbFk visitors(db, [&text](const core::JsonObject &) { return core::CFkApi::TalkerInfoObject(text); },
                                 store.locks);
            std::vector<double> parts;
            std::vector<double> floors;
            const QSqlDatabase database = db.database();
            // The rows the bridge's TBFK stored for "demo" are read once. Each floor run inserts
            // them under the owner "floor" and deletes them again.
            const std::vector<TableRows> synced{readRows(database, u"WbTalker"_s, u"demo"_s),
                                                readRows(database, u"WbFkChats"_s, u"demo"_s),
                                                readRows(database, u"WbFk"_s, u"demo"_s)};
            // Every run measures the floor, then the store part, so both see the same machine
            // state.
            for (int run = 0; run < 5; ++run) {
                floors.push_back(bareInsert(database, synced, u"floor"_s));
                const double started = cpuMs();
                (void)visitors.Actions(u"TBFK"_s, core::JsonObject(owner), QString());
                parts.push_back(cpuMs() - started);
            }
            // The order of `synced` gives talkers, then chat records, then visitors.
            std::printf("store part of TBFK: %zu talkers, %zu chat records, %zu visitors\n", synced[0].rows.size(),
                        synced[1].rows.size(), synced[2].rows.size());
            printAgainstFloor("TBFK store", median(parts), median(floors));
        }
    }

    // 100,000 visitors of another owner, active within the hour.
    QSqlDatabase database = db.database();
    // All 100,000 inserts share one transaction.
    database.transaction();
    QSqlQuery insert(database);
    // Six placeholders are bound per row, in this order: a, d, j, p, q and p_at. Every row has
    // owner 'big' and MI 9.
    insert.prepare(u"INSERT INTO WbFk (a, b, c, d, e, f, g, h, j, k, o, p, q, r, s, t, p_at, MC, MI) "
                   "VALUES (?, 'ip', '0', ?, '1', '北京', 'url', 'kw', ?, '', '', ?, ?, 0, 0, '', ?, 'big', 9)"_s);
    const QDateTime now = QDateTime::currentDateTime();
    for (int i = 0; i < 100000; ++i) {
        // The activity time is i % 3000 seconds before now, so always within 50 minutes. For i =
        // 4500 it is 1500 s back. It fills both p and p_at.
        const QString activity = core::storedDateTimeText(now.addSecs(-(i % 3000)));
        insert.addBindValue(i);
        insert.addBindValue(QString(u"v"_s + QString::number(i)));
        // Every third visitor has j set to "对话中"; the rest have an empty j.
        insert.addBindValue(i % 3 == 0 ? u"对话中"_s : QStringLiteral(""));
        insert.addBindValue(activity);
        // q lies i seconds back, so up to about 27.8 hours before now.
        insert.addBindValue(core::storedDateTimeText(now.addSecs(-i)));
        insert.addBindValue(activity);
        insert.exec();
    }
    database.commit();
    insert.finish();

    // A bulk load of 50,000 visitors from the page's MyData, as one
    // request, against a bare insert of the rows it stores.
    if (runs(u"qpfk")) {
        QJsonArray list;
        for (int n = 0; n < 50000; ++n) {
            list.append(QJsonObject{
                {u"a"_s, QString::number(n)}, {u"b"_s, u"10.0.%1.1"_s.arg(n % 255)}, {u"c"_s, u"0"_s},
                {u"d"_s, QString(u"v"_s + QString::number(n))}, {u"e"_s, u"1"_s}, {u"f"_s, u"北京市 联通"_s},
                {u"g"_s, QString(u"https://shop.example/item/"_s + QString::number(n))}, {u"h"_s, u"关键词"_s},
                {u"j"_s, u""_s}, {u"k"_s, u""_s}, {u"o"_s, u""_s},
                {u"p"_s, u"2026-12-12 %1:%2:%3"_s.arg(n / 3600 % 24, 2, 10, QLatin1Char('0'))
                             .arg(n / 60 % 60, 2, 10, QLatin1Char('0')).arg(n % 60, 2, 10, QLatin1Char('0'))},
                {u"q"_s, QString(u"u"_s + QString::number(n))}, {u"r"_s, u"0"_s}, {u"s"_s, u"0"_s}, {u"t"_s, u""_s}});
        }
        // MyData carries {"datalist": [...]} as compact text, which the QPFK request reads from
        // the page.
        page.elements[u"MyData"_s] = QString::fromUtf8(QJsonDocument(QJsonObject{{u"datalist"_s, list}}).toJson(QJsonDocument::Compact));
        std::vector<double> walls;
        std::vector<double> cpus;
        std::vector<double> floors;
        QString stored;
        for (int run = 0; run < 3; ++run) {
            const double cpu = cpuMs();
            QElapsedTimer timer;
            timer.start();
            // Each run loads the 50,000 entries under the owner "bulk", Iid 2.
            bridge.VBMache(request(u"VBWbFk"_s, u"QPFK"_s, QJsonObject{{u"Wxuserid"_s, u"bulk"_s}, {u"Iid"_s, 2}}), page);
            walls.push_back(timer.nsecsElapsed() / 1e6);
            cpus.push_back(cpuMs() - cpu);
            if (!db.isOpen() && !db.open())
                return 1;
            // The stored rows are read back, deleted so the next run loads into an empty owner,
            // and then inserted bare as that run's floor.
            const std::vector<TableRows> loaded{readRows(db.database(), u"WbFk"_s, u"bulk"_s)};
            stored = QString::number(loaded[0].rows.size());
            QSqlQuery drop(db.database());
            drop.exec(u"DELETE FROM WbFk WHERE MC = 'bulk'"_s);
            drop.finish();
            floors.push_back(bareInsert(db.database(), loaded, u"floor"_s));
        }
        std::printf("QPFK of 50000 visitors: %s stored, %.0f ms\n", qPrintable(stored), median(walls));
        printAgainstFloor("QPFK", median(cpus), median(floors));
        // MyData is removed from the page entirely, not just emptied.
        page.elements.remove(u"MyData"_s);
    }

    // The listing part runs last, over the 100,000 'big' rows, which stay in the store.
    if (!runs(u"sel"))
        return 0;
    std::vector<double> pages;
    for (int i = 0; i < 1000; ++i) {
        // Because 7 and 50 share no factor, 1 + (i*7) % 50 visits pages 1 to 50 once in every 50
        // requests, giving 20 times per page over 1000. The types alternate between "3" and "8",
        // and tm 3600 covers every row's activity.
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
