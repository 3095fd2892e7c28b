#pragma once

#include <QSet>
#include <QString>

namespace quindo::core {

// Owners whose synchronisation is running. A synchronisation waits for the
// service while the program's events go on, so another request could start
// a second one for the same owner and interleave their deletes and
// inserts; it is refused instead.
class OwnerLocks
{
public:
    // Holds the owner's lock for its lifetime when it could be taken.
    class Guard
    {
    public:
        Guard(OwnerLocks &locks, QString owner)
            : m_locks(locks), m_owner(std::move(owner)), m_held(!m_locks.m_busy.contains(m_owner))
        {
            if (m_held)
                m_locks.m_busy.insert(m_owner);
        }
        ~Guard()
        {
            if (m_held)
                m_locks.m_busy.remove(m_owner);
        }
        Guard(const Guard &) = delete;
        Guard &operator=(const Guard &) = delete;

        bool held() const { return m_held; }

    private:
        OwnerLocks &m_locks;
        QString m_owner;
        bool m_held;
    };

    static QString ownerKey(const QString &userId, const QString &number) { return userId + u'\x1f' + number; }

private:
    QSet<QString> m_busy;
};

} // namespace quindo::core
