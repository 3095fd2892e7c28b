/*
 * Keeps the browser engine's routine startup lines off the terminal and loads Qt's Simplified
 * Chinese catalogues. quietBrowserEngine must run before the application object exists, so the
 * flag it adds to the environment reaches the engine. It installs quietHandler, which drops engine
 * noise below critical level and passes every other message to the handler it replaced.
 */
#include "platform/applicationsetup.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <cstring>

namespace quindo::platform {

namespace {

// The handler that was in place before quietHandler; while it is null, quietHandler passes nothing
// on.
QtMessageHandler previousHandler = nullptr;

// Lines the engine writes through Qt's logging on every start.
bool isEngineNoise(const QMessageLogContext &context, const QString &message)
{
    // A message matches either by the engine's logging category or by one of the known opening
    // phrases.
    if (context.category && std::strcmp(context.category, "qt.webenginecontext") == 0)
        return true;
    static const char *const starts[] = {
        "Sandboxing disabled by user",
        "WebEngineContext used before QtWebEngineCore::initialize()",
        "No suitable graphics backend found",
        "Release of profile requested but WebEnginePage still not deleted",
    };
    for (const char *start : starts) {
        if (message.startsWith(QLatin1String(start)))
            return true;
    }
    return false;
}

void quietHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Critical and fatal messages always pass, even when they match.
    if (type != QtCriticalMsg && type != QtFatalMsg && isEngineNoise(context, message))
        return;
    if (previousHandler)
        previousHandler(type, context, message);
}

} // namespace

bool wantsVerboseOutput(int argc, char *argv[])
{
    // Starts at 1 to skip the program's name; only an exact "--verbose" counts.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--verbose") == 0)
            return true;
    }
    return false;
}

void quietBrowserEngine(bool verbose)
{
    if (verbose)
        return;
    // The engine's processes log to the terminal themselves; only their
    // fatal lines stay.
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    // A log level already in the flags is left alone; a blank separates the added flag only from
    // existing flags.
    if (!flags.contains("--log-level"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags + (flags.isEmpty() ? "" : " ") + "--log-level=3");
    previousHandler = qInstallMessageHandler(quietHandler);
}

QStringList loadQtTranslations()
{
    const QLocale chinese(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China);
    // The default locale changes too, so a default QLocale elsewhere formats in Chinese.
    QLocale::setDefault(chinese);
    QStringList loaded;
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    for (const char *catalogue : {"qtbase", "qtwebengine"}) {
        // Parented to the application, so a loaded translator lasts the run; one that fails to
        // load or install is deleted and left out of the answer.
        auto *translator = new QTranslator(QCoreApplication::instance());
        if (translator->load(chinese, QLatin1String(catalogue), QStringLiteral("_"), folder)
            && QCoreApplication::installTranslator(translator)) {
            loaded.append(QLatin1String(catalogue));
        } else {
            delete translator;
        }
    }
    return loaded;
}

} // namespace quindo::platform
