/*
 * Builds a frameless modal dialog from a set of options and wraps it in three blocking helpers for
 * a notice, a yes/no question and a line of text. The options decide which parts exist: the input
 * field appears only when an input text is given, and the cancel button only when it has a label.
 * Each widget's object name selects its rules in the style sheet. The helpers fill in default
 * labels, run the dialog on the stack and turn its result into a return value.
 */
#include "app_dialog.h"

#include "compositing.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <algorithm>

namespace zorv {
namespace {

// Rules match by object name, so renaming a widget in the constructor without changing its
// selector here leaves it unstyled.
const char DIALOG_STYLESHEET[] = R"QSS(
QFrame#AppDialogPanel { background: #1f2023; border: 1px solid #34383e; border-radius: 10px; }
QLabel#AppDialogTitle { color: #f4f1ea; font-size: 15px; font-weight: 700; }
QLabel#AppDialogMessage { color: #b8b4aa; font-size: 13px; }
QLineEdit#AppDialogInput {
    color: #f4f1ea; background: #27282b; border: 1px solid #3a3e45; border-radius: 8px; padding: 8px 10px;
    selection-background-color: #4ade80; selection-color: #101110;
}
QPushButton#AppDialogButton, QPushButton#AppDialogPrimaryButton, QPushButton#AppDialogDangerButton {
    min-width: 76px; min-height: 30px; border-radius: 8px; padding: 0px 14px; font-weight: 600;
}
QPushButton#AppDialogButton { color: #d6d3cb; background: #292b30; border: 1px solid #3a3e45; }
QPushButton#AppDialogButton:hover { background: #30333a; }
QPushButton#AppDialogPrimaryButton { color: #111412; background: #4ade80; border: 1px solid #4ade80; }
QPushButton#AppDialogPrimaryButton:hover { background: #6ee79a; }
QPushButton#AppDialogDangerButton { color: #fff7f7; background: #dc2626; border: 1px solid #ef4444; }
QPushButton#AppDialogDangerButton:hover { background: #ef4444; }
)QSS";

// Only a truly empty text is replaced; a label of spaces is kept.
QString or_default(const QString& text, const char* fallback)
{
    return text.isEmpty() ? QString::fromUtf8(fallback) : text;
}

}  // namespace

AppDialog::AppDialog(QWidget* parent, const AppDialogOptions& options)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("AppDialog"));
    setWindowModality(Qt::ApplicationModal);
    // Lets what lies behind show through outside the panel's rounded corners.
    setAttribute(Qt::WA_TranslucentBackground);
    // These two limits are also the bounds that sizeHint() clamps to.
    setMinimumWidth(320);
    setMaximumWidth(460);
    setStyleSheet(QString::fromLatin1(DIALOG_STYLESHEET));
    setWindowTitle(options.title);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("AppDialogPanel"));
    outer->addWidget(panel);
    // The colour is the panel's background, #1f2023, from the style sheet; change both together.
    square_without_compositor(this, QColor(0x1f, 0x20, 0x23), panel);

    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(18, 16, 18, 16);
    layout->setSpacing(12);

    auto* title = new QLabel(options.title, panel);
    title->setObjectName(QStringLiteral("AppDialogTitle"));
    // Plain text keeps a title containing markup from being rendered as rich text, which QLabel
    // would otherwise detect by itself. The message below is treated the same way.
    title->setTextFormat(Qt::PlainText);
    layout->addWidget(title);

    // Style sheets have no line height for labels; the message keeps the
    // font's own line spacing.
    auto* message = new QLabel(options.message, panel);
    message->setObjectName(QStringLiteral("AppDialogMessage"));
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    layout->addWidget(message);

    // An empty string still creates the field; only an absent value leaves it out.
    if (options.input_text.has_value()) {
        input_ = new QLineEdit(*options.input_text, panel);
        input_->setObjectName(QStringLiteral("AppDialogInput"));
        input_->selectAll();
        layout->addWidget(input_);
    }

    auto* buttons = new QHBoxLayout();
    buttons->setContentsMargins(0, 4, 0, 0);
    buttons->setSpacing(8);
    buttons->addStretch(1);
    if (!options.cancel_text.isEmpty()) {
        auto* cancel = new QPushButton(options.cancel_text, panel);
        cancel->setObjectName(QStringLiteral("AppDialogButton"));
        // In a dialog, push buttons are auto-default, so a focused Cancel would take over the
        // Enter key; this keeps Enter on the accept button.
        cancel->setAutoDefault(false);
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
        buttons->addWidget(cancel);
    }
    auto* accept = new QPushButton(or_default(options.accept_text, APP_DIALOG_DEFAULT_ACCEPT), panel);
    // The danger option changes only the name and with it the colours; the button still accepts
    // and is still the default.
    accept->setObjectName(
        options.danger ? QStringLiteral("AppDialogDangerButton") : QStringLiteral("AppDialogPrimaryButton"));
    // Enter pressed in the input field triggers this button.
    accept->setDefault(true);
    connect(accept, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(accept);
    layout->addLayout(buttons);
}

