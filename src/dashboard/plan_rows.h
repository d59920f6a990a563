#pragma once

// The rows of the plans card. SubRow shows a running plan: a dot in its
// tag's colour and its name (for a server plan also the country's flag, a
// status line and a dot that turns green or red with each ping), then its
// amount and billing period; hovering it shows the plan's details in the
// shared info popup. CancelledSubRow shows an ended plan struck through,
// with its end date and buttons to resume or delete it.
//
// Both rows ask for a drag and for their menu; what those do is the card's
// business. They take their look from the card's style sheet through their
// object names (the `pending` property marks an income still to be settled).

#include "core/dashboard_core/subscription_item.h"

#include <QColor>
#include <QDate>
#include <QFrame>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QString>

class QLabel;
class QPushButton;

namespace zorv {

inline constexpr char SERVER_ONLINE_COLOR[] = "#22c55e";
inline constexpr char SERVER_OFFLINE_COLOR[] = "#ef4444";
// A server plan whose name is no host: the server monitor's grey, as it
// lists the target as no valid address and never pings it.
inline constexpr char SERVER_NO_ADDRESS_COLOR[] = "#64748b";

// The dot a server plan's row starts with, before any ping result.
QColor _server_plan_dot_color(const SubscriptionItem& plan);

// A plan row paints its own content: one widget per row keeps a rebuild
// of hundreds of rows within a frame (every child widget would be polished
// by the style sheet on its own). Its background comes from the card's
// style sheet by object name.
class SubRow final : public QFrame
{
    Q_OBJECT
    Q_PROPERTY(QString sort_key READ sort_key CONSTANT)
public:
    // `group_tag`: the tag the card groups the plan under (which decides
    // its colour and whether it is a server plan). `today` dates the
    // renewal text of a server plan's popup.
    SubRow(const SubscriptionItem& plan, const QString& group_tag, const QString& lang, const QDate& today,
        const QString& country_code = {}, bool pending = false, QWidget* parent = nullptr);

    QString item_id() const { return plan_.id; }
    QString sort_key() const { return plan_.id; }
    const SubscriptionItem& plan() const { return plan_; }
    bool is_server() const { return is_server_; }
    bool is_pending() const { return pending_; }
    // Whether the row shows this plan as it would be made for it now.
    bool shows(const SubscriptionItem& plan, const QString& group_tag, const QString& lang, const QDate& today,
        bool pending) const;

    // Server rows only; other rows ignore them.
    void set_server_country(const QString& code);
    void set_server_status(bool is_alive, int latency_ms, const QString& detail_text);

    QString country_code() const { return country_code_; }
    // The ping result ("12 ms", "Offline"), empty until one arrives.
    QString status_text() const { return status_text_; }
    // The info popup's rich text; empty: no popup.
    QString popup_html() const { return popup_html_; }

    // What the row shows, left to right.
    QColor dot_color() const { return dot_color_; }
    QString name_text() const { return plan_.name; }
    // A server row's line of country, ping result and notes.
    QString status_line() const { return status_line_; }
    QString amount_text() const { return amount_text_; }
    QString period_text() const { return period_text_; }
    // The flag as painted (null when none).
    QPixmap flag() const { return flag_; }
    // Where the name is painted, in row coordinates.
    QRect name_rect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void drag_requested();
    void menu_requested(const QString& plan_id, const QPoint& global_pos);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct Parts
    {
        QRect flag;
        QRect dot;
        QRect name;
        QRect status;
        QRect amount;
        QRect period;
    };
    Parts parts() const;
    void renew_server_texts();

    SubscriptionItem plan_;
    QString group_tag_;
    QString lang_;
    QDate today_;
    QString country_code_;
    bool is_server_ = false;
    bool pending_ = false;
    QColor dot_color_;
    QString status_text_;
    QString status_line_;
    QString amount_text_;
    QString period_text_;
    QString popup_html_;
    QPixmap flag_;
    // Text widths, measured once per text.
    int name_width_ = 0;
    int status_width_ = 0;
    int amount_width_ = 0;
    int period_width_ = 0;
    QPoint press_pos_;
    // Made on first hover: where the popup is anchored.
    QWidget* popup_anchor_ = nullptr;
};

class CancelledSubRow final : public QFrame
{
    Q_OBJECT
    Q_PROPERTY(QString sort_key READ sort_key CONSTANT)
public:
    CancelledSubRow(const SubscriptionItem& plan, const QString& lang, QWidget* parent = nullptr);

    QString item_id() const { return plan_id_; }
    QString sort_key() const { return plan_id_; }

    QLabel* name_label() const { return name_; }
    QLabel* end_label() const { return end_; }
    QPushButton* resume_button() const { return resume_; }
    QPushButton* delete_button() const { return delete_; }

signals:
    void drag_requested();
    void resubscribe_requested(const QString& plan_id);
    void delete_requested(const QString& plan_id);
    void menu_requested(const QString& plan_id, const QPoint& global_pos);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QString plan_id_;
    QPoint press_pos_;
    QLabel* name_ = nullptr;
    QLabel* end_ = nullptr;
    QPushButton* resume_ = nullptr;
    QPushButton* delete_ = nullptr;
};

// The style sheet the card gives its rows (by object name).
QString plan_rows_style_sheet();

}  // namespace zorv
