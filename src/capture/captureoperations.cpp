#include "captureoperations.h"

#include "capturefile.h"
#include "capturelog.h"
#include "core/store/jsonread.h"
#include "platform/filedialogs.h"
#include "platform/htmlview.h"
#include "platform/screengrabber.h"
#include "platform/syncbridge.h"
#include "upload.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStandardPaths>
#include <QWidget>

#include <algorithm>

namespace quindo::capture {

using namespace Qt::StringLiterals;

namespace {

// The main window is minimised within this many Timer15 ticks on any
// desktop; a window manager that never reports it does not stop the capture.
constexpr int MaxMinimiseTicks = 20;

int integerArgument(const QJsonArray &args, qsizetype index)
{
    if (index >= args.size())
        return 0;
    const QJsonValue value = args.at(index);
    return value.isDouble() ? int(value.toDouble()) : core::jsonValueText(value).trimmed().toInt();
}

// The screens in one picture, when there are several and all show device
// pixels one to one (with another scale, Qt's desktop coordinates leave
// gaps between screens); nothing otherwise.
std::optional<platform::ScreenShot> joinScreens(const QList<platform::ScreenShot> &shots)
{
    if (shots.size() < 2)
        return std::nullopt;
    QRect desktop;
    for (const platform::ScreenShot &shot : shots) {
        if (shot.picture.devicePixelRatio() != 1.0)
            return std::nullopt;
        desktop |= shot.geometry;
    }
    // Where the screens leave a corner of the bounding box uncovered, it is black.
    QImage picture(desktop.size(), QImage::Format_RGB32);
    picture.fill(Qt::black);
    QPainter painter(&picture);
    for (const platform::ScreenShot &shot : shots)
        painter.drawImage(shot.geometry.topLeft() - desktop.topLeft(), shot.picture);
    painter.end();
    return platform::ScreenShot{ shots.first().screen, desktop, std::move(picture) };
}

} // namespace

CaptureOperations::CaptureOperations(CaptureContext context, QObject *parent)
    : QObject(parent)
    , m_context(std::move(context))
{
    m_Timer12.setInterval(500);
    m_Timer13.setInterval(500);
    m_Timer14.setInterval(500);
    m_Timer15.setInterval(100);
    connect(&m_Timer12, &QTimer::timeout, this, &CaptureOperations::Timer12_Timer);
    connect(&m_Timer13, &QTimer::timeout, this, &CaptureOperations::Timer13_Timer);
    connect(&m_Timer14, &QTimer::timeout, this, &CaptureOperations::Timer14_Timer);
    connect(&m_Timer15, &QTimer::timeout, this, &CaptureOperations::Timer15_Timer);
}

CaptureOperations::~CaptureOperations()
{
    for (const auto &window : std::as_const(m_windows))
        delete window.data();
    for (const auto &window : std::as_const(m_idleWindows))
        delete window.data();
    delete m_dialog.data();
    if (!m_lastCaptureFile.isEmpty())
        QFile::remove(m_lastCaptureFile);
}

void CaptureOperations::registerPageOperations(platform::SyncBridge &bridge)
{
    using Args = const QJsonArray &;
    using Page = core::PageAccess &;
    bridge.addOperation(u"jietu1"_s, [this](Args args, Page) {
        jietu1(integerArgument(args, 0));
        return QJsonValue();
    });
    bridge.addOperation(u"closejietu"_s, [this](Args, Page) {
        closejietu();
        return QJsonValue();
    });
    bridge.addOperation(u"showupload"_s, [this](Args args, Page) {
        showupload(core::jsonItemText(args, 0));
        return QJsonValue();
    });
    bridge.addOperation(u"Timer12_Timer"_s, [this](Args, Page) {
        Timer12_Timer();
        return QJsonValue();
    });
    bridge.addOperation(u"Timer13_Timer"_s, [this](Args, Page) {
        Timer13_Timer();
        return QJsonValue();
    });
    bridge.addOperation(u"Timer15_Timer"_s, [this](Args, Page) {
        Timer15_Timer();
        return QJsonValue();
    });
    bridge.addOperation(u"biaojiupload"_s, [this](Args, Page) { return QJsonValue(biaojiupload); });
}

void CaptureOperations::setPage(const QString &element, const QString &value)
{
    m_context.workbench.setElementProperty(element, platform::ElementProperty::Value, value);
}

void CaptureOperations::runPage(const QString &statement)
{
    m_context.workbench.runScript(statement);
}

void CaptureOperations::jietu1(int jtzhuangtai)
{
    if (jtzhuangtai != 1 && jtzhuangtai != 2)
        return;
    if (!m_windows.isEmpty() || m_pending)
        return; // one capture at a time
    // An upload still under way is given up: its outcome must not reach
    // the page in the middle of this capture.
    abandonUpload();
    QWidget *window = m_context.window;
    if (jtzhuangtai == 2 && window) {
        Bjmax = window->isMaximized() ? 1 : 0;
        window->showMinimized();
        m_pending = true;
        m_waitTicks = 0;
        m_Timer15.start();
        return;
    }
    if (m_context.onTop && m_context.onTop() && m_context.setWindowOnTop) {
        m_context.setWindowOnTop(false);
        m_loweredOnTop = true;
    }
    startCapture();
}

void CaptureOperations::Timer15_Timer()
{
    const bool minimised = !m_context.window || m_context.window->isMinimized();
    if (!m_pending || (!minimised && ++m_waitTicks < MaxMinimiseTicks))
        return;
    m_pending = false;
    m_Timer15.stop();
    startCapture();
}

void CaptureOperations::startCapture()
{
    auto shots = m_context.grabber.grabScreens();
    if (!shots) {
        qCWarning(lcCapture) << "no screen to capture:" << shots.error().code << shots.error().message;
        const QString &code = shots.error().code;
        // The agent closed the desktop's own screenshot dialog: nothing to say.
        captureEnded(code == u"cancelled" ? QString()
                : code == u"forbidden"
                ? u"桌面不允许本程序截取屏幕，截图已取消。请安装桌面门户（xdg-desktop-portal 及本桌面的门户组件）"
                  "并允许截屏，或登录 X11 会话后再截图。"_s
                : u"无法读取屏幕，截图已取消"_s);
        return;
    }
    // Screens side by side make one window, so that a selection may span them.
    const std::optional<platform::ScreenShot> desktop = joinScreens(*shots);
    for (const platform::ScreenShot &shot : desktop ? QList{ *desktop } : *shots) {
        Jietu *window = nullptr;
        while (!window && !m_idleWindows.isEmpty())
            window = m_idleWindows.takeFirst();
        if (window)
            window->begin(shot.picture, shot.geometry);
        else
            window = new Jietu(shot.picture, shot.geometry);
        // A window over several screens is placed by itself: window
        // managers fit a full-screen window to one screen.
        window->setWindowFlag(Qt::X11BypassWindowManagerHint, bool(desktop));
        if (shot.screen)
            window->setScreen(shot.screen);
        connect(window, &Jietu::ended, this, [this](Jietu::Ending) { UnLoadjt(); });
        connect(window, &Jietu::sendRequested, this, &CaptureOperations::sendPicture);
        connect(window, &Jietu::saveRequested, this, &CaptureOperations::savePictureAs);
        m_windows.append(window);
    }
    // More windows than screens: a screen has gone since the last capture.
    for (const auto &window : std::exchange(m_idleWindows, {}))
        delete window.data();
    qApp->installEventFilter(this);
    for (const auto &window : std::as_const(m_windows)) {
        if (desktop) {
            window->setGeometry(desktop->geometry);
            window->show();
        } else {
            window->showFullScreen();
        }
    }
    raiseWindows();
    m_Timer14.start();
    if (!m_windows.isEmpty()) {
        m_windows.first()->activateWindow();
        m_windows.first()->setFocus();
    }
    Q_EMIT captureShown();
}

void CaptureOperations::raiseWindows()
{
    for (const auto &window : std::as_const(m_windows))
        if (window && window->isVisible())
            window->raise();
}

bool CaptureOperations::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonDblClick
        && type != QEvent::ContextMenu && type != QEvent::Show && type != QEvent::ZOrderChange)
        return false;
    // Not while the windows are hidden for the save dialog.
    const auto shown = [](const QPointer<Jietu> &window) {
        return window && window->isVisible();
    };
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || std::none_of(m_windows.cbegin(), m_windows.cend(), shown) || m_windows.contains(widget->window()))
        return false;
    if (type == QEvent::Show || type == QEvent::ZOrderChange) {
        // A popup that comes up or is raised during a capture stays below
        // the capture windows; it is raised again when the capture ends.
        if (widget->isWindow())
            QMetaObject::invokeMethod(this, &CaptureOperations::raiseWindows, Qt::QueuedConnection);
        return false;
    }
    if (type != QEvent::ContextMenu && static_cast<QMouseEvent *>(event)->button() != Qt::RightButton)
        return false;
    // A right click elsewhere is one on the capture, and opens no menu: it
    // drops a selection, or ends the capture when there is none. It acts
    // on the release, as in the capture window.
    if (type == QEvent::MouseButtonRelease) {
        bool dropped = false;
        for (const auto &window : std::as_const(m_windows))
            dropped = (window && window->dropSelection()) || dropped;
        if (!dropped)
            UnLoadjt();
    }
    return true;
}

