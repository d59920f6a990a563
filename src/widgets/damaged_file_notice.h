#pragma once

// The texts that tell the user about a data file that could not be read at
// start (it was set aside and defaults are in use) and about a settings
// file that cannot be written, in the seven interface languages.

#include <QList>
#include <QString>

namespace zorv {

struct DamagedFile
{
    QString name;  // the file's name in the data folder, e.g. "prompts.json"
    QString copy_path;  // where the damaged file was kept; empty: it could not be copied and stays as it is
};

QString damaged_files_title(const QString& lang);
// One line per file (which file, where it was kept), then that defaults are
// in use and where the data folder is.
QString damaged_files_message(const QString& lang, const QList<DamagedFile>& files, const QString& data_dir);

QString state_write_failed_title(const QString& lang);
// `file`: the file's path; `error`: the readable reason.
QString state_write_failed_message(const QString& lang, const QString& file, const QString& error);

}  // namespace zorv
