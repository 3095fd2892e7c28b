#include "core/iplocation/qqwrydatabase.h"

#include "core/logging.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace quindo::core {

using namespace Qt::StringLiterals;

namespace {

// Three-byte record offsets keep real files far below this; anything
// larger is not an IP database and is not worth the memory.
constexpr qint64 MaxFileSize = qint64(256) << 20;

} // namespace

QString QQWryDatabase::defaultPath()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(u"qdp.dat"_s);
}

QQWryDatabase::QQWryDatabase(QString path, std::chrono::milliseconds recheckAfter, QByteArray unknownMarker)
    : m_path(std::move(path))
    , m_recheckAfter(recheckAfter)
    , m_unknownMarker(std::move(unknownMarker))
{ }

Result<std::shared_ptr<const QQWryReader>> QQWryDatabase::reader()
{
    const QMutexLocker lock(&m_mutex);
    if (m_reader && m_recheckAfter.count() > 0 && m_sinceCheck.isValid()
        && m_sinceCheck.elapsed() < m_recheckAfter.count())
        return m_reader;
    m_sinceCheck.start();

    const QFileInfo info(m_path);
    if (!info.isFile()) {
        m_reader.reset();
        return Error{ u"missing"_s, u"The IP database %1 does not exist"_s.arg(m_path) };
    }
    const QDateTime modified = info.lastModified();
    if (m_reader && info.size() == m_size && modified == m_modified)
        return m_reader;

    m_reader.reset();
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return Error{ u"unreadable"_s, u"The IP database %1 cannot be read: %2"_s.arg(m_path, file.errorString()) };
    if (file.size() > MaxFileSize)
        return Error{ u"too-large"_s, u"The IP database %1 is too large"_s.arg(m_path) };
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return Error{ u"unreadable"_s, u"The IP database %1 cannot be read: %2"_s.arg(m_path, file.errorString()) };

    // Kept with the size and time seen before reading: a file changing
    // while it is read differs from them afterwards and is read again.
    m_reader = std::make_shared<const QQWryReader>(bytes, m_unknownMarker);
    m_size = info.size();
    m_modified = modified;
    qCDebug(lcCore) << "IP database read:" << m_reader->recordCount() << "ranges";
    return m_reader;
}

} // namespace quindo::core
