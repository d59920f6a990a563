#pragma once

// One line of a prompt row (its title or its preview) with the search terms
// marked, painted from the plain text and the marked ranges. A row's lines
// change with every key of a search; laying out a line this way costs a
// fraction of a rich-text label's parse and layout, and a new search over
// the same line only moves its marks: the line is not shaped again.

#include <QList>
#include <QString>
#include <QWidget>
#include <memory>
#include <utility>

class QTextLayout;

namespace zorv {

class HighlightedLine final : public QWidget
{
    Q_OBJECT

public:
    explicit HighlightedLine(QWidget* parent = nullptr);
    ~HighlightedLine() override;

    // The line and the search query whose terms it marks.
    void set_line(const QString& text, const QString& query);
    const QString& plain_text() const { return text_; }
    const QList<std::pair<int, int>>& marked() const { return marked_; }
    // The line as markup, the marks as highlight spans (what it shows).
    QString text() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString text_;
    QString query_;
    QList<std::pair<int, int>> marked_;
    std::unique_ptr<QTextLayout> layout_;  // the line shaped on the first paint after a change of text
};

}  // namespace zorv
