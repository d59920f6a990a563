#pragma once

// Two panels side by side while both fit at their preferred widths, else
// the first above the second, so a narrow window stacks them instead of
// cutting their texts. An optional divider between them shows only side by
// side. The pair's minimum width is the stacked one.

#include <QWidget>

class QBoxLayout;

namespace zorv {

class PanelPair final : public QWidget
{
    Q_OBJECT
public:
    PanelPair(QWidget* first, QWidget* second, int spacing, QWidget* parent = nullptr, QWidget* divider = nullptr);

    bool is_stacked() const { return stacked_; }
    QBoxLayout* box() const { return box_; }

    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void restack_if_needed();

    QWidget* first_;
    QWidget* second_;
    QWidget* divider_;
    QBoxLayout* box_;
    bool stacked_ = false;
};

// The width a layout has to give a widget at least.
int least_width(const QWidget* widget);

}  // namespace zorv
