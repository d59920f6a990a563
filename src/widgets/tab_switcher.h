#pragma once

// The title bar's painted pill of tab icon buttons with a highlight that
// glides to the selected tab.

#include <QHash>
#include <QIcon>
#include <QMap>
#include <QStringList>
#include <QWidget>

class QVariantAnimation;

namespace zorv {

class AnimatedTabSwitcher final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int PADDING = 3;
    static constexpr int BUTTON_WIDTH = 44;
    static constexpr int BUTTON_HEIGHT = 30;
    static constexpr int GAP = 2;
    static constexpr int ICON_SIZE = 18;
    static constexpr int ANIMATION_MS = 220;

    explicit AnimatedTabSwitcher(QWidget* parent = nullptr);

    // Shows the tabs of `order` that are known and visible (a tab missing
    // from `visibility` counts as visible); `rate` alone when none is left.
    void set_tabs(const QStringList& order, const QMap<QString, bool>& visibility, const QString& active_tab);
    void set_active_tab(const QString& tab);
    void set_tooltips(const QString& clock, const QString& rate, const QString& dashboard,
        const QString& prompts = QStringLiteral("Prompts"));

    QStringList tabs() const { return tabs_; }
    int active_index() const { return active_index_; }
    QString active_tab() const;
    int hover_index() const { return hover_index_; }
    qreal indicator_position() const { return indicator_pos_; }
    QString tooltip_for(const QString& tab) const { return tooltips_.value(tab); }
    bool is_sliding() const;

    // The left edge of the button at `index` (3 + 46 * index).
    static qreal button_left(qreal index);
    // The index of the button under `point`, or -1 (padding and gaps belong to none).
    int hit_test(const QPointF& point) const;

signals:
    void tab_changed(const QString& tab);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void update_fixed_size();

    struct TabIcons
    {
        QIcon off;
        QIcon on;
        QIcon hover;
    };
    QHash<QString, TabIcons> icons_;
    QStringList tabs_;
    int active_index_ = 1;
    qreal indicator_pos_ = 1.0;
    int hover_index_ = -1;
    QHash<QString, QString> tooltips_;
    QVariantAnimation* animation_ = nullptr;
};

}  // namespace zorv
