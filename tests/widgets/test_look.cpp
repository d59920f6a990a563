#include "widgets/look.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace zorv;

namespace {

QStringList g_warnings;

void capture(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtWarningMsg || type == QtCriticalMsg)
        g_warnings << message;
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
            QFile file(lucide_icon_path(it.key()));
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
            QVERIFY(file.readAll().contains("currentColor"));
        }
        QCOMPARE(lucide_file_name("gear"), QStringLiteral("settings"));
        QCOMPARE(lucide_file_name("x"), QStringLiteral("x"));
        QCOMPARE(lucide_icon_path("no-such-icon"), QStringLiteral(":/lucide/no-such-icon.svg"));
    }

    void style_sheet_parses_and_styles_by_object_name()
    {
        g_warnings.clear();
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
        button->ensurePolished();
        qInstallMessageHandler(previous);
        QVERIFY2(g_warnings.isEmpty(), qPrintable(g_warnings.join('\n')));
        QVERIFY(button->minimumSizeHint().height() >= 30 || button->height() >= 30);
        QCOMPARE(label->font().pixelSize(), 13);
    }
};

QTEST_MAIN(LookTest)
#include "test_look.moc"
