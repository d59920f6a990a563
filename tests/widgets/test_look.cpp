/*
 * Checks the icon lookup, the dark look of popups and the window style sheet against real widgets.
 * Popups are opened under a window that carries the sheet, painted into an image and judged by
 * their mean brightness rather than by a reference picture. The style sheet test swaps in a
 * message handler that collects Qt's warnings in a shared list, then reads sizes and fonts from
 * named widgets to see that the rules took hold. Widgets must be shown and exposed before they are
 * measured.
 */
#include "widgets/look.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

using namespace zorv;

namespace {

// A message handler is a plain function without state of its own, so the collected messages sit at
// file scope. The test that reads them clears the list first.
QStringList g_warnings;

void capture(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    // Debug and info messages are dropped, so ordinary chatter cannot fail the style sheet test.
    if (type == QtWarningMsg || type == QtCriticalMsg)
        g_warnings << message;
}

// The mean brightness (0..255) of a widget as it paints itself.
double brightness(QWidget* widget)
{
    // A fixed 32 bit format gives pixel() and qGray() the same layout whatever the platform grabs.
    const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            sum += qGray(image.pixel(x, y));
    }
    // An empty grab counts as fully bright, so a popup that painted nothing fails the darkness
    // check instead of dividing zero by zero.
    return image.isNull() ? 255.0 : sum / (double(image.width()) * image.height());
}

}  // namespace

class LookTest final : public QObject
{
    Q_OBJECT
private slots:
    void icon_names_map_to_compiled_in_files()
    {
        QCOMPARE(LUCIDE_ICON_MAP().size(), 13);
        for (auto it = LUCIDE_ICON_MAP().cbegin(); it != LUCIDE_ICON_MAP().cend(); ++it) {
            // Reading each file matters, because a path is built even for a name that has no file
            // behind it. currentColor is what lets an icon be tinted by its surroundings.
            QFile file(lucide_icon_path(it.key()));
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
            QVERIFY(file.readAll().contains("currentColor"));
        }
        // A mapped name changes, while an unmapped one such as x passes through as it is.
        QCOMPARE(lucide_file_name("gear"), QStringLiteral("settings"));
        QCOMPARE(lucide_file_name("x"), QStringLiteral("x"));
        QCOMPARE(lucide_icon_path("no-such-icon"), QStringLiteral(":/lucide/no-such-icon.svg"));
    }

    // Menus, the date picker's calendar and the file dialog come up inside
    // the window and take its dark look, not the light system style.
    void popups_take_the_window_look_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("menu") << "menu";
        QTest::newRow("calendar") << "calendar";
        QTest::newRow("file dialog") << "file dialog";
    }
    void popups_take_the_window_look()
    {
        QFETCH(QString, kind);
        QWidget window;
        window.setStyleSheet(QString::fromUtf8(WINDOW_STYLESHEET));
        // Popups are parented to this plain child, not to the window, so the style has to reach
        // them through an ancestor. They are also deleted with the window when the test returns.
        auto* inner = new QWidget(&window);
        window.resize(300, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QWidget* popup = nullptr;
        if (kind == "menu") {
            auto* menu = new QMenu(inner);
            menu->addAction("Copy");
            menu->addAction("Delete");
            menu->popup(window.mapToGlobal(QPoint(20, 20)));
            popup = menu;
        } else if (kind == "calendar") {
            auto* dialog = new QDialog(inner);
            dialog->setObjectName("DatePickerDialog");
            auto* layout = new QVBoxLayout(dialog);
            layout->addWidget(new QCalendarWidget(dialog));
            layout->addWidget(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog));
            dialog->show();
            popup = dialog;
        } else {
            auto* dialog = new QFileDialog(inner);
            // A native file dialog is drawn by the system, so neither the style sheet nor grab()
            // would apply to it.
            dialog->setOption(QFileDialog::DontUseNativeDialog);
            dialog->show();
            popup = dialog;
        }
        QVERIFY(QTest::qWaitForWindowExposed(popup));
        // Pictures are saved only when the variable names a directory, as in popup_file_dialog.png
        // for the row "file dialog".
        if (const QString dir = qEnvironmentVariable("ZORV_SHOT_DIR"); !dir.isEmpty())
            popup->grab().save(dir + "/popup_" + QString(kind).replace(' ', '_') + ".png");
        const double shade = brightness(popup);
        QVERIFY2(shade < 90, qPrintable(QStringLiteral("%1 paints at brightness %2").arg(kind).arg(shade)));
        popup->close();
    }

    void style_sheet_parses_and_styles_by_object_name()
    {
        g_warnings.clear();
        // Qt reports a sheet it cannot parse as a warning, so the handler has to be in place
        // before the sheet is set.
        const QtMessageHandler previous = qInstallMessageHandler(capture);
        QWidget root;
        root.setStyleSheet(QString::fromUtf8(WINDOW_STYLESHEET));
        auto* button = new QPushButton("x", &root);
        button->setObjectName("DialogPrimaryButton");
        auto* label = new QLabel("t", &root);
        label->setObjectName("SectionTitle");
        root.resize(200, 100);
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        // Polishing applies the sheet's rules to the button; its size hint is only meaningful
        // after that.
        button->ensurePolished();
        qInstallMessageHandler(previous);
        QVERIFY2(g_warnings.isEmpty(), qPrintable(g_warnings.join('\n')));
        QVERIFY(button->minimumSizeHint().height() >= 30 || button->height() >= 30);
        QCOMPARE(label->font().pixelSize(), 13);
    }
};

// The moc output is included below because the Q_OBJECT class is defined in a source file, not in
// a header.
QTEST_MAIN(LookTest)
#include "test_look.moc"
