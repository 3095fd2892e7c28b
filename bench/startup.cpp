// Start and footprint of the client against bare Qt programs, measured the
// same way under the display it is given (a virtual one in scripts/):
//   - from starting the process to its first window painted: the client's
//     login window against a bare Qt Widgets window;
//   - the memory of the whole process tree (PSS, and RSS) once the page is
//     loaded: the client signed in to the stand-in against a bare
//     QWebEngineView showing the same workbench page.
// Prints figures; asserts nothing.

#include "support/standin.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

struct Program
{
    QString path;
    QStringList arguments;
    QByteArray input; // written to its standard input at start
};

// Starts the program and waits for a line of its output; answers the
// milliseconds from the start to the line, or -1.
qint64 startAndWait(QProcess &process, const Program &program, const QByteArray &line, int timeoutMs)
{
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    process.start(program.path, program.arguments);
    if (!process.waitForStarted(timeoutMs))
        return -1;
    if (!program.input.isEmpty())
        process.write(program.input);
    QByteArray output;
    while (clock.elapsed() < timeoutMs && process.state() == QProcess::Running) {
        if (process.waitForReadyRead(50))
            output += process.readAllStandardOutput();
        if (output.contains(line))
            return clock.elapsed();
    }
    return -1;
}

void stop(QProcess &process)
{
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

struct TreeMemory
{
    double pssMb = 0;
    double rssMb = 0;
    int processes = 0;
};

qint64 rollupKb(qint64 pid, const QByteArray &field)
{
    QFile file(u"/proc/%1/smaps_rollup"_s.arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &row : file.readAll().split('\n')) {
        if (row.startsWith(QByteArray(field + ':')))
            return row.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// The process and all its descendants.
TreeMemory treeMemory(qint64 root)
{
    QHash<qint64, QList<qint64>> children;
    for (const QString &entry : QDir(u"/proc"_s).entryList(QDir::Dirs)) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok)
            continue;
        QFile stat(u"/proc/%1/stat"_s.arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        // pid (comm) state ppid ...: comm may hold spaces, the last ')' ends it.
        const QList<QByteArray> rest = text.mid(text.lastIndexOf(')') + 2).split(' ');
        children[rest.value(1).toLongLong()].append(pid);
    }
    TreeMemory memory;
    QList<qint64> pending{root};
    while (!pending.isEmpty()) {
        const qint64 pid = pending.takeLast();
        memory.pssMb += rollupKb(pid, "Pss") / 1024.0;
        memory.rssMb += rollupKb(pid, "Rss") / 1024.0;
        ++memory.processes;
        pending += children.value(pid);
    }
    return memory;
}

void settle(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// Memory of the program's tree a moment after it printed `line`.
TreeMemory footprint(const Program &program, const QByteArray &line)
{
    QProcess process;
    TreeMemory memory;
    if (startAndWait(process, program, line, 60000) >= 0) {
        settle(4000);
        memory = treeMemory(process.processId());
    }
    stop(process);
    return memory;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");

    quindo::tests::StandIn standIn(QStringLiteral(QUINDO_STANDIN));
    if (!standIn.isRunning()) {
        std::fprintf(stderr, "the stand-in did not start\n");
        return 1;
    }
    QTemporaryDir data;
    const QString demo = standIn.url(u"/"_s).toString();
    const QStringList client{u"--demo"_s, demo, u"--install-dir"_s, data.path(), u"--db-dir"_s, data.path(),
                             u"--report-start"_s};
    const Program bareWindow{QStringLiteral(QUINDO_BARE_WINDOW), {}, {}};
    const Program loginWindow{QStringLiteral(QUINDO_PROGRAM), client, {}};

    // One start of each first: files in the disk cache, settings written.
    for (const Program *program : {&bareWindow, &loginWindow}) {
        QProcess process;
        (void)startAndWait(process, *program, "window-painted", 30000);
        stop(process);
    }
    std::vector<double> bare, login;
    for (int run = 0; run < runs; ++run) {
        for (auto [program, times] : {std::pair{&bareWindow, &bare}, std::pair{&loginWindow, &login}}) {
            QProcess process;
            const qint64 ms = startAndWait(process, *program, "window-painted", 30000);
            stop(process);
            if (ms >= 0)
                times->push_back(ms / 1000.0);
        }
    }
    const double bareStart = median(bare);
    const double loginStart = median(login);
    std::printf("start: process start to the first window painted, median of %d runs\n", runs);
    std::printf("  bare Qt Widgets window     %6.3f s\n", bareStart);
    std::printf("  client's login window      %6.3f s   (%+.3f s)\n", loginStart, loginStart - bareStart);

    const Program bareView{QStringLiteral(QUINDO_BARE_VIEW), {standIn.url(u"/workbench.html"_s).toString()}, {}};
    const Program signedIn{QStringLiteral(QUINDO_PROGRAM), client + QStringList{u"--account"_s, u"demo"_s, u"--password-stdin"_s},
                           "demo123\n"};
    // PSS shares pages among the processes that map them, so it moves with
    // whatever else runs: three of each, taken in turns, and the medians.
    std::vector<TreeMemory> views, clients;
    for (int run = 0; run < 3; ++run) {
        views.push_back(footprint(bareView, "page-loaded"));
        clients.push_back(footprint(signedIn, "workbench-bound"));
    }
    const auto middle = [](std::vector<TreeMemory> values) {
        std::sort(values.begin(), values.end(),
                  [](const TreeMemory &a, const TreeMemory &b) { return a.pssMb < b.pssMb; });
        return values[values.size() / 2];
    };
    const TreeMemory view = middle(views);
    const TreeMemory client1 = middle(clients);
    std::printf("footprint: the whole process tree 4 s after the workbench page loaded, median of 3 runs\n");
    std::printf("  bare QWebEngineView        %6.1f MB PSS  (%6.1f MB RSS, %d processes)\n", view.pssMb, view.rssMb,
                view.processes);
    std::printf("  client, signed in          %6.1f MB PSS  (%6.1f MB RSS, %d processes)   %.2fx\n", client1.pssMb,
                client1.rssMb, client1.processes, view.pssMb > 0 ? client1.pssMb / view.pssMb : 0.0);
    return 0;
}
