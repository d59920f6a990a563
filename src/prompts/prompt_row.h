#pragma once

// One prompt in the page's prompt list: its title and a preview line, both
// with the search terms marked, an optional square thumbnail of its first
// image and a small favourite star in the bottom right corner. A
// double-click renames the prompt in place. The row only reports: the
// favourite and the new title go to the page's callbacks, which write the
// library and rebuild or update the rows.

#include "core/prompt_library/prompt_records.h"

#include <QPixmap>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <utility>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class QLabel;
class QLineEdit;
class QToolButton;

namespace zorv {

class HighlightedLine;

class PromptRow final : public QWidget
{
    Q_OBJECT

public:
    using FavoriteCallback = std::function<void(const PromptItem&)>;
    using TitleEditCallback = std::function<void(const PromptItem&, const QString&)>;

    static constexpr int THUMB_SIZE = 54;
    static constexpr int STAR_SIZE = 20;
    static constexpr int STAR_ICON_SIZE = 13;

    struct Options
    {
        QString title;  // the title line (plain)
        QString meta;  // the preview line (plain)
        QString query;  // the search whose terms both lines mark
        QPixmap pixmap;  // null: no thumbnail
        // With no pixmap: an image whose thumbnail joins the row once it is
        // decoded (off the GUI thread).
        QString thumbnail_path;
        bool favorite = false;
        QString lang = QStringLiteral("zh");
        int preview_font_size = 13;
        FavoriteCallback favorite_callback;
        TitleEditCallback title_edit_callback;
    };

    PromptRow(const PromptItem& prompt, const Options& options, QWidget* parent = nullptr);

    // The row shows another prompt (the list reuses its rows as it scrolls
    // and filters); as if it were built anew with these options.
    void reset(const PromptItem& prompt, const Options& options);

    const PromptItem& prompt() const { return prompt_; }
    void set_favorite(bool favorite, const QString& lang);
    // Title size max(11, size) px, preview line max(10, title - 2) px.
    void set_preview_font_size(int size);
    // Adds the thumbnail once its image is at hand (a null pixmap changes nothing).
    void set_thumbnail(const QPixmap& pixmap);
    void remove_thumbnail();
    bool is_editing_title() const { return editing_title_; }

    HighlightedLine* title_label = nullptr;
    QLineEdit* title_editor = nullptr;  // made at the first rename
    HighlightedLine* meta_label = nullptr;
    QLabel* thumbnail = nullptr;  // null without a thumbnail
    QToolButton* favorite_button = nullptr;

    void _position_favorite_button();
    void _start_title_edit();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void set_hovered(bool hovered);
    void finish_title_edit();
    void ensure_title_editor();
    void request_thumbnail();

    PromptItem prompt_;
    FavoriteCallback favorite_callback_;
    TitleEditCallback title_edit_callback_;
    QHBoxLayout* layout_ = nullptr;
    QVBoxLayout* text_column_ = nullptr;
    QString thumbnail_path_;  // the image whose thumbnail is awaited
    QString thumbnail_shows_;  // the image the thumbnail is of (or is awaited for)
    std::optional<std::pair<bool, QString>> star_shown_;  // the favourite state and language the star shows
    int preview_font_size_ = 13;
    bool editing_title_ = false;
    bool return_pressed_ = false;
    bool hovered_ = false;
};

}  // namespace zorv
