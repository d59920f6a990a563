/*
 * Builds, paints and drives the rows of running and ended plans. A SubRow measures its texts ahead
 * of painting, and parts() splits the current rectangle from those widths; painting and the popup
 * anchor both read that split, so they agree on where the name is. Country and ping results arrive
 * later through two setters that end in renew_server_texts, which remakes the status line and the
 * popup text. CancelledSubRow is made of child widgets in a layout instead. Both turn mouse input
 * into signals and leave the plan itself untouched.
 */
#include "plan_rows.h"

#include "compat/text_util.h"
#include "core/dashboard_core/country_resolver.h"
#include "core/dashboard_core/plan_vocabulary.h"
#include "core/dashboard_core/server_targets.h"
#include "core/flags.h"
#include "instant_info_popup.h"
#include "plan_figures.h"
#include "widgets/numeric_font.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <cmath>

namespace zorv {

namespace {

constexpr QSize FLAG_SIZE(20, 14);

QLabel* row_label(const char* object_name, QWidget* parent, Qt::TextFormat format = Qt::PlainText)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(object_name));
    // Plain by default, so a plan name that looks like markup is shown as typed instead of being
    // detected as rich text.
    label->setTextFormat(format);
    // Mouse events pass the label by and reach the row, which tracks the press and the drag
    // distance.
    label->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    return label;
}

// Plain text for the info popup: shown as typed, line breaks kept.
QString plain_text_html(const QString& text)
{
    // Escaping comes first; the other way round the inserted breaks would be escaped too and show
    // as text.
    return text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"));
}

bool reached_drag_distance(const QPoint& from, const QPoint& to)
{
    // The distance is the sum of both axes: a move of 3 across and 4 down counts as 7.
    return (to - from).manhattanLength() >= QApplication::startDragDistance();
}

}  // namespace

// ---- SubRow --------------------------------------------------------------------------

QColor _server_plan_dot_color(const SubscriptionItem& plan)
{
    // The plan's name is read as the host, without blanks around it. A usable one starts green,
    // and the dot turns red only through set_server_status.
    const bool host = is_safe_monitor_target(trim_unicode(plan.name));
    return QColor(QLatin1String(host ? SERVER_ONLINE_COLOR : SERVER_NO_ADDRESS_COLOR));
}

