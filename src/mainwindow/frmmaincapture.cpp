// The main window's screen capture and upload dialog.

#include "alerts/showtishi.h"
#include "alerts/tanchu.h"
#include "capture/captureoperations.h"
#include "core/settings/signinanswer.h"
#include "frmmain.h"
#include "optionmenus.h"
#include "platform/filedialogs.h"
#include "platform/screengrabber.h"
#include "platform/lazyhtmlview.h"
#include "signin/signinflow.h"

#include <QDir>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QStandardPaths>

namespace quindo::mainwindow {

// Builds the capture context from the injected services, falls back to platform defaults that the
// window owns, and hands the context to a new CaptureOperations parented to the window.
void FrmMain::createCapture(const FrmMainServices &services)
{
    platform::ScreenGrabber *grabber = services.screenGrabber;
    // With no grabber given, one is created and kept in m_ownGrabber so it outlives this call,
    // since the context holds only a reference.
    if (!grabber) {
        m_ownGrabber = platform::createScreenGrabber();
        grabber = m_ownGrabber.get();
    }
    platform::FileDialogs *dialogs = services.fileDialogs;
    if (!dialogs) {
        m_ownDialogs = platform::createFileDialogs();
        dialogs = m_ownDialogs.get();
    }
    // Captures go to "captures" under the app-local data folder, or under the temp folder when Qt
    // reports no writable location.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    // The network manager is parented to the window, which deletes it.
    capture::CaptureContext context{ *grabber, *dialogs, *m_view, *new QNetworkAccessManager(this) };
    context.window = this;
    // Asked on each upload, so the address of a later sign-in is used; without a sign-in an empty
    // string is passed.
    context.pictureHost = [this] {
        return m_settings.hosts.pictureUploadHost(m_signin ? m_signin->Huandizhi() : QString());
    };
    context.onTop = [this] {
        return m_options->entries().OnTop->isChecked();
    };
    context.setWindowOnTop = [this](bool on) {
        // Returns early when the flag already matches, which avoids a needless hide and show.
        if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) == on)
            return;
        // Changing a window flag hides a shown window.
        const bool visible = isVisible();
        setWindowFlag(Qt::WindowStaysOnTopHint, on);
        if (visible)
            show();
    };
    context.raisePopups = [this] {
        if (m_tip)
            m_tip->raiseCards();
    };
    context.showMessage = [this](const QString &text) {
        // Modal: above the upload dialog, the message takes the keys, so an
        // Enter meant for it never sends again behind it.
        m_tanchu->showMessage(text, alerts::Tanchu::Modality::Modal);
    };
    context.showError = [this](const QString &caption, const QString &text) {
        // Non-blocking: open() returns at once, and the box deletes itself when closed.
        auto *box = new QMessageBox(QMessageBox::Information, caption, text, QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    };
    context.codePage = m_settings.codePage;
    context.captureFolder = QDir(folder).filePath(QStringLiteral("captures"));
    m_capture = new capture::CaptureOperations(std::move(context), this);
}

} // namespace quindo::mainwindow
