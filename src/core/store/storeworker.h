#pragma once

#include "core/result.h"

#include <QObject>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QThread;

namespace quindo::core {

class LocalDb;
class Waiter;

// A worker thread with a connection of its own to the store of `db`, for
// long store work that would otherwise hold up the client's thread: the
// client's windows go on answering while a page call waits for it. Jobs
// run one after another, in the order they were posted, on that
// connection; they must touch nothing but it and the data they own.
//
// Work on the worker's connection in a transaction of its own leaves the
// rows as they were on a failure or a kill; the page's other calls
// meanwhile read the store as it was before (a write of theirs waits for
// the worker's commit as for any other writer).
//
// A store that is no file (":memory:") cannot have a second connection:
// its jobs run in place, on `db` itself, when they are posted.
class StoreWorker
{
public:
    using Job = std::function<void(LocalDb &)>;
    using Work = std::function<Result<void>(LocalDb &)>;

    // `db` and `waiter` must outlive this object.
    StoreWorker(LocalDb &db, Waiter &waiter);
    // Drops the jobs still waiting and ends the worker once the running
    // one has ended.
    ~StoreWorker();
    StoreWorker(const StoreWorker &) = delete;
    StoreWorker &operator=(const StoreWorker &) = delete;

    // Whether jobs run on the worker (not in place).
    bool hasThread() const { return bool(m_thread); }

    // Runs `job` after the jobs posted before it; in place, at once. The
    // worker's connection may have failed to open (see opened()).
    void post(Job job);
    // Runs `work` as a job and waits for it (through the waiter, never
    // giving up: the worker holds what it writes until it ends); answers
    // what `work` answered, or why the worker's connection did not open.
    [[nodiscard]] Result<void> run(const Work &work);
    // Whether the worker's connection opened; settled before the first job
    // runs, so a job may ask.
    Result<void> opened() const;
    // Drops the jobs still waiting and waits until the running one has
    // ended: for an owner of jobs that is going away.
    void cancel();

    // For a job that leaves something for the waiting thread: wakes its
    // wait, which then checks again whether it is over.
    void wake();
    // Waits through the waiter until `done` answers true, however long.
    void waitUntil(const std::function<bool()> &done);

private:
    void runJobs(const QString &path);

    LocalDb &m_db;
    Waiter &m_waiter;
    std::optional<Error> m_openFailure;

    std::mutex m_mutex;
    std::condition_variable m_jobPosted;
    std::condition_variable m_jobEnded;
    std::deque<Job> m_jobs;
    bool m_running = false;
    bool m_stopping = false;
    // Lives on the calling thread: a queued call to it wakes the wait.
    QObject m_wake;
    std::unique_ptr<QThread> m_thread;
};

} // namespace quindo::core
