#pragma once

// The small pictures of a version's images and the floating full-size
// preview shown while the pointer rests on one of them.

#include <QLabel>
#include <QPointer>
#include <QString>

namespace zorv {

// One image of a version: a 17 px square of the image (an empty frame when
// the entry does not load as an image), with a menu that deletes it and the
// preview while the pointer is on it.
class PromptVersionImageThumb final : public QLabel
{
    Q_OBJECT

public:
    static constexpr int SIZE = 17;

    PromptVersionImageThumb(int index, const QString& path, QWidget* parent = nullptr);

    const int index;
    const QString path;

signals:
    void delete_requested(int index);
    void preview_requested(const QString& path, QWidget* anchor);
    void preview_left();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void show_picture();
};

// A frameless window on top of the others that shows one image at up to
// 600 px a side beside the thumbnail it belongs to. It never takes the
// focus and lets the pointer through to what lies beneath.
class PromptFullImagePreview final : public QLabel
{
    Q_OBJECT

public:
    PromptFullImagePreview();

    // Shows the image of `path` 10 px right of the anchor, within the
    // screen's available area less 12 px. An entry that does not load shows
    // nothing. The picture is decoded off the GUI thread; the window shows
    // once it is there (at once when it was decoded before).
    void show_image(const QString& path, QWidget* anchor);
    // The path of the image shown or on its way (empty when hidden).
    const QString& current_path() const { return path_; }
    void hide_preview();

    // The largest size a picture may take on a screen whose available area
    // (already less its margin) is `area`; an invalid area gives 600 x 600.
    static QSize limit_for_area(const QRect& area);

private:
    void place_and_show();

    QString path_;
    QPointer<QWidget> anchor_;
};

}  // namespace zorv
