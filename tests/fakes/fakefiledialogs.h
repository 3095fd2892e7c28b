/*
 * Test double for the file dialogs that never opens a window. Each call counts one more question
 * in `asked`, records the title and filters, and answers with `nextFileName`, which stays unset
 * unless the test sets it. Only the save dialog records the selected filter index and default
 * suffix.
 */
#pragma once

#include "platform/filedialogs.h"

namespace quindo::fakes {

// File dialogs that answer what the test set and record what they were asked.
class FakeFileDialogs final : public platform::FileDialogs
{
public:
    std::optional<QString> nextFileName;
    QStringList lastFilters;
    // Stays -1 until a save dialog is asked; open calls leave it and `lastSuffix` as they were.
    int lastSelected = -1;
    QString lastTitle;
    QString lastSuffix;
    int asked = 0;

    std::optional<QString> saveFileName(QWidget *, const QString &title, const QString &, const QStringList &filters,
        int selected, const QString &defaultSuffix) override
    {
        ++asked;
        lastTitle = title;
        lastFilters = filters;
        lastSelected = selected;
        lastSuffix = defaultSuffix;
        return nextFileName;
    }

    std::optional<QString> openFileName(
        QWidget *, const QString &title, const QString &, const QStringList &filters) override
    {
        ++asked;
        lastTitle = title;
        lastFilters = filters;
        return nextFileName;
    }
};

} // namespace quindo::fakes
