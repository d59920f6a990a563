/*
 * Opens Qt's own file dialog for choosing existing files, with a proxy model between its file
 * system model and its views that rewrites the date column.
 */
#include "file_dialogs.h"

#include <QFileSystemModel>
#include <QLocale>

namespace zorv {

namespace {

constexpr int DATE_COLUMN = 3;  // QFileSystemModel's "Date Modified"

}  // namespace

QVariant LocalizedFileDates::data(const QModelIndex& index, int role) const
{
    // Other roles and columns, and dates that are not valid, fall through to the source model's
    // own answer.
    if (role == Qt::DisplayRole && index.column() == DATE_COLUMN) {
        if (const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel())) {
            // The index belongs to the proxy, so it is mapped back before the file model sees it.
            const QDateTime modified = files->lastModified(mapToSource(index));
            if (modified.isValid())
                return QLocale().toString(modified, QLocale::ShortFormat);
        }
    }
    return QIdentityProxyModel::data(index, role);
}

std::unique_ptr<QFileDialog> make_open_files_dialog(
    QWidget* parent, const QString& title, const QString& folder, const QString& filter)
{
    auto dialog = std::make_unique<QFileDialog>(parent, title, folder, filter);
    // Set before the rest, since a native dialog would not use the proxy model.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // The dialog is the proxy's parent and deletes it.
    dialog->setProxyModel(new LocalizedFileDates(dialog.get()));
    return dialog;
}

QStringList open_file_names(QWidget* parent, const QString& title, const QString& folder, const QString& filter)
{
    const std::unique_ptr<QFileDialog> dialog = make_open_files_dialog(parent, title, folder, filter);
    if (dialog->exec() != QDialog::Accepted)
        return {};
    return dialog->selectedFiles();
}

}  // namespace zorv