QSize AppDialog::sizeHint() const
{
    // The height of a word-wrapped message depends on the width, so the width is settled first and
    // the layout is then asked for the height at that width. A base width of 600 becomes 460, and
    // the height is the taller one that the extra line breaks need; a base width of 200 becomes
    // 320.
    const QSize base = QDialog::sizeHint();
    const int width = std::clamp(base.width(), minimumWidth(), maximumWidth());
    const int height = layout() && layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : base.height();
    return {width, height};
}

QString AppDialog::input_value() const
{
    // Gives a null string when the dialog has no field. The text is available whichever way the
    // dialog was closed.
    return input_ ? input_->text() : QString();
}

void AppDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (input_) {
        // Focus and selection are renewed at each showing, so typing straight away replaces the
        // offered text.
        input_->setFocus(Qt::OtherFocusReason);
        input_->selectAll();
    }
}

void app_message(QWidget* parent, const QString& title, const QString& message, const QString& accept_text)
{
    // Sets no cancel text and ignores the result, so accepting and pressing Escape are the same to
    // the caller.
    AppDialogOptions options;
    options.title = title;
    options.message = message;
    options.accept_text = or_default(accept_text, APP_DIALOG_DEFAULT_ACCEPT);
    AppDialog dialog(parent, options);
    dialog.exec();
}

bool app_confirm(QWidget* parent, const QString& title, const QString& message, const QString& accept_text,
    const QString& cancel_text, bool danger)
{
    AppDialogOptions options;
    options.title = title;
    options.message = message;
    options.accept_text = or_default(accept_text, APP_DIALOG_DEFAULT_ACCEPT);
    // The default label matters here: an empty one would make the constructor leave out the cancel
    // button.
    options.cancel_text = or_default(cancel_text, APP_DIALOG_DEFAULT_CANCEL);
    options.danger = danger;
    AppDialog dialog(parent, options);
    // Escape or closing the window counts as a refusal, just like Cancel.
    return dialog.exec() == QDialog::Accepted;
}

std::pair<QString, bool> app_text_input(QWidget* parent, const QString& title, const QString& message,
    const QString& text, const QString& accept_text, const QString& cancel_text)
{
    AppDialogOptions options;
    options.title = title;
    options.message = message;
    options.accept_text = or_default(accept_text, APP_DIALOG_DEFAULT_ACCEPT);
    options.cancel_text = or_default(cancel_text, APP_DIALOG_DEFAULT_CANCEL);
    // Set even when the text is empty, so the field is always present in this form.
    options.input_text = text;
    AppDialog dialog(parent, options);
    const bool accepted = dialog.exec() == QDialog::Accepted;
    // The typed text is returned even after a cancel and is neither trimmed nor checked, so
    // callers must look at the flag before using it.
    return {dialog.input_value(), accepted};
}

}  // namespace zorv
