#pragma once

#include <QString>

namespace zorv::platform {

// The folder that holds the program's data folder: $LOCALAPPDATA when set and
// not empty, else $XDG_DATA_HOME (default ~/.local/share). Not created here.
QString user_data_root();

// $XDG_CONFIG_HOME, default ~/.config.
QString user_config_root();

}  // namespace zorv::platform