void CaptureOperations::closeWindows()
{
    m_Timer14.stop();
    qApp->removeEventFilter(this);
    const auto windows = std::exchange(m_windows, {});
    for (const auto &window : windows) {
        if (!window)
            continue;
        window->disconnect(this);
        window->hide();
        window->release();
        // Kept for the next capture: a new full-screen window spends tens of
        // milliseconds on its first picture (its backing store is new memory).
        m_idleWindows.append(window);
    }
}

void CaptureOperations::captureEnded(const QString &message)
{
    setPage(u"capture"_s, u"3"_s);
    firstjt = 1;
    runPage(u"sendcapture()"_s);
    Q_EMIT captureDelivered();
    if (!message.isEmpty() && m_context.showMessage)
        m_context.showMessage(message);
}

void CaptureOperations::UnLoadjt()
{
    closeWindows();
    m_Timer13.stop();
    RestoreMain();
    captureEnded(QString());
}

void CaptureOperations::RestoreMain()
{
    if (m_loweredOnTop || (m_context.onTop && m_context.onTop())) {
        if (m_context.setWindowOnTop)
            m_context.setWindowOnTop(true);
        m_loweredOnTop = false;
    }
    if (m_context.raisePopups)
        m_context.raisePopups();
    QWidget *window = m_context.window;
    if (window && window->isMinimized()) {
        if (Bjmax == 1)
            window->showMaximized();
        else
            window->showNormal();
    }
    Bjmax = 0;
}

