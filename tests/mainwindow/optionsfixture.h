#pragma once

// The option menus' settings file, program store and fakes in a temporary
// folder of their own, for the tests of the parts that read the menus.

#include "core/settings/peizhi.h"
#include "core/settings/programstore.h"
#include "fakes/fakeautostart.h"
#include "fakes/fakehtmlview.h"

#include <QSettings>
#include <QTemporaryDir>

#include <memory>

namespace quindo::tests {

struct OptionsFixture
{
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<core::PeizhiFile> file;
    std::unique_ptr<core::ProgramStore> store;
    std::unique_ptr<fakes::FakeHtmlView> view;
    std::unique_ptr<fakes::FakeAutostart> autostart;

    // Fresh files with the default settings, and fresh fakes; false when
    // the folder or the settings file cannot be made.
    bool reset()
    {
        dir = std::make_unique<QTemporaryDir>();
        if (!dir->isValid())
            return false;
        file = std::make_unique<core::PeizhiFile>(dir->path());
        if (!file->writeDefaultsIfMissing().ok())
            return false;
        store = std::make_unique<core::ProgramStore>(dir->filePath(QStringLiteral("registry.ini")), QSettings::IniFormat);
        view = std::make_unique<fakes::FakeHtmlView>();
        autostart = std::make_unique<fakes::FakeAutostart>();
        return true;
    }
};

} // namespace quindo::tests
