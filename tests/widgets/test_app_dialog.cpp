/*
 * Checks the application's modal dialogs by driving them as a user would: the message, confirm and
 * text input calls, then the dialog widget itself. The first three block until the dialog closes,
 * so a test first queues its answer with when_shown() and then makes the call. The answer runs
 * inside the dialog's event loop and stores what it saw in the test's locals, which are compared
 * after the call returns. The remaining tests build an AppDialog directly and inspect its child
 * widgets by object name.
 */
#include "widgets/app_dialog.h"
#include "widgets/look.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

using namespace zorv;

namespace {

// Runs `answer` on the dialog once it is shown modally.
void when_shown(std::function<void(AppDialog*)> answer)
{
    // The callback is copied because when_shown() returns before the timer fires. What the
    // callback itself captures by reference stays alive, since the test function is still inside
    // its blocking dialog call at that time.
    QTimer::singleShot(0, [answer] {
        QTRY_VERIFY(qobject_cast<AppDialog*>(QApplication::activeModalWidget()));
        auto* dialog = qobject_cast<AppDialog*>(QApplication::activeModalWidget());
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        answer(dialog);
    });
}

QPushButton* button(AppDialog* dialog, const char* name)
{
    // Gives null when the dialog has no such button, which the message test uses to show that
    // there is no cancel button.
    return dialog->findChild<QPushButton*>(name);
}

}  // namespace

class AppDialogTest final : public QObject
{
    Q_OBJECT
private slots:
    void message_has_one_default_button()
    {
        QString accept_text;
        bool cancel_present = true;
        when_shown([&](AppDialog* d) {
            accept_text = button(d, "AppDialogPrimaryButton")->text();
            cancel_present = button(d, "AppDialogButton") != nullptr;
            // The key goes to the dialog, not to the button, so the blocking call below returns
            // only if the dialog itself acts on Return.
            QTest::keyClick(d, Qt::Key_Return);
        });
        app_message(nullptr, "Title", "Message");
        QCOMPARE(accept_text, QStringLiteral("确定"));
        QVERIFY(!cancel_present);
    }

    void confirm_defaults_and_answers_data()
    {
        // QTest runs the test of the same name without "_data" once per row, and the column names
        // must match its QFETCH names. An empty cancel_text stands for the default label.
        QTest::addColumn<QString>("cancel_text");
        QTest::addColumn<bool>("danger");
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("expected");
        QTest::newRow("accept") << "" << false << "accept" << true;
        QTest::newRow("cancel button") << "" << false << "cancel" << false;
        QTest::newRow("escape") << "No" << true << "escape" << false;
        QTest::newRow("danger accept") << "No" << true << "accept" << true;
    }
    void confirm_defaults_and_answers()
    {
        QFETCH(QString, cancel_text);
        QFETCH(bool, danger);
        QFETCH(QString, how);
        QFETCH(bool, expected);
        QString seen_cancel;
        bool cancel_left_of_accept = false;
        bool accept_found = false;
        when_shown([&](AppDialog* d) {
            // The accept button has a different object name in a danger dialog, so finding it also
            // proves that the danger flag reached the dialog.
            QPushButton* accept = button(d, danger ? "AppDialogDangerButton" : "AppDialogPrimaryButton");
            QPushButton* cancel = button(d, "AppDialogButton");
            accept_found = accept != nullptr;
            if (!accept || !cancel) {
                // Without this the modal call would go on waiting for an answer. The checks after
                // the call then report the missing button.
                d->reject();
                return;
            }
            seen_cancel = cancel->text();
            cancel_left_of_accept = cancel->x() < accept->x();
            if (how == "accept")
                accept->click();
            else if (how == "cancel")
                cancel->click();
            else
                QTest::keyClick(d, Qt::Key_Escape);
        });
        const bool result = app_confirm(nullptr, "Delete?", "Really?", {}, cancel_text, danger);
        QVERIFY(accept_found);
        QCOMPARE(result, expected);
        // The first two rows pass no label and expect the default one, while the "No" rows expect
        // their own text back.
        QCOMPARE(seen_cancel, cancel_text.isEmpty() ? QStringLiteral("取消") : cancel_text);
        QVERIFY(cancel_left_of_accept);
    }

