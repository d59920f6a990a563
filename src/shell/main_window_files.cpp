// The main window's word on its data files: a file that could not be read at
// start (told once, after the first frame, with where it was kept), and a
// state file that cannot be written (told once per run of failures).

#include "core/data_folder.h"
#include "shell/main_window.h"

#include <QTimer>
#include <utility>

namespace zorv {

void MainWindow::_note_damaged_file(const QString& name, const QString& copy_path)
{
    damaged_files_.append(DamagedFile {name, copy_path});
    // Before start() the window is not up yet: start() tells it.
    if (_started)
        _announce_damaged_files();
}

void MainWindow::_note_damaged_file(const QString& name, CorruptFileGuard& guard)
{
    guard.set_aside_now();
    _note_damaged_file(name, guard.copy_path());
}

void MainWindow::_announce_damaged_files()
{
    if (damaged_notice_due_)
        return;
    damaged_notice_due_ = true;
    // A turn of the event loop later: the window has painted its first frame.
    QTimer::singleShot(0, this, [this] {
        damaged_notice_due_ = false;
        const QList<DamagedFile> files = std::exchange(damaged_files_, {});
        if (files.isEmpty())
            return;
        QString folder;
        try {
            folder = app_data_dir();
        } catch (const std::exception&) {
            folder.clear();
        }
        _show_message(damaged_files_title(language_code), damaged_files_message(language_code, files, folder));
    });
}

void MainWindow::_on_state_written(bool ok, const QString& error)
{
    if (ok) {
        state_failure_shown_ = false;
        return;
    }
    // The state stays in memory; the next change writes it whole again.
    written_state_bytes_.clear();
    if (state_failure_shown_)
        return;
    state_failure_shown_ = true;
    QString path;
    try {
        path = state_path();
    } catch (const std::exception&) {
        path = QString::fromLatin1(UI_STATE_FILENAME);
    }
    _show_message(state_write_failed_title(language_code), state_write_failed_message(language_code, path, error));
}

}  // namespace zorv
