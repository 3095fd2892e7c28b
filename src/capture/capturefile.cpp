/*
 * Writes capture pictures to disk. writeCaptureFile puts each picture to be sent in a new,
 * uniquely named JPEG in a folder, and savePicture writes a picture to a path the agent chose,
 * picking the format from the path's extension. Both refuse a null picture.
 */
#include "capturefile.h"

#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <QTemporaryFile>

namespace quindo::capture {

using namespace Qt::StringLiterals;

core::Result<QString> writeCaptureFile(const QImage &picture, const QString &folder)
{
    if (picture.isNull())
        return core::Error{ u"empty"_s, u"没有选择截图区域"_s };
    if (!QDir().mkpath(folder))
        return core::Error{ u"folder"_s, u"无法创建文件夹 "_s + QDir::toNativeSeparators(folder) };
    // QTemporaryFile replaces the XXXXXX with a unique part, so two captures get different names.
    QTemporaryFile file(QDir(folder).filePath(u"capture-XXXXXX.jpg"_s));
    // The file must outlive this object, since its path is handed back for sending.
    file.setAutoRemove(false);
    if (!file.open())
        return core::Error{ u"write"_s, file.errorString() };
    QImageWriter writer(&file, "jpg");
    writer.setQuality(80);
    if (!writer.write(picture)) {
        const QString problem = writer.errorString();
        // A failed write leaves no partial file behind.
        file.remove();
        return core::Error{ u"write"_s, problem };
    }
    file.close();
    return file.fileName();
}

core::Result<void> savePicture(const QImage &picture, const QString &path)
{
    // The error numbers are those of the image writer.
    const auto failed = [](QImageWriter::ImageWriterError number, const QString &message) {
        return core::Error{ QString::number(int(number)), message };
    };
    if (picture.isNull())
        return failed(QImageWriter::InvalidImageError, u"没有选择截图区域"_s);
    // Lowercased, so "a.PNG" and "a.png" pick the same format.
    const QString extension = QFileInfo(path).suffix().toLower();
    QByteArray format;
    if (extension == u"jpg" || extension == u"jpeg")
        format = "jpg";
    else if (extension == u"png" || extension == u"bmp")
        format = extension.toLatin1();
    else if (extension == u"tiff" || extension == u"tif")
        format = "tiff";
    // No GIF: the system has no GIF writer, and a capture in 256 colours
    // would lose the detail the agent wants to show.
    if (format.isEmpty() || !QImageWriter::supportedImageFormats().contains(format))
        return failed(QImageWriter::UnsupportedFormatError, u"不支持的图片格式: "_s + extension);
    QImageWriter writer(path, format);
    if (format == "jpg")
        writer.setQuality(80);
    // The picture is converted to RGB32, which has no alpha channel, before it is written in any
    // format.
    if (!writer.write(picture.convertToFormat(QImage::Format_RGB32)))
        return failed(writer.error(), writer.errorString());
    return {};
}

QStringList saveFilters()
{
    return { u"PNG文件(*.PNG *.png)"_s, u"JPEG文件(*.jpg *.jpeg)"_s, u"位图文件(*.bmp)"_s,
        u"TIFF文件(*.TIFF *.tiff *.tif)"_s, u"所有文件(*.*)"_s };
}

} // namespace quindo::capture
