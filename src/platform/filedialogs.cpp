#include "filedialogs.h"

#include <QFileDialog>
#include <QScreen>

namespace quindo::platform {

namespace {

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
        QFileDialog dialog(parent, title, folder);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setNameFilters(filters);
        if (selected >= 0 && selected < filters.size())
            dialog.selectNameFilter(filters[selected]);
        dialog.setDefaultSuffix(defaultSuffix);
        centreOnOwner(dialog, parent);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        return dialog.selectedFiles().first();
    }

    std::optional<QString> openFileName(
        QWidget *parent, const QString &title, const QString &folder, const QStringList &filters) override
    {
        QFileDialog dialog(parent, title, folder);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setNameFilters(filters);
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
