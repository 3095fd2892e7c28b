#pragma once

#include "core/result.h"

#include <QImage>
#include <QString>
#include <QStringList>

namespace quindo::capture {

// Writes the picture to be sent as a new JPEG file (quality 80) in
// `folder`, so two captures never share a file and a failed write never
// leaves an older picture to be sent. Answers the file's path.
[[nodiscard]] core::Result<QString> writeCaptureFile(const QImage &picture, const QString &folder);

// ModSavePic's SavePic: the picture in the format its path's extension
// names (png, jpg, jpeg, bmp, tiff, tif; case does not matter); an error
// code is the image writer's error number.
[[nodiscard]] core::Result<void> savePicture(const QImage &picture, const QString &path);

// The save dialog's filters, JPEG (index 1) chosen at start.
QStringList saveFilters();

} // namespace quindo::capture
