#pragma once

#include "core/clock.h"

namespace quindo::fakes {

// A clock that stands still until the test moves it.
class FakeClock : public core::Clock
{
public:
    explicit FakeClock(QDateTime start = QDateTime(QDate(2024, 3, 1), QTime(9, 0), Qt::UTC))
        : m_now(std::move(start))
    { }

    QDateTime now() const override { return m_now; }
    void advanceMs(qint64 ms) { m_now = m_now.addMSecs(ms); }
    void set(const QDateTime &moment) { m_now = moment; }

private:
    QDateTime m_now;
};

} // namespace quindo::fakes