void CaptureOperations::sendPicture(const QImage &picture)
{
    closeWindows();
    RestoreMain();
    if (picture.isNull()) {
        captureEnded(u"没有选择截图区域，截图已取消"_s);
        return;
    }
    if (!m_lastCaptureFile.isEmpty())
        QFile::remove(m_lastCaptureFile);
    const auto file = writeCaptureFile(picture, m_context.captureFolder);
    if (!file) {
        m_lastCaptureFile.clear();
        captureEnded(u"截图无法保存，未发送: "_s + file.error().message);
        return;
    }
    m_lastCaptureFile = *file;
    // The host follows the server number of the latest sign-in.
    const QUrl host = m_context.pictureHost();
    if (!m_upload || m_upload->pictureHost() != host) {
        m_upload = std::make_unique<FrmUpload>(host, m_context.timeouts);
        // The page hears the outcome as soon as the host has answered;
        // Timer12 stays as the page's own way to ask.
        connect(m_upload.get(), &FrmUpload::finished, this, &CaptureOperations::Timer12_Timer, Qt::QueuedConnection);
    }
    runPage(u"qdclient.uploading()"_s);
    m_watchingUpload = true;
    m_upload->chuansong(*file);
    m_Timer12.start();
}

void CaptureOperations::Timer12_Timer()
{
    // Only an upload the page is waiting for has an outcome to hand over.
    if (!m_upload || !m_watchingUpload) {
        m_Timer12.stop();
        return;
    }
    if (!m_upload->outcome()) {
        if (m_upload->isBusy())
            return;
        // The socket was closed before the host answered.
        m_Timer12.stop();
        m_watchingUpload = false;
        captureEnded(QString());
        return;
    }
    const auto outcome = *m_upload->takeOutcome();
    m_Timer12.stop();
    m_watchingUpload = false;
    m_upload->closewinsock1();
    if (!outcome) {
        captureEnded(u"截图发送失败: "_s + outcome.error().message);
        return;
    }
    setPage(u"capture"_s, u"3"_s);
    setPage(u"capture_url"_s, *outcome);
    runPage(u"sendcapture()"_s);
    firstjt = 1;
    Q_EMIT captureDelivered();
}

void CaptureOperations::savePictureAs(const QImage &picture)
{
    setPage(u"capture"_s, u"3"_s);
    runPage(u"sendcapture()"_s);
    m_saving = true;
    for (const auto &window : std::as_const(m_windows))
        if (window)
            window->hide();
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    const auto path = m_context.dialogs.saveFileName(nullptr, u"保存为"_s, folder, saveFilters(), 1, u"PNG"_s);
    m_saving = false;
    if (path) {
        if (const auto saved = savePicture(picture, *path); !saved) {
            const QString text = u"在保存图片的过程中发生错误:\n\n错误号: "_s + saved.error().code + u"\n错误描述: "_s
                + saved.error().message;
            if (m_context.showError)
                m_context.showError(u"错误"_s, text);
            else if (m_context.showMessage)
                m_context.showMessage(text);
        }
    }
    UnLoadjt();
}

