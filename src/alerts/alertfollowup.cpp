/*
 * Tracks conversations that reach the prompt unattended and counts those that arrive while the
 * agent is away. messageArrived feeds both, starting the repeat when its option is on. attended
 * empties the waiting set and stops the repeat. A return from "2" or "0" to "1" hands the away
 * counts to the summary hook.
 */
#include "alertfollowup.h"

#include "alerts/alertcontext.h"

#include <QAction>

namespace quindo::alerts {

using namespace Qt::StringLiterals;

namespace {

bool away(const QString &presence)
{
    // Only "2" and "0" are away; an empty code is not.
    return presence == u"2" || presence == u"0";
}

} // namespace

AlertFollowUp::AlertFollowUp(const QAction *repeatOption, const QAction *summaryOption, Hooks hooks, QObject *parent)
    : QObject(parent)
    , m_repeatOption(repeatOption)
    , m_summaryOption(summaryOption)
    , m_hooks(std::move(hooks))
{
    m_repeat.setInterval(RepeatMs);
    connect(&m_repeat, &QTimer::timeout, this, &AlertFollowUp::repeatTick);
}

void AlertFollowUp::messageArrived(const QString &conversation, const QString &presence)
{
    // This is a set, so repeated messages from one conversation count once.
    m_waiting.insert(conversation);
    if (ticked(m_repeatOption) && !m_repeat.isActive())
        m_repeat.start();
    // A message counts if either its own code or the last reported presence is away.
    if (away(presence) || away(m_presence)) {
        m_awayConversations.insert(conversation);
        ++m_awayMessages;
    }
}

void AlertFollowUp::attended()
{
    m_waiting.clear();
    m_repeat.stop();
}

void AlertFollowUp::repeatTick()
{
    // Switched off meanwhile, or nothing waits any more.
    if (!ticked(m_repeatOption) || m_waiting.isEmpty()) {
        m_repeat.stop();
        return;
    }
    if (m_hooks.repeat)
        m_hooks.repeat(int(m_waiting.size()));
}

void AlertFollowUp::presenceChanged(const QString &presence)
{
    const bool wasAway = away(m_presence);
    m_presence = presence;
    if (away(presence)) {
        // Counts reset only on entering away, so moving between "2" and "0" keeps one period.
        if (!wasAway) {
            m_awayConversations.clear();
            m_awayMessages = 0;
        }
        return;
    }
    // A summary comes only on a direct change from away to exactly "1".
    if (!wasAway || presence != u"1")
        return;
    const int conversations = int(m_awayConversations.size());
    const int messages = m_awayMessages;
    // Counts are cleared even when the option is off or no message came.
    m_awayConversations.clear();
    m_awayMessages = 0;
    if (messages > 0 && ticked(m_summaryOption) && m_hooks.summary)
        m_hooks.summary(summaryText(conversations, messages));
}

QString AlertFollowUp::summaryText(int conversations, int messages)
{
    return u"离开期间收到 %1 个对话、%2 条消息"_s.arg(conversations).arg(messages);
}

} // namespace quindo::alerts
