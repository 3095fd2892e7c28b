#include "browserengine.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLibrary>
#include <QOpenGLContext>

// Qt's context that the engine's compositor shares its textures with. Qt
// makes it while the application starts when the engine is linked; the
// program loads the engine later, and then makes it itself.
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);
QT_END_NAMESPACE

namespace quindo::platform {

namespace {

void makeShareContext()
{
    if (QOpenGLContext::globalShareContext())
        return;
    // As the engine would have made it; where it cannot be made (no OpenGL,
    // as on the offscreen platform), the engine draws without the GPU.
    auto *context = new QOpenGLContext(qApp);
    context->setFormat(QSurfaceFormat::defaultFormat());
    (void)context->create();
    qt_gl_set_global_share_context(context);
}

} // namespace

using namespace Qt::StringLiterals;

Browser::~Browser() = default;

void Browser::setEngine(std::unique_ptr<BrowserEngine> engine)
{
    Q_ASSERT(!m_engine);
    m_engine = std::move(engine);
    Q_EMIT engineReady();
}

core::Result<std::unique_ptr<BrowserEngine>> loadBrowserEngine()
{
    makeShareContext();
    // Only beside the program (its real folder, also when started through a
    // link): never from the library path, where another could stand.
    const QString path = QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromLatin1(BrowserModuleName));
    // The module stays loaded for the rest of the run: the engine's threads
    // and exit handlers live in it.
    QLibrary module(path);
    const auto create
        = module.load() ? reinterpret_cast<CreateBrowserEngine>(module.resolve(CreateBrowserEngineSymbol)) : nullptr;
    if (!create)
        return core::Error{u"engine-module"_s, u"The browser engine could not be loaded: "_s + module.errorString()};
    return std::unique_ptr<BrowserEngine>(create());
}

} // namespace quindo::platform
