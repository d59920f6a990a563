/*
 * Shows a version's image as a small square and, while the pointer is on it, as a larger floating
 * window. The thumbnail only reports by signals what the pointer and the menu ask for; whoever
 * owns it drives the preview and the deletion. Both widgets follow one pattern with
 * PromptImageCache: look the picture up, and when it is not there yet, try again once ready names
 * their path.
 */
#include "prompts/prompt_image_widgets.h"

#include "prompts/prompt_image_cache.h"
#include "prompts/prompt_page_helpers.h"

#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>

namespace zorv {

using namespace Qt::StringLiterals;

namespace {

constexpr int SCREEN_MARGIN = 12;

QScreen* screen_for(QWidget* anchor)
{
    if (anchor) {
        const QPoint centre = anchor->mapToGlobal(anchor->rect().center());
        if (QScreen* screen = QGuiApplication::screenAt(centre)) {
            return screen;
        }
    }
    return QGuiApplication::primaryScreen();
}

}  // namespace

PromptVersionImageThumb::PromptVersionImageThumb(int index_, const QString& path_, QWidget* parent)
    : QLabel(parent)
    , index(index_)
    , path(path_)
{
    setObjectName(u"PromptVersionInlineThumb"_s);
    setFixedSize(SIZE, SIZE);
    setAlignment(Qt::AlignCenter);
    setMouseTracking(true);
    // The signal names a path, not a size, so it also comes when the preview's decode of this file
    // ends; the lookup then merely finds the square again or goes on waiting.
    connect(PromptImageCache::instance(), &PromptImageCache::ready, this, [this](const QString& ready_path) {
        if (ready_path == path) {
            show_picture();
        }
    });
    show_picture();
}

void PromptVersionImageThumb::show_picture()
{
    if (const auto pixmap
        = PromptImageCache::instance()->lookup(path, QSize(SIZE, SIZE), ImageFit::Square, devicePixelRatioF())) {
        setPixmap(*pixmap);
    }
}

void PromptVersionImageThumb::enterEvent(QEnterEvent* event)
{
    QLabel::enterEvent(event);
    emit preview_requested(path, this);
}

void PromptVersionImageThumb::leaveEvent(QEvent* event)
{
    QLabel::leaveEvent(event);
    emit preview_left();
}

void PromptVersionImageThumb::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    QAction* remove = menu.addAction(u"删除配图"_s);
    // A menu closed without a choice returns null, which matches no action.
    if (menu.exec(event->globalPos()) == remove) {
        emit delete_requested(index);
    }
    event->accept();
}

PromptFullImagePreview::PromptFullImagePreview()
    : QLabel(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(u"PromptFullImagePreview"_s);
    setAlignment(Qt::AlignCenter);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Together with the attributes above this keeps the window from taking focus or covering the
    // thumbnail for the pointer, which would end the hover that opened it.
    setWindowFlag(Qt::WindowTransparentForInput);
    setFocusPolicy(Qt::NoFocus);
    setStyleSheet(u"QLabel#PromptFullImagePreview { background: #111111; border: 1px solid #34383e; }"_s);
    connect(PromptImageCache::instance(), &PromptImageCache::ready, this, [this](const QString& ready_path) {
        if (!path_.isEmpty() && ready_path == path_) {
            place_and_show();
        }
    });
}

QSize PromptFullImagePreview::limit_for_area(const QRect& area)
{
    if (!area.isValid()) {
        return {MAX_FULL_PREVIEW_SIZE, MAX_FULL_PREVIEW_SIZE};
    }
    // An area of 1896 x 500 gives 600 x 500: each side is capped on its own.
    return {std::min(MAX_FULL_PREVIEW_SIZE, area.width()), std::min(MAX_FULL_PREVIEW_SIZE, area.height())};
}

void PromptFullImagePreview::show_image(const QString& path, QWidget* anchor)
{
    if (!anchor) {
        return;
    }
    path_ = path;
    anchor_ = anchor;
    place_and_show();
}

void PromptFullImagePreview::hide_preview()
{
    // An empty path makes a decode that ends later leave the window hidden.
    path_.clear();
    anchor_.clear();
    hide();
}

void PromptFullImagePreview::place_and_show()
{
    // The anchor is a QPointer, so a thumbnail deleted while its picture was being decoded ends
    // the attempt here.
    if (!anchor_) {
        return;
    }
    QScreen* screen = screen_for(anchor_);
    const QRect area = screen
        ? screen->availableGeometry().adjusted(SCREEN_MARGIN, SCREEN_MARGIN, -SCREEN_MARGIN, -SCREEN_MARGIN)
        : QRect();
    const QSize limit = limit_for_area(area);
    const auto pixmap = PromptImageCache::instance()->lookup(
        path_, limit, ImageFit::Within, screen ? screen->devicePixelRatio() : 1.0);
    if (!pixmap) {
        return;  // on its way
    }
    if (pixmap->isNull()) {
        return;  // no picture: nothing changes
    }
    setPixmap(*pixmap);
    // The pixmap holds device pixels; the window is sized in logical ones, so 1200 pixels at ratio
    // 2 make 600.
    const QSize size = pixmap->deviceIndependentSize().toSize();
    resize(size);
    QPoint at = anchor_->mapToGlobal(QPoint(anchor_->width() + 10, 0));
    if (area.isValid()) {
        // With area.right() at 1907, a 600 px picture wanted at x = 1700 moves left to 1307. The
        // left and top edges are applied first, then the right and bottom ones.
        at.setX(std::min(std::max(area.left(), at.x()), area.right() - size.width()));
        at.setY(std::min(std::max(area.top(), at.y()), area.bottom() - size.height()));
    }
    move(at);
    show();
    raise();
}

}  // namespace zorv
