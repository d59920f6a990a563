// The status line: whole where it has room; where it has not, its plain
// parts end in "…" while the link stays whole, the whole line is the
// tooltip, and nothing it paints is cut by its edge.

#include "widget_fit.h"
#include "widgets/status_line_label.h"

#include <QHBoxLayout>
#include <QTest>

using namespace zorv;

namespace {

// Fields are the text, the link target and a shorter text for when room is scarce; an empty one
// means there is none. The line joins the parts with " | ".
const QList<StatusLinePart> LINE = {{QStringLiteral("Cache"), {}, {}},
    {QStringLiteral("Zuletzt aktualisiert: Dez. 27, 18:11"), {}, QStringLiteral("Dez. 27, 18:11")},
    {QStringLiteral("Datenquelle"), QStringLiteral("https://rates.example/info?a=1&b=2"), {}}};
// Stops before the link because it is matched against the start of text(), where the link is
// markup and not its bare word.
const QString BRIEF = QStringLiteral("Cache | Dez. 27, 18:11 | ");
const QString WHOLE = QStringLiteral("Cache | Zuletzt aktualisiert: Dez. 27, 18:11 | Datenquelle");

}  // namespace

class StatusLineLabelTest final : public QObject
{
    Q_OBJECT
private slots:
    // Characters that mean something in HTML are escaped both in the visible text and in the
    // address, while the plain form keeps them raw; unescaped, the a<b of the first part could be
    // read as a tag.
    void rich_text_of_the_parts()
    {
        StatusLineLabel label;
        label.set_link_style(QStringLiteral("color: #8fb8ff;"));
        label.set_parts(
            {{QStringLiteral("a<b"), {}, {}}, {QStringLiteral("Source"), QStringLiteral("https://x/?a=1&b=2"), {}}});
        QCOMPARE(label.full_text(),
            QStringLiteral("a&lt;b | <a href=\"https://x/?a=1&amp;b=2\" style=\"color: #8fb8ff;\">Source</a>"));
        QCOMPARE(label.full_plain_text(), QStringLiteral("a<b | Source"));
        QCOMPARE(label.textFormat(), Qt::RichText);
        QVERIFY(label.openExternalLinks());
    }

    void gives_way_to_its_room_data()
    {
        QTest::addColumn<int>("width");  // 0 or less: its full width and that much more
        QTest::addColumn<bool>("elided");
        QTest::addColumn<bool>("brief");  // the time shows without its caption
        QTest::addColumn<bool>("link");
        QTest::newRow("room enough") << 0 << false << false << true;
        // 40 pixels are less than the caption before the time takes, so dropping the caption is
        // enough and no "…" is needed.
        QTest::newRow("a little short: the short form") << -40 << true << true << true;
        QTest::newRow("shorter still: cut, the link whole") << 190 << true << false << true;
        QTest::newRow("room for little more than the link") << 110 << true << false << false;
        QTest::newRow("almost none") << 30 << true << false << false;
    }
    void gives_way_to_its_room()
    {
        QFETCH(int, width);
        QFETCH(bool, elided);
        QFETCH(bool, brief);
        QFETCH(bool, link);
        QWidget window;
        auto* layout = new QHBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* label = new StatusLineLabel(&window);
        label->set_parts(LINE);
        layout->addWidget(label);
        const int full = label->sizeHint().width();
        // The hint has to be small, or the layout would hold the window wider than the narrow rows
        // ask for.
        QVERIFY(label->minimumSizeHint().width() < 40);
        // 0 gives the full width, -40 gives 40 pixels less, and a positive number such as 190 is
        // taken as it stands.
        window.resize(width <= 0 ? full + width : width, 30);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(label->full_plain_text(), WHOLE);
        QCOMPARE(label->is_elided(), elided);
        QCOMPARE(label->toolTip(), elided ? WHOLE : QString());
        QCOMPARE(label->text().contains(QStringLiteral("<a ")), link);
        QCOMPARE(label->text() == label->full_text(), !elided);
        QCOMPARE(label->text().startsWith(BRIEF), brief);
        if (elided && !brief)
            QVERIFY(label->text().contains(QStringLiteral("…")));
        const QStringList cut = test::cut_texts(&window);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(u'\n')));
        // Given room again, the line is whole.
        window.resize(full + 10, 30);
        // The label refits when its resize event arrives, so the check is retried while events
        // run.
        QTRY_VERIFY(!label->is_elided());
        QCOMPARE(label->text(), label->full_text());
    }
};

QTEST_MAIN(StatusLineLabelTest)
#include "test_status_line_label.moc"
