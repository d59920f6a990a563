#pragma once

// A one-line plain-text label that may be narrower than its text: it then
// ends the text with "…" and shows the whole text as its tooltip (unless it
// has a tooltip of its own), so a cut text never passes for the whole one.

#include <QLabel>

namespace zorv {

class ElidedLabel : public QLabel
{
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr, Qt::TextElideMode mode = Qt::ElideRight);
    explicit ElidedLabel(const QString& text, QWidget* parent = nullptr, Qt::TextElideMode mode = Qt::ElideRight);

    // Whether the label shows its text cut at its current width.
    bool is_elided() const;
    // The text as it is painted at the current width.
    QString shown_text() const;

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    QRect text_rect() const;
    int text_width() const;

    Qt::TextElideMode mode_;
};

}  // namespace zorv
