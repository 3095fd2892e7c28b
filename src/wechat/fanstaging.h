#pragma once

#include "core/result.h"
#include "wechat/wxuse.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>
#include <optional>

namespace quindo::core {
class LocalDb;
class StoreWorker;
} // namespace quindo::core

namespace quindo::wechat {

// The profiles of a synchronisation's new followers, read from the
// answers of their batches and written as they arrive into a table of the
// store worker's own connection: the reading and writing overlap the
// fetching, keep off the client's thread and take no lock of the store.
// At the end, finish() runs the synchronisation's one transaction on that
// connection, where the staged rows move into WxMyFenSi with one statement
// (moveIn()). Nothing staged outlives the worker's connection. A store
// that is no file (":memory:") is staged in place, on the calling thread,
// and nothing staged outlives the object.
class FanStaging
{
public:
    // How the answer to a batch read: its profiles staged (`readable`
    // and no code), refused with the platform's error code, or no list of
    // profiles at all (not `readable`).
    struct Read
    {
        qint64 tag;
        bool readable = false;
        QString code;
    };

    // `worker` must outlive this object.
    explicit FanStaging(core::StoreWorker &worker);
    // Drops what is still waiting to be read or staged.
    ~FanStaging();
    FanStaging(const FanStaging &) = delete;
    FanStaging &operator=(const FanStaging &) = delete;

    // Gives `openids`, about to be asked for, their places: the fans are
    // added in the order of their places. Answers the first one's place;
    // the others follow it.
    qsizetype place(const QStringList &openids);
    // Reads in the background the platform's answer `text` to the batch
    // `tag`, which asked for the profiles of `asked` (placed from `first`
    // on), and stages those profiles (no other openid's); of several
    // profiles of one openid the first is kept.
    void read(qint64 tag, qsizetype first, QStringList asked, QString text);
    // The reads that have ended by now, in the order they were asked for.
    QList<Read> takeReads();
    // How many reads were asked for and not yet taken.
    qsizetype unread() const { return m_unread; }
    // Waits (through the waiter, the client's windows going on meanwhile)
    // until a read has ended; at once when none is unread.
    void waitForRead();
    // Waits in the same way until everything asked for is read and
    // staged, then runs `work` on the staging connection and answers what
    // it answered; a failure of the staging comes back instead, and `work`
    // does not run.
    [[nodiscard]] core::Result<void> finish(const std::function<core::Result<void>(core::LocalDb &)> &work);

    // Within finish()'s work and its transaction, on its connection `db`:
    // adds to WxMyFenSi the staged profiles of `fresh`, in that order, as
    // fans of the owner `userId`, account `account` and owner number
    // `ownerNumber`. `fresh` must hold no openid the account has a row of,
    // nor one twice. An openid without a staged profile is left out.
    [[nodiscard]] core::Result<void> moveIn(core::LocalDb &db, const QString &userId, const QString &account,
        const QString &ownerNumber, const QStringList &fresh);

private:
    // Reads and stages on `db`, the staging connection.
    Read readAndStage(core::LocalDb &db, qint64 tag, qsizetype first, const QStringList &asked, const QString &text);
    // Stages `rows` (place, openid, then CWxUse::storedProfileValues()).
    void stage(core::LocalDb &db, const QList<QVariantList> &rows);

    core::StoreWorker &m_worker;
    // Touched by the worker's jobs only, or by the caller's thread while it
    // waits in finish().
    std::optional<core::Error> m_failure;
    bool m_prepared = false;

    qsizetype m_unread = 0;
    // The placed openids, in the order of their places.
    QStringList m_placed;

    std::mutex m_mutex;
    QList<Read> m_reads;
};

} // namespace quindo::wechat
