/*
 * Runs store jobs on one background thread that opens its own LocalDb on the same file. When the
 * path is not a plain file, jobs run in place on the caller's connection. Jobs wait in a deque
 * under a mutex, and the worker takes them one at a time. It flags each one as running and signals
 * when it ends; cancel and the destructor rely on that signal. run posts a job and waits through
 * the waiter until the job has stored its outcome.
 */
#include "core/store/storeworker.h"

#include "core/store/localdb.h"
#include "core/waiter.h"

#include <QThread>

#include <atomic>

namespace quindo::core {

using namespace Qt::StringLiterals;

namespace {

// Whether a worker thread can open a connection of its own to the store of
// `db`: not for a store that is no file (":memory:").
bool canConnect(const LocalDb &db)
{
    const QString &path = db.path();
    return !path.isEmpty() && !path.startsWith(u':') && !path.startsWith(u"file:");
}

} // namespace

StoreWorker::StoreWorker(LocalDb &db, Waiter &waiter)
    : m_db(db)
    , m_waiter(waiter)
{
    if (!canConnect(m_db))
        return;
    // The thread gets its own copy of the path, and runJobs opens its connection on that thread.
    m_thread.reset(QThread::create([this, path = m_db.path()] { runJobs(path); }));
    m_thread->start();
}

StoreWorker::~StoreWorker()
{
    if (!m_thread)
        return;
    {
        const std::lock_guard lock(m_mutex);
        // This is done under the lock, so the worker sees the stop on its next wake and queued
        // jobs never start.
        m_stopping = true;
        m_jobs.clear();
    }
    m_jobPosted.notify_one();
    // The wait returns only after the running job has ended and the loop has returned.
    m_thread->wait();
}

void StoreWorker::runJobs(const QString &path)
{
    LocalDb own(path);
    // The failure is recorded before the loop takes any job, so opened() called from within a job
    // already sees the final answer.
    if (auto opened = own.open(); !opened)
        m_openFailure = opened.error();
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_jobPosted.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
        if (m_stopping)
            return;
        Job job = std::move(m_jobs.front());
        m_jobs.pop_front();
        m_running = true;
        // The lock is released while the job runs, so other threads can post jobs or cancel
        // meanwhile.
        lock.unlock();
        job(own);
        // What the job held goes before the job counts as ended.
        job = nullptr;
        lock.lock();
        m_running = false;
        // Wakes cancel, which is waiting for m_running to turn false.
        m_jobEnded.notify_all();
    }
}

void StoreWorker::post(Job job)
{
    if (!m_thread) {
        job(m_db);
        return;
    }
    {
        const std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_jobPosted.notify_one();
}

Result<void> StoreWorker::run(const Work &work)
{
    if (!m_thread)
        return work(m_db);
    Result<void> outcome = Error{u"database"_s, u"The store's worker did not run"_s};
    std::atomic<bool> done = false;
    // The job uses run's locals by reference, and run does not return until the job has set done.
    post([&](LocalDb &db) {
        outcome = opened() ? work(db) : opened();
        done = true;
        wake();
    });
    waitUntil([&done] { return done.load(); });
    return outcome;
}

Result<void> StoreWorker::opened() const
{
    if (m_openFailure)
        return *m_openFailure;
    return {};
}

void StoreWorker::cancel()
{
    if (!m_thread)
        return;
    std::unique_lock lock(m_mutex);
    m_jobs.clear();
    m_jobEnded.wait(lock, [this] { return !m_running; });
}

void StoreWorker::wake()
{
    QMetaObject::invokeMethod(&m_wake, [] { }, Qt::QueuedConnection);
}

void StoreWorker::waitUntil(const std::function<bool()> &done)
{
    // Each wait through the waiter is bounded at 60 seconds. Its answer is ignored and done is
    // asked again, so the loop ends only when done answers true.
    while (!done())
        (void)m_waiter.waitUntil(done, 60000);
}

} // namespace quindo::core
