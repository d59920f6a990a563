#pragma once

// The application's own modal dialog: a frameless dark panel with a title, a
// message, an optional one-line input and one or two buttons, and the three
// functions through which every notice, confirmation and short question goes.
// Callers pass their texts already translated; the default button texts
// "确定" and "取消" are the same in every language.

#include <QDialog>
#include <QString>
#include <optional>
#include <utility>

class QLineEdit;
class QShowEvent;

namespace zorv {

inline constexpr char APP_DIALOG_DEFAULT_ACCEPT[] = "确定";
inline constexpr char APP_DIALOG_DEFAULT_CANCEL[] = "取消";

struct AppDialogOptions
{
    QString title;
    QString message;
    QString accept_text = QString::fromUtf8(APP_DIALOG_DEFAULT_ACCEPT);
    QString cancel_text;  // empty: no cancel button
    bool danger = false;  // paint the accept button red
    std::optional<QString> input_text;  // set (even empty): show an input line holding it
};

class AppDialog final : public QDialog
{
    Q_OBJECT
public:
    explicit AppDialog(QWidget* parent, const AppDialogOptions& options);

    // The input line's text, or empty when the dialog has none.
    QString input_value() const;

    // As wide as the content wants within 320..460 px, and as tall as the
    // wrapped message needs at that width.
    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLineEdit* input_ = nullptr;
};

// A notice with one button (accept_text, "确定" when empty); waits until it is closed.
void app_message(QWidget* parent, const QString& title, const QString& message, const QString& accept_text = {});

// A yes-or-no question; true only when the user accepted (Escape and the
// cancel button give false). Empty button texts mean "确定" / "取消".
bool app_confirm(QWidget* parent, const QString& title, const QString& message, const QString& accept_text = {},
    const QString& cancel_text = {}, bool danger = false);

// A question with a one-line answer; returns the typed text (untrimmed, also
// when cancelled) and whether the user accepted.
std::pair<QString, bool> app_text_input(QWidget* parent, const QString& title, const QString& message,
    const QString& text = {}, const QString& accept_text = {}, const QString& cancel_text = {});

}  // namespace zorv
