#pragma once

// A layout that places its items left to right and wraps them into further
// lines (the settings dialog's tab buttons).

#include <QLayout>
#include <QList>

namespace zorv {

class FlowLayout final : public QLayout
{
public:
    explicit FlowLayout(QWidget* parent = nullptr, int h_spacing = 6, int v_spacing = 6);
    ~FlowLayout() override;

    int horizontal_spacing() const { return h_spacing_; }
    int vertical_spacing() const { return v_spacing_; }

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;

private:
    int do_layout(const QRect& rect, bool measure_only) const;

    QList<QLayoutItem*> items_;
    int h_spacing_;
    int v_spacing_;
};

}  // namespace zorv
