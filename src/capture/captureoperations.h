#pragma once

#include "capture/frmupload.h"
#include "capture/jietu.h"
#include "capture/upload.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>

class QNetworkAccessManager;

namespace quindo::platform {
class FileDialogs;
class HtmlView;
class ScreenGrabber;
class SyncBridge;
} // namespace quindo::platform

namespace quindo::capture {

// What the capture and the upload dialog need of the main window.
struct CaptureContext
{
    CaptureContext(platform::ScreenGrabber &grabber, platform::FileDialogs &dialogs, platform::HtmlView &workbench,
        QNetworkAccessManager &network)
        : grabber(grabber)
        , dialogs(dialogs)
        , workbench(workbench)
        , network(network)
    { }

    platform::ScreenGrabber &grabber;
    platform::FileDialogs &dialogs;
    // WebBrowser1: the workbench page, told how a capture or an upload ended.
    platform::HtmlView &workbench;
    QNetworkAccessManager &network;
    // The main window, minimised during a capture and restored after it.
    QWidget *window = nullptr;
    // The picture-upload host, for the server number of the sign-in.
    std::function<QUrl()> pictureHost;
    // OnTop "窗体始终置前端" is ticked.
    std::function<bool()> onTop;
    // Puts the main window back into the topmost layer, or out of it.
    std::function<void(bool)> setWindowOnTop;
    // Brings the main window's popups back above it.
    std::function<void()> raisePopups;
    // A message for the agent.
    std::function<void(const QString &)> showMessage;
    // An error the agent must read, with its own caption.
    std::function<void(const QString &caption, const QString &text)> showError;
    // Code page of the service's texts, in which the upload page reads a file's name.
    QByteArray codePage = QByteArrayLiteral("GBK");
    // Where capture files are written: the user's data or temp folder.
    QString captureFolder;
    FrmUpload::Timeouts timeouts;
};

// The main window's capture and upload operations: jietu1, closejietu,
// showupload, and the timers that hand the outcome to the page.
class CaptureOperations final : public QObject
{
    Q_OBJECT

public:
    explicit CaptureOperations(CaptureContext context, QObject *parent = nullptr);
    ~CaptureOperations() override;

    // Adds the page operations to the workbench page's client object.
    void registerPageOperations(platform::SyncBridge &bridge);

    // jietu1: starts a capture; 2 with the main window minimised, 1 with it in place.
    void jietu1(int jtzhuangtai);
    // closejietu: closes the upload socket.
    void closejietu();
    // showupload: opens the upload dialog on the upload page at `path`.
    void showupload(const QString &path);

    // Timer12: hands a capture upload's outcome to the page (500 ms).
    void Timer12_Timer();
    // Timer13: hands the upload dialog's answer to the page (500 ms).
    void Timer13_Timer();
    // Timer14: ends a capture whose windows went away without ending it (500 ms).
    void Timer14_Timer();
    // Timer15: shows the capture window once the main window is minimised (100 ms).
    void Timer15_Timer();

    // biaojiupload: 1 while the upload dialog is open.
    int biaojiupload = 0;
    // firstjt: set to 1 when a capture has ended.
    int firstjt = 0;
    // Bjmax: the main window was maximised when the capture began.
    int Bjmax = 0;

    FrmUpload *frmUpload() const { return m_upload.get(); }
    // The capture windows of the capture under way, one per screen.
    const QList<QPointer<Jietu>> &captureWindows() const { return m_windows; }
    Upload *uploadDialog() const { return m_dialog; }
    QTimer *Timer12() { return &m_Timer12; }
    QTimer *Timer13() { return &m_Timer13; }
    QTimer *Timer14() { return &m_Timer14; }
    QTimer *Timer15() { return &m_Timer15; }

protected:
    // During a capture: right clicks on this program's other windows, and
    // those windows coming up.
    bool eventFilter(QObject *watched, QEvent *event) override;

Q_SIGNALS:
    // The frozen windows are on the screen.
    void captureShown();
    // The page was handed a capture's outcome ("sendcapture()" ran).
    void captureDelivered();

private:
    void startCapture();
    void raiseWindows();
    void closeWindows();
    void UnLoadjt();
    void RestoreMain();
    void captureEnded(const QString &message);
    void sendPicture(const QImage &picture);
    void savePictureAs(const QImage &picture);
    void setPage(const QString &element, const QString &value);
    void runPage(const QString &statement);
    void dialogClosed();
    // Stops watching a capture upload without telling the page.
    void abandonUpload();

    CaptureContext m_context;
    std::unique_ptr<FrmUpload> m_upload;
    QList<QPointer<Jietu>> m_windows;
    // Hidden windows of an earlier capture, to be used again.
    QList<QPointer<Jietu>> m_idleWindows;
    QPointer<Upload> m_dialog;
    QString m_uploadurl;
    QString m_lastCaptureFile;
    bool m_pending = false; // capture-pending mark
    int m_waitTicks = 0;
    bool m_loweredOnTop = false;
    // A capture upload was started and the page has not been told its outcome.
    bool m_watchingUpload = false;
    // The capture windows are hidden for the save dialog.
    bool m_saving = false;
    QTimer m_Timer12;
    QTimer m_Timer13;
    QTimer m_Timer14;
    QTimer m_Timer15;
};

} // namespace quindo::capture