namespace {

// All in pixels. parts(), sizeHint() and minimumSizeHint() each add these up on their own, so a
// changed or added gap has to be carried through all three.
constexpr int MARGIN_X = 8;
constexpr int MARGIN_Y = 5;
constexpr int SPACING = 6;
constexpr int DOT_SIZE = 9;
constexpr int DOT_GAP = 5;
constexpr int MIN_NAME_WIDTH = 40;

constexpr char NAME_COLOR[] = "#b0aca6";
constexpr char STATUS_COLOR[] = "#64748b";
constexpr char AMOUNT_COLOR[] = "#8f8f8c";
constexpr char PERIOD_COLOR[] = "#555555";

// The font comes in by value, so the caller's font keeps its size and weight.
QFont pixel_sized(QFont font, int pixels, QFont::Weight weight)
{
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

// The fonts of every plan row, made once.
struct RowFonts
{
    QFont name = pixel_sized(QApplication::font(), 14, QFont::Medium);
    QFont status = pixel_sized(numeric_font(11), 11, QFont::Normal);
    QFont amount = pixel_sized(numeric_font(13, QFont::DemiBold), 13, QFont::DemiBold);
    QFont period = pixel_sized(QApplication::font(), 11, QFont::Normal);
    // Members are initialised in the order they are declared: the fonts must stay above their
    // metrics, and line_height below both.
    QFontMetricsF name_metrics {name};
    QFontMetricsF status_metrics {status};
    QFontMetricsF amount_metrics {amount};
    QFontMetricsF period_metrics {period};
    int line_height = int(std::ceil(std::max(name_metrics.height(), amount_metrics.height())));
};

const RowFonts& row_fonts()
{
    // Built on the first call, which needs a running QApplication. A later change of the
    // application font does not reach these fonts or the widths measured with them.
    static const RowFonts fonts;
    return fonts;
}

// Whole pixels, rounded up, with a pixel to spare: a text given its own
// width is never elided.
int text_width(const QFontMetricsF& metrics, const QString& text)
{
    // An advance of 41.2 gives 42 + 1 = 43. Empty text gets 0 without the spare pixel, so a
    // missing status line asks for no width.
    return text.isEmpty() ? 0 : int(std::ceil(metrics.horizontalAdvance(text))) + 1;
}

}  // namespace

// A row is a server row only if the plan is a cost and its group carries the server tag; either
// alone is not enough. The row keeps its own copy of the plan and has no setter for it, so a
// changed plan needs a new row, which shows() helps to decide.
SubRow::SubRow(const SubscriptionItem& plan, const QString& group_tag, const QString& lang, const QDate& today,
    const QString& country_code, bool pending, QWidget* parent)
    : QFrame(parent)
    , plan_(plan)
    , group_tag_(group_tag)
    , lang_(lang)
    , today_(today)
    , country_code_(_normalize_country_code(country_code))
    , is_server_(plan.category == u"cost" && group_tag == QString::fromUtf8(SERVER_TAG.data(), SERVER_TAG.size()))
    , pending_(pending)
{
    setObjectName(QStringLiteral("SubRow"));
    // Set before the style sheet is first applied, because a selector on a property is not
    // evaluated again when the property changes later.
    setProperty("pending", pending);
    setAttribute(Qt::WA_StyledBackground, true);
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    dot_color_ = is_server_ ? _server_plan_dot_color(plan) : QColor(tag_color(group_tag));
    amount_text_ = plan.currency + QLatin1Char(' ') + plan_amount_text(plan.display_amount());
    period_text_ = QLatin1Char('/') + plan_period_text(plan, lang);
    const RowFonts& fonts = row_fonts();
    name_width_ = text_width(fonts.name_metrics, plan.name);
    amount_width_ = text_width(fonts.amount_metrics, amount_text_);
    period_width_ = text_width(fonts.period_metrics, period_text_);
    if (is_server_) {
        // Called even with an empty code, as this also makes the first status line and popup text.
        // It relies on the plan, language and date being in place already.
        set_server_country(country_code_);
    } else {
        // Notes of nothing but blanks leave the popup text empty, and enterEvent then shows no
        // popup.
        const QString notes = trim_unicode(plan.notes);
        popup_html_ = notes.isEmpty() ? QString() : plain_text_html(notes);
    }
}

bool SubRow::shows(
    const SubscriptionItem& plan, const QString& group_tag, const QString& lang, const QDate& today, bool pending) const
{
    // Country and ping result are left out, since the setters bring those up to date in place. The
    // date counts because a server's popup text depends on it.
    return pending == pending_ && group_tag == group_tag_ && lang == lang_ && today == today_ && plan == plan_;
}

void SubRow::set_server_country(const QString& code)
{
    if (!is_server_)
        return;
    country_code_ = _normalize_country_code(code);
    // Cleared first, so a row whose new country has no flag does not keep the old one.
    flag_ = QPixmap();
    if (!country_code_.isEmpty()) {
        const qreal ratio = devicePixelRatioF() > 0 ? devicePixelRatioF() : 1.0;
        const QPixmap source = flag_pixmap(country_code_, FLAG_SIZE, ratio);
        if (!source.isNull()) {
            // Scaled in device pixels: at a ratio of 2 the 20 × 14 slot takes up to 40 × 28.
            // Setting the ratio afterwards brings it back to its logical size when painted.
            flag_ = source.scaled((QSizeF(FLAG_SIZE) * ratio).toSize(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
            flag_.setDevicePixelRatio(ratio);
        }
    }
    renew_server_texts();
}

void SubRow::set_server_status(bool is_alive, int latency_ms, const QString& detail_text)
{
    if (!is_server_)
        return;
    // A negative latency means no usable measurement, so such a result counts as offline even when
    // reported alive.
    const bool alive = is_alive && latency_ms >= 0;
    dot_color_ = QColor(QLatin1String(alive ? SERVER_ONLINE_COLOR : SERVER_OFFLINE_COLOR));
    status_text_ = _server_item_status_text(lang_, alive, latency_ms, detail_text);
    renew_server_texts();
}

void SubRow::renew_server_texts()
{
    // Both texts are built from status_text_ and country_code_, so the setters store these before
    // calling here.
    status_line_ = _server_item_meta_text(plan_, country_code_, lang_, status_text_);
    const int width = text_width(row_fonts().status_metrics, status_line_);
    // True for any change of width, narrower as well, because the size hint contains the exact
    // width.
    const bool wider = width != status_width_;
    status_width_ = width;
    popup_html_ = _server_item_tooltip(plan_, country_code_, lang_, status_text_, today_);
    if (wider)
        updateGeometry();
    // Needed even at equal width: "12 ms" may have become "13 ms", or only the dot or flag
    // changed.
    update();
}

SubRow::Parts SubRow::parts() const
{
    // Places are taken from both ends and the name gets what is left. A server row 300 wide with
    // period 40, amount 60 and status 100: the dot ends its gap at 48, the period starts at 252
    // and the amount at 186, leaving an edge of 180. The status gets min(100, 180 - 48 - 40 - 6) =
    // 86 and the name the 40 from 48 to 88.
    const QRect area = rect().adjusted(MARGIN_X, MARGIN_Y, -MARGIN_X, -MARGIN_Y);
    const int mid = area.center().y();
    Parts p;
    int left = area.left();
    if (is_server_) {
        // The slot is kept even without a flag, so dots and names line up across server rows.
        p.flag = QRect(left, mid - FLAG_SIZE.height() / 2, FLAG_SIZE.width(), FLAG_SIZE.height());
        left += FLAG_SIZE.width() + SPACING;
    }
    p.dot = QRect(left, mid - DOT_SIZE / 2, DOT_SIZE, DOT_SIZE);
    left += DOT_SIZE + DOT_GAP;

    // QRect::right() is the last pixel inside, so one more gives the edge from which widths can be
    // subtracted.
    int right = area.right() + 1;
    p.period = QRect(right - period_width_, area.top(), period_width_, area.height());
    right -= period_width_ + SPACING;
    p.amount = QRect(right - amount_width_, area.top(), amount_width_, area.height());
    right -= amount_width_ + SPACING;
    if (is_server_) {
        // The status line shrinks before the name drops under its least width, and may vanish
        // altogether.
        const int width = std::max(0, std::min(status_width_, right - left - MIN_NAME_WIDTH - SPACING));
        p.status = QRect(right - width, area.top(), width, area.height());
        right -= width + SPACING;
    }
    p.name = QRect(left, area.top(), std::max(0, right - left), area.height());
    return p;
}

QRect SubRow::name_rect() const
{
    return parts().name;
}

QSize SubRow::sizeHint() const
{
    // Full text widths plus the gaps parts() puts between them. A server row has two gaps more,
    // one after the flag and one before the amount's neighbour, the status line.
    int width = 2 * MARGIN_X + DOT_SIZE + DOT_GAP + name_width_ + SPACING + amount_width_ + SPACING + period_width_;
    if (is_server_)
        width += FLAG_SIZE.width() + 2 * SPACING + status_width_;
    return {width, row_fonts().line_height + 2 * MARGIN_Y};
}

QSize SubRow::minimumSizeHint() const
{
    // Counts the least name width and no status line at all, while the amount and period keep
    // their full widths.
    int width = 2 * MARGIN_X + DOT_SIZE + DOT_GAP + MIN_NAME_WIDTH + SPACING + amount_width_ + SPACING + period_width_;
    if (is_server_)
        width += FLAG_SIZE.width() + SPACING;
    return {width, row_fonts().line_height + 2 * MARGIN_Y};
}

void SubRow::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    const RowFonts& fonts = row_fonts();
    const Parts p = parts();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    if (is_server_ && !flag_.isNull()) {
        // The size on the row, not in pixmap pixels. A flag of other proportions is centred: one
        // 14 wide in the 20 wide slot starts 3 further right.
        const QSizeF shown = flag_.deviceIndependentSize();
        const QPointF at(p.flag.left() + (p.flag.width() - shown.width()) / 2.0,
            p.flag.top() + (p.flag.height() - shown.height()) / 2.0);
        painter.drawPixmap(at, flag_);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(dot_color_);
    painter.drawEllipse(QRectF(p.dot));

    // The name and a server's status line give way (elided); the amount and
    // period always show whole.
    auto text = [&painter](const QRect& r, const QFont& font, const QFontMetricsF* elide, const char* color,
                    const QString& value, Qt::Alignment align) {
        // A name squeezed to nothing or an empty status line has no width and is skipped.
        if (r.width() <= 0)
            return;
        painter.setFont(font);
        painter.setPen(QColor(QLatin1String(color)));
        painter.drawText(
            r, int(align | Qt::AlignVCenter), elide ? elide->elidedText(value, Qt::ElideRight, r.width()) : value);
    };
    text(p.name, fonts.name, &fonts.name_metrics, NAME_COLOR, plan_.name, Qt::AlignLeft);
    if (is_server_)
        text(p.status, fonts.status, &fonts.status_metrics, STATUS_COLOR, status_line_, Qt::AlignLeft);
    text(p.amount, fonts.amount, nullptr, AMOUNT_COLOR, amount_text_, Qt::AlignRight);
    text(p.period, fonts.period, nullptr, PERIOD_COLOR, period_text_, Qt::AlignLeft);
}

void SubRow::mousePressEvent(QMouseEvent* event)
{
    // The left press only notes where a drag would start, for mouseMoveEvent to measure from. The
    // menu position is global because the receiver places it on the screen.
    if (event->button() == Qt::LeftButton)
        press_pos_ = event->position().toPoint();
    else if (event->button() == Qt::RightButton)
        emit menu_requested(plan_.id, event->globalPosition().toPoint());
    QFrame::mousePressEvent(event);
}

void SubRow::mouseMoveEvent(QMouseEvent* event)
{
    // Mouse tracking delivers moves without a button too, hence the button test. The press
    // position is kept, so the signal can come again while the button stays down.
    if ((event->buttons() & Qt::LeftButton) && reached_drag_distance(press_pos_, event->position().toPoint())) {
        emit drag_requested();
        event->accept();
        return;
    }
    QFrame::mouseMoveEvent(event);
}

void SubRow::enterEvent(QEnterEvent* event)
{
    QFrame::enterEvent(event);
    if (popup_html_.isEmpty())
        return;
    // The popup stands beside the name; only it shows, no native tool tip.
    if (!popup_anchor_) {
        // A hidden child that serves only for its geometry. The row owns it and uses it again on
        // later hovers.
        popup_anchor_ = new QWidget(this);
        popup_anchor_->setAttribute(Qt::WA_TransparentForMouseEvents, true);
        popup_anchor_->hide();
        setToolTip({});
    }
    // Set on each hover, since a resize or a new ping text may have moved or narrowed the name.
    popup_anchor_->setGeometry(name_rect());
    _subrow_info_popup()->show_html(this, popup_anchor_, popup_html_);
}

void SubRow::leaveEvent(QEvent* event)
{
    QFrame::leaveEvent(event);
    _subrow_info_popup()->hide_animated();
}

// ---- CancelledSubRow -----------------------------------------------------------------

CancelledSubRow::CancelledSubRow(const SubscriptionItem& plan, const QString& lang, QWidget* parent)
    : QFrame(parent)
    , plan_id_(plan.id)
{
    // Only the id outlives the constructor. Labels and tool tips are filled once here, so a
    // changed plan or language calls for a new row.
    const bool zh = lang == u"zh";
    setObjectName(QStringLiteral("CancelledSubRow"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->setSpacing(4);

    name_ = row_label("CancelledSubRowName", this);
    name_->setText(plan.name);
    // The style sheet gives this label only a colour and a size, so the strike-through has to come
    // from its font.
    QFont struck = name_->font();
    struck.setStrikeOut(true);
    name_->setFont(struck);
    // Together with the stretch of 1 this hands all spare width to the name and keeps the date and
    // buttons at the right edge.
    name_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    layout->addWidget(name_, 1);

    end_ = row_label("CancelledSubRowEnd", this);
    end_->setText(plan.end_date);
    apply_numeric_font(end_, 11);
    layout->addWidget(end_);

    resume_ = new QPushButton(QStringLiteral("↺"), this);
    resume_->setObjectName(QStringLiteral("InlineRefreshButton"));
    resume_->setFixedSize(20, 20);
    // A click leaves the keyboard focus where it was.
    resume_->setFocusPolicy(Qt::NoFocus);
    resume_->setToolTip(zh ? QStringLiteral("重新订阅") : QStringLiteral("Re-subscribe"));
    // The row only reports the wish and stays as it is; what happens to the record is up to the
    // receiver.
    connect(resume_, &QPushButton::clicked, this, [this] { emit resubscribe_requested(plan_id_); });
    layout->addWidget(resume_);

    delete_ = new QPushButton(QStringLiteral("×"), this);
    delete_->setObjectName(QStringLiteral("RemoveButton"));
    delete_->setFixedSize(18, 18);
    delete_->setFocusPolicy(Qt::NoFocus);
    delete_->setToolTip(zh ? QStringLiteral("删除记录") : QStringLiteral("Delete record"));
    connect(delete_, &QPushButton::clicked, this, [this] { emit delete_requested(plan_id_); });
    layout->addWidget(delete_);
}

void CancelledSubRow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        press_pos_ = event->position().toPoint();
    else if (event->button() == Qt::RightButton)
        emit menu_requested(plan_id_, event->globalPosition().toPoint());
    QFrame::mousePressEvent(event);
}

void CancelledSubRow::mouseMoveEvent(QMouseEvent* event)
{
    // A left press on one of the buttons is taken by the button, so a drag starts from the rest of
    // the row.
    if ((event->buttons() & Qt::LeftButton) && reached_drag_distance(press_pos_, event->position().toPoint())) {
        emit drag_requested();
        event->accept();
        return;
    }
    QFrame::mouseMoveEvent(event);
}

// ---- Look ----------------------------------------------------------------------------

QString plan_rows_style_sheet()
{
    // The names after "#" must match the setObjectName calls in the constructors. The pending rule
    // is the more specific one: it overrides the plain background and adds a border, while the
    // rounded corners still apply. SubRow's text colours are not here because paintEvent takes
    // them from constants.
    return QStringLiteral("QFrame#SubRow { background: #1a1a1a; border-radius: 6px; }"
                          "QFrame#SubRow[pending=\"true\"] { background: #231f12; border: 1px solid #5b4b1b; }"
                          "QFrame#CancelledSubRow { background: #161616; border-radius: 6px; }"
                          "QLabel#CancelledSubRowName { color: #555555; font-size: 13px; }"
                          "QLabel#CancelledSubRowEnd { color: #3a3a3a; font-size: 11px; }");
}

}  // namespace zorv
