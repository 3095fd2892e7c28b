#pragma once

#include <functional>

namespace quindo::core {

// Lets an operation that must answer synchronously (a call of the page)
// wait for asynchronous work, such as a network reply, while the program's
// events go on: timers fire and windows repaint during the wait.
class Waiter
{
public:
    virtual ~Waiter() = default;

    // Runs events until `done` answers true or `timeoutMs` milliseconds
    // have passed; answers whether `done` became true.
    virtual bool waitUntil(const std::function<bool()> &done, int timeoutMs) = 0;
};

// The waiter of the real program: a local event loop that checks `done`
// whenever it has handled its events and would wait for more, so a wait
// ends with the event that ended the work, not at a later poll.
class EventLoopWaiter final : public Waiter
{
public:
    bool waitUntil(const std::function<bool()> &done, int timeoutMs) override;
};

} // namespace quindo::core
