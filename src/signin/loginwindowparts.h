#pragma once

#include "core/settings/presence.h"

#include <QIcon>
#include <QString>

// The pictures and words that both the building of the login window and its
// behaviour show.
namespace quindo::signin::loginparts {

QIcon presenceIcon(core::PresenceState state, int size);
// The mode icons: a small window for the simple mode, one with a side bar
// for the workbench mode.
QIcon modePicture(int mode, int size);
// The chooser's word for a presence: "在线", "离开", "隐身".
QString chooserWord(core::PresenceState state);
QString modeName(int mode);

} // namespace quindo::signin::loginparts
