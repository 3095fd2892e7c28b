#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <functional>

class QAction;

namespace quindo::alerts {

// What agents asked for beyond the page's own alerts, each behind an option
// that is off until the agent turns it on:
// - the new-conversation alert comes again every 30 s until the agent
//   attends to the client (opens the conversation or the window);
// - coming back from away or idle, one balloon counts the conversations and
//   messages that arrived meanwhile.
class AlertFollowUp final : public QObject
{
    Q_OBJECT

public:
    static constexpr int RepeatMs = 30000;

    struct Hooks
    {
        // Raises the new-conversation alert again; `waiting` conversations
        // are still unattended.
        std::function<void(int waiting)> repeat;
        // Shows the summary balloon with this text.
        std::function<void(const QString &text)> summary;
    };

    // `repeatOption` and `summaryOption` are the menu entries that switch
    // the two on; they must outlive this object (null reads as off).
    AlertFollowUp(const QAction *repeatOption, const QAction *summaryOption, Hooks hooks, QObject *parent = nullptr);

    // A conversation's message reached the prompt while the agent has not
    // attended to it yet. `presence` is the presence code at that moment.
    void messageArrived(const QString &conversation, const QString &presence);
    // The agent attended to the client: no more repeats until the next message.
    void attended();
    // The presence the page took ("1" online, "2" away, "0" invisible).
    void presenceChanged(const QString &presence);

    // The summary's text for these counts.
    static QString summaryText(int conversations, int messages);

    QTimer *repeatTimer() { return &m_repeat; }
    int waitingConversations() const { return int(m_waiting.size()); }
    int awayConversations() const { return int(m_awayConversations.size()); }
    int awayMessages() const { return m_awayMessages; }

    // One tick of the repeat; public for tests that step it.
    void repeatTick();

private:
    const QAction *m_repeatOption;
    const QAction *m_summaryOption;
    Hooks m_hooks;
    QTimer m_repeat;
    QSet<QString> m_waiting;
    QString m_presence = QStringLiteral("1");
    QSet<QString> m_awayConversations;
    int m_awayMessages = 0;
};

} // namespace quindo::alerts
