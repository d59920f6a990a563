#pragma once

#include <QString>

namespace zorv::platform {

// The folder that holds the program's data folder: $LOCALAPPDATA when set and
// not empty, else $XDG_DATA_HOME when it is an absolute path, else
// ~/.local/share. Not created here.
QString user_data_root();

// $XDG_CONFIG_HOME when it is an absolute path, else ~/.config. Not created here.
QString user_config_root();

}  // namespace zorv::platform
