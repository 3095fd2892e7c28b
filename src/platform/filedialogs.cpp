#include "filedialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QScreen>
#include <QTreeView>

namespace quindo::platform {

namespace {

// Qt's own dialog writes sizes and dates in the system's locale, whatever
// the client speaks: on a desktop set to English a Chinese dialog would
// list "500 bytes" and "Dec 13". This shows them in the client's locale
// (the default one), sizes in the units Chinese desktops use ("字节",
// "KB", "MB"). The desktop's own dialog speaks the desktop's language
// and does not use it.
class ClientLocaleSizes final : public QIdentityProxyModel
{
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    // The columns of Qt's file system model.
    static constexpr int SizeColumn = 1;
    static constexpr int DateColumn = 3;

    QVariant data(const QModelIndex &index, int role) const override
    {
        const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel());
        if (!files || role != Qt::DisplayRole || (index.column() != SizeColumn && index.column() != DateColumn))
            return QIdentityProxyModel::data(index, role);
        const QModelIndex source = mapToSource(index);
        const QLocale client;
        if (index.column() == DateColumn) {
            const QDateTime modified = files->lastModified(source);
            return modified.isValid() ? client.toString(modified, QLocale::ShortFormat) : QString();
        }
        if (files->isDir(source))
            return QIdentityProxyModel::data(index, role);
        return client.formattedDataSize(files->size(source), 2, QLocale::DataSizeTraditionalFormat);
    }
};

// A folder that does not exist (a desktop without "Documents") would be
// taken for a name in its parent: the agent would find "Documents" in the
// name box, and a save would write "Documents.png". The dialog opens at the
// nearest folder up the path that exists instead, or at home.
QString existingFolder(const QString &folder)
{
    if (folder.isEmpty())
        return folder;
    QString path = QFileInfo(folder).absoluteFilePath();
    while (!QFileInfo(path).isDir()) {
        const QString parent = QFileInfo(path).path();
        if (parent == path)
            return QDir::homePath();
        path = parent;
    }
    return path;
}

void speakClientLanguage(QFileDialog &dialog)
{
    dialog.setProxyModel(new ClientLocaleSizes(&dialog));
    // The date column was sized for the system's dates: it takes the width
    // of the client's longest one.
    if (auto *list = dialog.findChild<QTreeView *>()) {
        const QString longest = QLocale().toString(QDateTime(QDate(2026, 12, 31), QTime(23, 59)), QLocale::ShortFormat);
        const int wanted = list->fontMetrics().horizontalAdvance(longest) + list->fontMetrics().averageCharWidth() * 3;
        QHeaderView *header = list->header();
        if (header->sectionSize(ClientLocaleSizes::DateColumn) < wanted)
            header->resizeSection(ClientLocaleSizes::DateColumn, wanted);
    }
}

// Centred on the window it belongs to, whatever the window manager would
// choose; on the screen's centre without one.
void centreOnOwner(QFileDialog &dialog, QWidget *parent)
{
    QRect place(QPoint(), dialog.sizeHint().expandedTo(QSize(640, 420)));
    const QWidget *owner = parent ? parent->window() : nullptr;
    const QScreen *screen = owner ? owner->screen() : dialog.screen();
    place.moveCenter(owner ? owner->frameGeometry().center() : screen->availableGeometry().center());
    if (screen) {
        const QRect room = screen->availableGeometry();
        place.setSize(place.size().boundedTo(room.size()));
        place.moveLeft(qBound(room.left(), place.left(), room.left() + room.width() - place.width()));
        place.moveTop(qBound(room.top(), place.top(), room.top() + room.height() - place.height()));
    }
    dialog.setGeometry(place);
}

class QtFileDialogs final : public FileDialogs
{
public:
    std::optional<QString> saveFileName(QWidget *parent, const QString &title, const QString &folder,
        const QStringList &filters, int selected, const QString &defaultSuffix) override
    {
        QFileDialog dialog(parent, title, existingFolder(folder));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setNameFilters(filters);
        if (selected >= 0 && selected < filters.size())
            dialog.selectNameFilter(filters[selected]);
        dialog.setDefaultSuffix(defaultSuffix);
        speakClientLanguage(dialog);
        centreOnOwner(dialog, parent);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        return dialog.selectedFiles().first();
    }

    std::optional<QString> openFileName(
        QWidget *parent, const QString &title, const QString &folder, const QStringList &filters) override
    {
        QFileDialog dialog(parent, title, existingFolder(folder));
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setNameFilters(filters);
        speakClientLanguage(dialog);
        centreOnOwner(dialog, parent);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        return dialog.selectedFiles().first();
    }
};

} // namespace

std::unique_ptr<FileDialogs> createFileDialogs()
{
    return std::make_unique<QtFileDialogs>();
}

} // namespace quindo::platform
