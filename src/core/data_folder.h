#pragma once

// The per-user data folder that every store builds its file paths on.

#include <QString>
#include <stdexcept>

namespace zorv {

// The data folder could not be made (no rights, a file in its place).
class DataFolderError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// <user data root>/ZORV: $LOCALAPPDATA/ZORV when LOCALAPPDATA is set and not
// empty, else $XDG_DATA_HOME/ZORV (default ~/.local/share/ZORV). Worked out
// anew on every call and created with its parents; a folder that exists, or
// that another thread makes at the same moment, is no error. Safe to call
// from any thread. Throws DataFolderError when the folder cannot be made.
QString app_data_dir();

}  // namespace zorv
