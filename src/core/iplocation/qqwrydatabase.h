#pragma once

#include "core/iplocation/qqwryreader.h"
#include "core/result.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QMutex>
#include <QString>

#include <chrono>
#include <memory>

namespace quindo::core {

// The IP database file ("qdp.dat" beside the executable). It is read when
// first needed and kept for the whole run, then read again when its size or
// modification time changes, so an updated file is picked up without a
// restart. One per process, held by the composition root and lent to each
// CIP.
//
// The file is read, not mapped: a mapped file cut short by an update in
// place would crash the reader, and an open mapping keeps the file from
// being replaced on Windows. The reader keeps what it took from the bytes,
// not the bytes.
class QQWryDatabase
{
public:
    // The marker of the database file the setup step places: entries
    // without a known location carry it, with blanks around, as their
    // network text.
    static QByteArray defaultUnknownMarker() { return QByteArrayLiteral("CZ88.NET"); }
    // "qdp.dat" in the folder of the running executable.
    static QString defaultPath();

    // `recheckAfter`: how long a read file is trusted before a request
    // looks at it again; zero looks every time. Looking costs two file-system
    // calls, many times a lookup itself.
    explicit QQWryDatabase(QString path, std::chrono::milliseconds recheckAfter = std::chrono::seconds(1),
        QByteArray unknownMarker = defaultUnknownMarker());

    QString path() const { return m_path; }

    // The file as it is now; safe to call from any thread. Fails when it is
    // missing, unreadable or too large to be an IP database; the next call
    // tries again.
    [[nodiscard]] Result<std::shared_ptr<const QQWryReader>> reader();

private:
    const QString m_path;
    const std::chrono::milliseconds m_recheckAfter;
    const QByteArray m_unknownMarker;
    QMutex m_mutex;
    std::shared_ptr<const QQWryReader> m_reader;
    // What the file looked like when m_reader was read.
    qint64 m_size = -1;
    QDateTime m_modified;
    QElapsedTimer m_sinceCheck;
};

} // namespace quindo::core
