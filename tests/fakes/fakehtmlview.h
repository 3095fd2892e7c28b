#pragma once

#include "platform/htmlview.h"

#include <QMap>

#include <vector>

namespace quindo::fakes {

// An HtmlView without a browser. Tests seed the document through the public
// maps, read what was asked of the view from the public vectors, and raise
// the view's signals with the simulate* calls. Callbacks are answered at once.
//
// A seeded element has every property: one not seeded reads as empty text.
// Writes change seeded elements and page objects only, as a page without that
// element or object would.
class FakeHtmlView : public platform::HtmlView
{
public:
    using ElementProperty = platform::ElementProperty;
    using ScriptLanguage = platform::ScriptLanguage;

    struct ScriptRun
    {
        QString code;
        ScriptLanguage language;
    };
    struct FrameScriptRun
    {
        QString frameName;
        QString code;
    };
    struct ClientExposure
    {
        QString globalName;
        QString frameName;
    };
    struct BodyStyle
    {
        QString property;
        QString value;
    };

    using HtmlView::HtmlView;

    // Document
    QString html;
    QMap<QString, QMap<ElementProperty, QString>> elements; // name or id -> property -> text
    QMap<QString, QMap<QString, QString>> pageObjects;      // object -> member -> text

    // Calls made
    std::vector<QUrl> navigations;
    std::vector<ScriptRun> scripts;
    std::vector<FrameScriptRun> frameScripts;
    std::vector<ClientExposure> exposures;
    std::vector<BodyStyle> bodyStyles;
    int stopCount = 0;
    int focusCount = 0;

    // State
    QUrl url;
    QString state = QStringLiteral("uninitialized");
    bool silent = false;
    bool dropEnabled = true;
    QRect rect;
    bool visible = true;

    // The top document (taking its address and ending the load) or a frame
    // finished loading.
    void simulateDocumentComplete(const QUrl &documentUrl, bool topLevel = true)
    {
        if (topLevel) {
            url = documentUrl;
            state = QStringLiteral("complete");
        }
        Q_EMIT documentComplete(documentUrl, topLevel);
    }
    void simulateWindowCloseRequested() { Q_EMIT windowCloseRequested(); }
    void simulateMousePress() { Q_EMIT mousePressed(); }
    void simulateMouseMove() { Q_EMIT mouseMoved(); }
    void simulateRenderProcessEnded(bool abnormal = true)
    {
        state = QStringLiteral("uninitialized");
        Q_EMIT renderProcessEnded(abnormal);
    }
    void simulateLoadFailed(const QUrl &target)
    {
        state = QStringLiteral("complete");
        Q_EMIT loadFailed(target);
    }

    // A page that stopped answering keeps the questions asked of its page
    // objects unanswered.
    bool answering = true;
    std::vector<TextCallback> unanswered;
    int endRendererCount = 0;
    void endRenderer() override { ++endRendererCount; }

    void navigate(const QUrl &target) override
    {
        navigations.push_back(target);
        state = QStringLiteral("loading");
    }
    bool isBusy() const override { return state == QLatin1String("loading"); }
    void stop() override { ++stopCount; }
    QString readyState() const override { return state; }
    QUrl currentUrl() const override { return url; }

    void setSilent(bool on) override { silent = on; }
    bool isSilent() const override { return silent; }
    void setDropEnabled(bool enabled) override { dropEnabled = enabled; }

    void setGeometry(const QRect &r) override { rect = r; }
    QRect geometry() const override { return rect; }
    void setVisible(bool on) override { visible = on; }
    bool isVisible() const override { return visible; }
    void setFocus() override { ++focusCount; }

    void outerHtml(TextCallback callback) override { callback(html); }
    void elementProperty(const QString &nameOrId, ElementProperty property, TextCallback callback) override
    {
        const auto element = elements.constFind(nameOrId);
        if (element == elements.cend())
            callback(std::nullopt);
        else
            callback(element->value(property));
    }
    void setElementProperty(const QString &nameOrId, ElementProperty property, const QString &value) override
    {
        const auto element = elements.find(nameOrId);
        if (element != elements.end())
            element->insert(property, value);
    }
    void setBodyStyle(const QString &property, const QString &value) override
    {
        bodyStyles.push_back({property, value});
    }

    void runScript(const QString &code, ScriptLanguage language = ScriptLanguage::JavaScript) override
    {
        scripts.push_back({code, language});
    }
    void runScriptInFrame(const QString &frameName, const QString &code) override
    {
        frameScripts.push_back({frameName, code});
    }
    void pageObjectMember(const QString &objectName, const QString &member, TextCallback callback) override
    {
        if (!answering) {
            unanswered.push_back(std::move(callback));
            return;
        }
        const auto object = pageObjects.constFind(objectName);
        if (object == pageObjects.cend() || !object->contains(member))
            callback(std::nullopt);
        else
            callback(object->value(member));
    }
    void setPageObjectMember(const QString &objectName, const QString &member, const QVariant &value) override
    {
        const auto object = pageObjects.find(objectName);
        if (object != pageObjects.end())
            object->insert(member, value.toString());
    }
    void exposeClientObject(const QString &globalName, const QString &frameName = QString()) override
    {
        exposures.push_back({globalName, frameName});
    }
};

} // namespace quindo::fakes
