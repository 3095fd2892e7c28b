#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace quindo::platform {

// Receives the page's prompt() calls before the default dialog does. The
// synchronous page bridge is built on this: a prompt that carries its
// private marker is answered by the client; any other prompt is not ours
// and falls through to the normal dialog.
class PromptHandler
{
public:
    virtual ~PromptHandler() = default;

    // nullopt: not ours, show the normal dialog. A value: the prompt's answer.
    virtual std::optional<QString> handlePrompt(const QUrl &securityOrigin, const QString &message,
                                                const QString &defaultValue) = 0;
};

} // namespace quindo::platform
