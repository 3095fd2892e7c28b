/*
 * Builds a CaptureOperations for a test out of fakes: a screen grabber with one patterned 800x600
 * shot, file dialogs, a workbench page with the elements capture, capture_url and file_name, a
 * real network manager and a shown 400x300 window. The CaptureContext callbacks write into the
 * fixture's own fields (popup raises, messages, errors) or read them (onTop), so a test drives
 * operations and then checks those fields, the page's elements and the scripts run on it. Members
 * are destroyed in reverse order, so operations goes before everything handed to its context.
 */
#pragma once

// CaptureOperations with fakes for the desktop and the workbench page, and
// the stand-in as the picture-upload host.

#include "capture/captureoperations.h"
#include "fakes/fakefiledialogs.h"
#include "fakes/fakehtmlview.h"
#include "fakes/fakescreengrabber.h"

#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>

namespace quindo::tests {

struct CaptureFixture
{
    // Holds the default capture folder, "captures" inside it, and removes it with the fixture.
    QTemporaryDir dir;
    fakes::FakeScreenGrabber grabber;
    fakes::FakeFileDialogs dialogs;
    fakes::FakeHtmlView workbench;
    QNetworkAccessManager network;
    QWidget window;
    QStringList messages;
    // Errors shown with their caption: "caption|text".
    QStringList errors;
    // Read by the context's onTop; setWindowOnTop changes only the window's flag, never this.
    bool onTop = false;
    // Counts the context's raisePopups calls.
    int popupRaises = 0;
    std::unique_ptr<capture::CaptureOperations> operations;

    explicit CaptureFixture(
        const QUrl &pictureHost, const QString &captureFolder = QString(), capture::FrmUpload::Timeouts timeouts = {})
    {
        grabber.shots = { fakes::FakeScreenGrabber::patterned(QRect(0, 0, 800, 600)) };
        for (const char *name : { "capture", "capture_url", "file_name" })
            workbench.elements.insert(QString::fromLatin1(name), {});
        window.resize(400, 300);
        window.show();
        capture::CaptureContext context{ grabber, dialogs, workbench, network };
        context.window = &window;
        // The host is captured by value, so the callback outlives the constructor's argument.
        context.pictureHost = [pictureHost] {
            return pictureHost;
        };
        context.onTop = [this] {
            return onTop;
        };
        context.setWindowOnTop = [this](bool on) {
            window.setWindowFlag(Qt::WindowStaysOnTopHint, on);
        };
        context.raisePopups = [this] {
            ++popupRaises;
        };
        context.showMessage = [this](const QString &text) {
            messages.append(text);
        };
        context.showError = [this](const QString &caption, const QString &text) {
            errors.append(caption + QLatin1Char('|') + text);
        };
        // An empty captureFolder means the temporary folder's "captures", for example
        // "/tmp/xyz/captures".
        context.captureFolder = captureFolder.isEmpty() ? dir.filePath(QStringLiteral("captures")) : captureFolder;
        context.timeouts = timeouts;
        operations = std::make_unique<capture::CaptureOperations>(std::move(context));
    }

    QString element(const QString &name) const
    {
        // The element's Value property, or the container's default value when either the element
        // or the property is missing.
        return workbench.elements.value(name).value(platform::ElementProperty::Value);
    }

    int scriptCount(const QString &code) const
    {
        // Counts only scripts whose code matches exactly, not ones that merely contain it.
        return int(std::count_if(workbench.scripts.cbegin(), workbench.scripts.cend(),
            [&code](const auto &run) { return run.code == code; }));
    }
};

} // namespace quindo::tests
