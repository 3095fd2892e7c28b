// IP location throughput on the real database: one million random addresses
// (fixed seed), each found and both of its texts decoded.
//
//   reader        QQWryReader::find on an address number, the lookup itself
//   per request   CIP::areaText on the dotted text, as the bridge target
//                 runs it: parsing, the file check (at most once a second)
//                 and joining the texts
//   lib-qqwry     the npm IP-database reader in its fast mode (whole file in
//                 memory) on the same addresses and the same file, run
//                 with node; skipped when node is missing
//
// Run: bench_iplookup [qdp.dat]. Without an argument the database is
// QUINDO_QDP or qdp.dat in the client's build folder (../app). lib-qqwry
// comes from the npm prefix folder in LIBQQWRY_PREFIX, or is installed
// with npm into a temporary folder.

#include "core/iplocation/cip.h"
#include "core/iplocation/qqwrydatabase.h"
#include "core/iplocation/qqwryreader.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

using namespace quindo::core;
using namespace Qt::StringLiterals;

namespace {

constexpr int Lookups = 1000000;
constexpr int Runs = 3;

// Bytes of the heap in use, where the C library tells; -1 elsewhere.
qint64 heapInUse()
{
#if defined(__GLIBC__)
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
#else
    return -1;
#endif
}

QString databasePath(const QStringList &arguments)
{
    if (arguments.size() > 1)
        return arguments.at(1);
    const QString named = qEnvironmentVariable("QUINDO_QDP");
    if (!named.isEmpty())
        return named;
    return QDir(QCoreApplication::applicationDirPath()).filePath(u"../app/qdp.dat"_s);
}

// The best of a few runs: the figure least disturbed by other work on the
// machine.
template<typename Pass> double bestRate(Pass pass)
{
    double best = 0;
    for (int run = 0; run < Runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        pass();
        const qint64 ns = std::max<qint64>(timer.nsecsElapsed(), 1);
        best = std::max(best, Lookups * 1e9 / double(ns));
    }
    return best;
}

// The npm prefix folder holding lib-qqwry, installed into `scratch` when
// none is named.
QString libQqwryPrefix(const QTemporaryDir &scratch)
{
    const QString named = qEnvironmentVariable("LIBQQWRY_PREFIX");
    if (!named.isEmpty())
        return named;
    const QString npm = QStandardPaths::findExecutable(u"npm"_s);
    if (npm.isEmpty() || !scratch.isValid())
        return {};
    std::printf("installing lib-qqwry for the comparison...\n");
    std::fflush(stdout);
    QProcess install;
    install.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    install.start(npm,
        { u"install"_s, u"--prefix"_s, scratch.path(), u"--no-audit"_s, u"--no-fund"_s, u"--loglevel=error"_s,
            u"lib-qqwry"_s });
    if (!install.waitForFinished(600000) || install.exitStatus() != QProcess::NormalExit || install.exitCode() != 0)
        return {};
    return scratch.path();
}

// Lookups per second of lib-qqwry, or a reason why there is no figure.
std::variant<double, QString> libQqwryRate(const QString &addressFile, const QString &database)
{
    const QString node = QStandardPaths::findExecutable(u"node"_s);
    if (node.isEmpty())
        return u"node is not installed"_s;
    const QTemporaryDir scratch;
    const QString prefix = libQqwryPrefix(scratch);
    if (prefix.isEmpty())
        return u"lib-qqwry could not be installed (no npm or no registry)"_s;

    QProcess run;
    run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    run.start(node, { QStringLiteral(QUINDO_SOURCE_DIR "/bench/iplookup-libqqwry.js"), addressFile, database, prefix });
    if (!run.waitForFinished(600000) || run.exitStatus() != QProcess::NormalExit || run.exitCode() != 0)
        return u"the node script failed"_s;
    const QString output = QString::fromUtf8(run.readAllStandardOutput());
    const auto match = QRegularExpression(u"lookups_per_second=([0-9.]+)"_s).match(output);
    if (!match.hasMatch())
        return u"the node script printed no figure"_s;
    return match.captured(1).toDouble();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString path = databasePath(QCoreApplication::arguments());
    if (!QFileInfo::exists(path)) {
        std::printf("no IP database at %s: run scripts/fetch-ipdb.sh or name one\n", qPrintable(path));
        return 1;
    }

    QQWryDatabase database(path);
    QElapsedTimer loading;
    loading.start();
    const auto reader = database.reader();
    if (!reader) {
        std::printf("%s\n", qPrintable(reader.error().message));
        return 1;
    }
    const QQWryReader &qqwry = **reader;
    std::printf("IP database %s: %u ranges, %.1f MB, read in %lld ms\n", qPrintable(path), qqwry.recordCount(),
        double(qqwry.fileSize()) / 1e6, loading.elapsed());

    // What a reader keeps for the run: the heap it holds once made, with
    // the file's bytes and the working tables of its making gone again.
    {
        QFile source(path);
        const QByteArray bytes = source.open(QIODevice::ReadOnly) ? source.readAll() : QByteArray();
        const qint64 before = heapInUse();
        const QQWryReader kept(bytes, QQWryDatabase::defaultUnknownMarker());
        const qint64 after = heapInUse();
        if (before >= 0 && kept.recordCount() == qqwry.recordCount())
            std::printf("resident:     %10.1f MB\n", double(after - before) / 1e6);
    }

    std::mt19937 random(20240117);
    std::vector<quint32> addresses(Lookups);
    for (quint32 &address : addresses)
        address = quint32(random());

    // Summed so that no lookup can be left out.
    qsizetype characters = 0;
    const double readerRate = bestRate([&] {
        for (quint32 address : addresses) {
            const auto found = qqwry.find(address);
            characters += found->country.size() + found->local.size();
        }
    });

    QStringList dotted;
    dotted.reserve(Lookups);
    for (quint32 address : addresses)
        dotted.append(CIP::IntToIP(address));
    const double requestRate = bestRate([&] {
        for (const QString &address : dotted)
            characters += CIP(database).areaText(address)->size();
    });

    std::printf("reader:       %10.0f lookups/s\n", readerRate);
    std::printf("per request:  %10.0f lookups/s\n", requestRate);

    QTemporaryDir scratch;
    const QString addressFile = scratch.filePath(u"addresses.txt"_s);
    QFile file(addressFile);
    if (!scratch.isValid() || !file.open(QIODevice::WriteOnly)) {
        std::printf("lib-qqwry:    skipped (no temporary folder)\n");
        return 0;
    }
    QByteArray lines;
    for (quint32 address : addresses)
        lines += QByteArray::number(address) + '\n';
    file.write(lines);
    file.close();

    const auto other = libQqwryRate(addressFile, path);
    if (const auto *reason = std::get_if<QString>(&other)) {
        std::printf("lib-qqwry:    skipped (%s)\n", qPrintable(*reason));
    } else {
        const double rate = std::get<double>(other);
        std::printf("lib-qqwry:    %10.0f lookups/s (fast mode)\n", rate);
        std::printf("ratio:        %10.1fx reader, %.1fx per request\n", readerRate / rate, requestRate / rate);
    }
    std::printf("(%lld characters)\n", qlonglong(characters));
    return 0;
}
