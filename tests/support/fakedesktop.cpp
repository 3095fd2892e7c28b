// logind and a screen saver on the bus at the given address, driven by
// lines on standard input: lock, unlock, hint 1|0, saver 1|0, sleep, wake,
// quit. Prints "ready" once it owns its names. For fault scripts.

#include "support/fakelogind.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTextStream>

#include <cstdio>
#include <unistd.h>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Takes exactly one argument, the bus address, and exits with 2 otherwise.
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: quindo_fakedesktop BUS-ADDRESS\n");
        return 2;
    }
    const QDBusConnection bus = QDBusConnection::connectToBus(args.at(1), QStringLiteral("fakedesktop"));
    quindo::tests::FakeLogind logind(bus);
    // Exits with 1 if the connection failed or any registration in start() failed.
    if (!bus.isConnected() || !logind.start()) {
        std::fprintf(stderr, "fakedesktop: cannot take the names on %s\n", qPrintable(args.at(1)));
        return 1;
    }
    QTextStream out(stdout);
    // Qt::endl flushes the line, so a script reading the pipe sees "ready" at once.
    out << "ready" << Qt::endl;

    // The notifier reads standard input inside the event loop, so D-Bus calls such as Inhibit keep
    // being answered between commands.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        // End of input or a read error ends the program.
        if (n <= 0) {
            app.quit();
            return;
        }
        // A read may end mid-line. Each complete line is cut off with its newline and trimmed,
        // while a partial line waits for the next read.
        pending.append(buffer, n);
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end).trimmed();
            pending.remove(0, end + 1);
            // An unknown line is skipped by the continue below and gets no "sent" reply.
            if (line == "lock")
                logind.lock();
            else if (line == "unlock")
                logind.unlock();
            else if (line == "hint 1" || line == "hint 0")
                logind.setLockedHint(line.endsWith('1'));
            else if (line == "saver 1" || line == "saver 0")
                logind.screenSaver(line.endsWith('1'));
            else if (line == "sleep")
                logind.prepareForSleep(true);
            else if (line == "wake")
                logind.prepareForSleep(false);
            else if (line == "quit")
                app.quit();
            else
                continue;
            // Each command is echoed with how many inhibitors are still held at that moment.
            out << "sent " << line << " held " << logind.inhibitorsHeld() << Qt::endl;
        }
    });
    return app.exec();
}