void CaptureOperations::abandonUpload()
{
    m_watchingUpload = false;
    m_Timer12.stop();
    if (m_upload) {
        m_upload->closewinsock1();
        m_upload->takeOutcome();
    }
}

void CaptureOperations::Timer14_Timer()
{
    // The window manager or the agent took the capture windows away (a
    // desktop switch, "show desktop") without ending the capture: the page
    // still waits for it, and the main window may be back.
    if (m_saving || m_windows.isEmpty())
        return;
    if (std::any_of(m_windows.cbegin(), m_windows.cend(),
            [](const QPointer<Jietu> &window) { return window && window->isVisible() && !window->isMinimized(); }))
        return;
    qCInfo(lcCapture) << "capture windows went away; the capture ends";
    UnLoadjt();
}

void CaptureOperations::closejietu()
{
    if (!m_upload)
        return;
    m_upload->closewinsock1();
    // The page closed the upload it waits for: it hears at once that the
    // capture has ended.
    if (m_watchingUpload)
        Timer12_Timer();
}

void CaptureOperations::showupload(const QString &path)
{
    m_uploadurl = path;
    biaojiupload = 1;
    if (m_dialog) {
        m_dialog->raise();
        m_dialog->activateWindow();
        return;
    }
    QUrl host = m_context.pictureHost().adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment);
    host.setScheme(u"http"_s);
    const QUrl page(host.toString() + u'/' + (path.startsWith(u'/') ? path.mid(1) : path));
    Upload::Hooks hooks;
    hooks.fileChosen = [this](const QString &name) {
        setPage(u"file_name"_s, name);
    };
    hooks.showMessage = [this](const QString &text) {
        if (m_context.showMessage)
            m_context.showMessage(text);
    };
    m_dialog = new Upload(
        page, m_context.dialogs, m_context.network, std::move(hooks), m_context.window, m_context.codePage);
    m_dialog->setAttribute(Qt::WA_DeleteOnClose);
    if (m_context.window) {
        // Centred on the main window, where the agent looks, and held on its screen.
        m_dialog->adjustSize();
        const QRect owner = m_context.window->frameGeometry();
        QRect place(QPoint(), m_dialog->size());
        place.moveCenter(owner.center());
        if (const QScreen *screen = m_context.window->screen()) {
            const QRect room = screen->availableGeometry();
            place.moveLeft(
                qBound(room.left(), place.left(), qMax(room.left(), room.left() + room.width() - place.width())));
            place.moveTop(
                qBound(room.top(), place.top(), qMax(room.top(), room.top() + room.height() - place.height())));
        }
        m_dialog->move(place.topLeft());
    }
    connect(m_dialog, &Upload::answered, this, [this] { m_Timer13.start(); });
    connect(m_dialog, &QDialog::finished, this, &CaptureOperations::dialogClosed);
    connect(m_dialog, &QObject::destroyed, this, [this] { biaojiupload = 0; });
    m_dialog->setWindowModality(Qt::ApplicationModal);
    m_dialog->show();
}

void CaptureOperations::dialogClosed()
{
    // Hidden after an answer: Timer13 takes it. Closed without one: nothing
    // is left waiting.
    if (m_dialog && !m_dialog->answer().isEmpty())
        return;
    m_Timer13.stop();
    biaojiupload = 0;
}

void CaptureOperations::Timer13_Timer()
{
    if (!m_dialog) {
        m_Timer13.stop();
        return;
    }
    const QString answer = m_dialog->answer();
    if (answer.isEmpty())
        return;
    m_Timer13.stop();
    if (answer == Upload::TooLargeAnswer) {
        m_dialog->close();
        biaojiupload = 0;
        if (m_context.showMessage)
            m_context.showMessage(u"您上传的文件过大"_s);
        return;
    }
    // The page's whole answer is the file's path; exactly what was checked
    // goes to the page.
    const auto address = FrmUpload::pathAddress(m_context.pictureHost(), answer.trimmed());
    if (!address) {
        m_dialog->close();
        biaojiupload = 0;
        if (m_context.showMessage)
            m_context.showMessage(u"文件传送失败，请稍后再试"_s);
        return;
    }
    setPage(u"capture_url"_s, *address);
    runPage(u"sendfile()"_s);
    biaojiupload = 0;
    m_dialog->close();
}

} // namespace quindo::capture
