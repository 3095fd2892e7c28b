#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QWidget;

namespace quindo::platform {

// The system's file dialogs. nullopt when the agent cancels.
class FileDialogs
{
public:
    virtual ~FileDialogs() = default;

    // `filters` like "PNG文件(*.PNG)"; `selected` is the index of the
    // filter chosen at start; `defaultSuffix` is added to a name without one.
    virtual std::optional<QString> saveFileName(QWidget *parent, const QString &title, const QString &folder,
        const QStringList &filters, int selected, const QString &defaultSuffix)
        = 0;
    virtual std::optional<QString> openFileName(
        QWidget *parent, const QString &title, const QString &folder, const QStringList &filters)
        = 0;
};

// Qt's dialogs (the desktop's own where the platform theme has them).
std::unique_ptr<FileDialogs> createFileDialogs();

} // namespace quindo::platform
