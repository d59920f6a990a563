#pragma once

// The program's file dialogs: Qt's own dialog, which takes the window's dark
// look (a desktop's native one would not), with its dates written in the
// interface language like every other date the program shows.

#include <QFileDialog>
#include <QIdentityProxyModel>
#include <QStringList>
#include <memory>

namespace zorv {

// Writes the "Date Modified" column of a file dialog's file system model in
// the default locale (the interface language's); Qt's model writes it in
// the system's locale.
class LocalizedFileDates final : public QIdentityProxyModel
{
    Q_OBJECT
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
};

// A dialog that picks one or more existing files.
std::unique_ptr<QFileDialog> make_open_files_dialog(
    QWidget* parent, const QString& title, const QString& folder, const QString& filter);
// Shows that dialog; the chosen files, or none when it was cancelled.
QStringList open_file_names(QWidget* parent, const QString& title, const QString& folder, const QString& filter);

}  // namespace zorv