    void text_input_returns_typed_text_also_when_cancelled_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::newRow("accepted") << true;
        QTest::newRow("cancelled") << false;
    }
    void text_input_returns_typed_text_also_when_cancelled()
    {
        QFETCH(bool, accept);
        bool focused = false;
        QString initial_selection;
        when_shown([&](AppDialog* d) {
            auto* input = d->findChild<QLineEdit*>("AppDialogInput");
            QVERIFY(input);
            // Focus may arrive only after the window is exposed, and the selection is read and the
            // keys are sent on the assumption that the field has it.
            QTRY_VERIFY(input->hasFocus());
            focused = true;
            initial_selection = input->selectedText();
            QTest::keyClicks(input, "  new name ");
            if (accept)
                button(d, "AppDialogPrimaryButton")->click();
            else
                QTest::keyClick(d, Qt::Key_Escape);
        });
        const auto [text, ok] = app_text_input(nullptr, "Rename", "Name:", "old");
        QVERIFY(focused);
        QCOMPARE(initial_selection, QStringLiteral("old"));
        // The typed text replaces the selected "old"; without that selection, "old" would still be
        // part of the result. The outer spaces must survive, and the text is the same in both
        // rows, so only ok tells a cancel from an accept.
        QCOMPARE(text, QStringLiteral("  new name "));
        QCOMPARE(ok, accept);
    }

    void plain_text_title_and_message()
    {
        AppDialogOptions options;
        options.title = "<b>bold</b>";
        options.message = "<i>1 < 2</i> & <a href='x'>link</a>";
        AppDialog dialog(nullptr, options);
        auto* title = dialog.findChild<QLabel*>("AppDialogTitle");
        auto* message = dialog.findChild<QLabel*>("AppDialogMessage");
        // A QLabel left on its automatic format would detect these tags and render them as rich
        // text, so the format is checked as well as the unchanged string.
        QCOMPARE(title->textFormat(), Qt::PlainText);
        QCOMPARE(message->textFormat(), Qt::PlainText);
        QCOMPARE(message->text(), options.message);
        QVERIFY(message->wordWrap());
        QCOMPARE(dialog.objectName(), QStringLiteral("AppDialog"));
        QVERIFY(dialog.windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(dialog.windowModality(), Qt::ApplicationModal);
        QVERIFY(dialog.testAttribute(Qt::WA_TranslucentBackground));
    }

    void input_line_only_when_text_given()
    {
        AppDialogOptions without;
        AppDialog a(nullptr, without);
        QVERIFY(!a.findChild<QLineEdit*>("AppDialogInput"));
        QCOMPARE(a.input_value(), QString());
        AppDialogOptions with_empty;
        // Even a null string counts as given, so the input line appears; only options whose
        // input_text was left alone go without it.
        with_empty.input_text = QString();
        AppDialog b(nullptr, with_empty);
        QVERIFY(b.findChild<QLineEdit*>("AppDialogInput"));
    }

    void long_message_wraps_within_the_maximum_width()
    {
        AppDialogOptions options;
        options.title = "Sync";
        // Twelve copies of a 54-character sentence make 648 characters, far too many for three
        // lines within the 460 pixel limit checked below.
        options.message = QString("The cloud copy of your settings could not be applied. ").repeated(12);
        options.cancel_text = "取消";
        options.danger = true;
        QWidget parent;
        parent.setStyleSheet(QString::fromUtf8(WINDOW_STYLESHEET));
        parent.resize(600, 500);
        parent.show();
        // Declared after its parent, so it is destroyed first and the parent never tries to delete
        // an object on the stack.
        AppDialog dialog(&parent, options);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(dialog.width() <= 460);
        QVERIFY(dialog.width() >= 320);
        auto* message = dialog.findChild<QLabel*>("AppDialogMessage");
        QVERIFY(message->height() > 3 * message->fontMetrics().height());
        // The label must be at least as tall as its text needs when wrapped at the width it really
        // got, or the last lines would be cut off.
        QVERIFY(message->height() >= message->heightForWidth(message->width()));
        const QString dir = QCoreApplication::applicationDirPath() + "/screenshots";
        // Saving an image does not create missing folders.
        QDir().mkpath(dir);
        QVERIFY(dialog.grab().save(dir + "/app_dialog.png"));
    }
};

// The moc include below is needed because the Q_OBJECT class is defined in a source file, not in a
// header.
QTEST_MAIN(AppDialogTest)
#include "test_app_dialog.moc"
