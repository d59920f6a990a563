#pragma once

// One version of a prompt in the editor: its name, a button for the version
// menu, a chevron that folds it, its text, a bar of its images floating in
// the blank band under the text, and the time of its last change. The block
// owns no data: it shows what it was given and reports each user action with
// the version's id; the page writes the library and hands new values back.

#include "core/prompt_library/prompt_records.h"

#include <QFrame>
#include <QString>
#include <QStringList>
#include <functional>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMimeData;
class QPushButton;

namespace zorv {

class CollapseArrowButton;
class PromptTextEdit;

// The platform's dialog for opening several existing files (title, start
// folder, filter); tests put a scripted one in its place.
using ImageFilePicker
    = std::function<QStringList(QWidget* parent, const QString& title, const QString& folder, const QString& filter)>;
ImageFilePicker default_image_file_picker();

class VersionBlock final : public QFrame
{
    Q_OBJECT

public:
    static constexpr int IMAGE_BAR_BAND = 27;

    struct Options
    {
        QString lang = QStringLiteral("zh");
        bool collapsed = false;
        int editor_font_size = 14;
        int editor_line_spacing = 140;
        ImageFilePicker file_picker;  // empty: the platform's dialog
    };

    VersionBlock(const PromptVersion& version, const Options& options, QWidget* parent = nullptr);

    const QString version_id;

    void set_active(bool active);
    bool is_active() const { return active_; }
    void toggle_collapsed();
    void set_collapsed(bool collapsed, bool animated = false, bool emit_change = false);
    bool is_collapsed() const { return collapsed_; }
    void set_text_style(int font_size, int line_spacing);
    void set_search_query(const QString& query);
    void set_updated_at(qint64 timestamp_ms);
    qint64 updated_at() const { return updated_at_; }
    void set_image_paths(const QStringList& paths);
    const QStringList& image_paths() const { return image_paths_; }
    bool is_hovered() const { return hovered_; }

    // Whether the user changed the name or the text since the block was
    // built or the page last took them (the page clears the marks it saved).
    bool label_dirty() const;
    bool text_dirty() const;
    void mark_label_saved();
    void mark_text_saved();

    int _image_bar_height() const;
    void _rebuild_image_bar();
    void _open_image_picker();
    // The local image files of a drag that the version can still take, in
    // the drag's order, cut to its free places.
    QStringList _event_image_paths(const QMimeData* data) const;
    void _position_image_bar();
    void _sync_text_height();

    QLineEdit* name_edit = nullptr;
    QPushButton* more_button = nullptr;
    CollapseArrowButton* collapse_button = nullptr;
    PromptTextEdit* text_edit = nullptr;
    QFrame* image_bar = nullptr;
    QHBoxLayout* image_bar_layout = nullptr;
    QPushButton* image_add_button = nullptr;
    QLabel* updated_label = nullptr;

signals:
    void activated(const QString& version_id);
    void label_changed(const QString& version_id, const QString& label);
    void text_changed(const QString& version_id, const QString& text);
    void menu_requested(const QString& version_id, QPushButton* button);
    void collapsed_changed(const QString& version_id, bool collapsed);
    void copy_requested(const QString& text);
    void images_added(const QString& version_id, const QStringList& paths);
    void image_deleted(const QString& version_id, int index);
    void image_preview_requested(const QString& path, QWidget* anchor);
    void image_preview_left();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void on_document_changed();
    void position_updated_label();
    void set_hovered(bool hovered);
    void repolish();

    QString lang_;
    ImageFilePicker file_picker_;
    bool syncing_ = false;
    bool name_return_pressed_ = false;
    bool collapsed_ = false;
    bool active_ = false;
    bool hovered_ = false;
    qint64 updated_at_ = 0;
    QStringList image_paths_;
};

}  // namespace zorv
