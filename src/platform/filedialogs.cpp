#include "filedialogs.h"

#include <QFileDialog>

namespace quindo::platform {

namespace {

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
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        return dialog.selectedFiles().first();
    }

    std::optional<QString> openFileName(
        QWidget *parent, const QString &title, const QString &folder, const QStringList &filters) override
    {
        const QString name = QFileDialog::getOpenFileName(parent, title, folder, filters.join(QStringLiteral(";;")));
        if (name.isEmpty())
            return std::nullopt;
        return name;
    }
};

} // namespace

std::unique_ptr<FileDialogs> createFileDialogs()
{
    return std::make_unique<QtFileDialogs>();
}

} // namespace quindo::platform
