// Collapsible group sections: header input, state changes and the height animation.

#include "dashboard/collapsible_section.h"
#include "widgets/reorder_kit.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>

using namespace zorv;

namespace {

// Decodes the literal as UTF-8, so that the Chinese titles and the arrow glyphs in the
// expectations compare equal to what the widget shows.
QString u(const char* text)
{
    return QString::fromUtf8(text);
}

// Delivers one synthetic event straight to the widget and returns once its handlers have run.
// `button` is the one that caused the event and `buttons` are those held after it: a move passes
// NoButton with the held button, a release passes its button with none held.
void send_mouse(QWidget* target, QEvent::Type type, const QPoint& pos, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, pos, target->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// Presses the header, moves it by `dx` with the button held, and lets go.
void press_move_release(CollapsibleSection& section, int dx, Qt::MouseButton button = Qt::LeftButton)
{
    QWidget* header = section.header_row();
    const QPoint start(20, 10);
    send_mouse(header, QEvent::MouseButtonPress, start, button, button);
    // With `dx` at 0 no move is sent at all, so the press and release form a plain click on one
    // spot.
    if (dx > 0)
        send_mouse(header, QEvent::MouseMove, start + QPoint(dx, 0), Qt::NoButton, button);
    send_mouse(header, QEvent::MouseButtonRelease, start + QPoint(dx, 0), button, Qt::NoButton);
}

// The end value of the running height animation.
int animation_end(const CollapsibleSection& section)
{
    // Reads only the group's first animation, so the height animation has to stay at index 0. With
    // no parallel group running the result is -1, which no real height equals.
    auto* group = qobject_cast<QParallelAnimationGroup*>(section.animation());
    return group ? qobject_cast<QPropertyAnimation*>(group->animationAt(0))->endValue().toInt() : -1;
}

// Builds a row of fixed height that carries its key in the `sort_key` property. It has no parent
// yet, so the caller has to hand it on, as the animation test does with add_widget().
QWidget* row(const QString& key, int height = 30)
{
    auto* widget = new QLabel(key);
    widget->setProperty("sort_key", key);
    widget->setFixedHeight(height);
    return widget;
}

}  // namespace

// Each test builds its own section. A section given a tag key, even an empty one, gets the rich
// header; one built from a title alone gets the toggle button instead. Tests that press the header
// row therefore pass a tag, and tests that use toggle_button() leave it out.
class CollapsibleSectionTest final : public QObject
{
    Q_OBJECT
private slots:
    void click_toggles_drag_does_not_data();
    void click_toggles_drag_does_not();
    void right_click_asks_for_the_menu();
    void set_expanded_signals_only_real_changes();
    void collapsing_a_hidden_list_ends_at_once();
    void empty_section_expands_to_height_one();
    void animations_end_with_limits_lifted();
    void header_kind_data();
    void header_kind();
    void keys_data();
    void keys();
    void title_shown_as_typed();
    void simple_header_texts();
};

void CollapsibleSectionTest::click_toggles_drag_does_not_data()
{
    QTest::addColumn<int>("dx");
    QTest::addColumn<bool>("toggled");
    QTest::addColumn<int>("drags");
    // The rows are built from the platform's own drag distance, so the boundary is met whatever
    // the system sets. With a distance of 10, a move of 9 still counts as a click and a move of 10
    // is a drag.
    const int distance = QApplication::startDragDistance();
    QTest::newRow("click") << 0 << true << 0;
    QTest::newRow("short of the distance") << distance - 1 << true << 0;
    QTest::newRow("at the distance") << distance << false << 1;
}

void CollapsibleSectionTest::click_toggles_drag_does_not()
{
    QFETCH(int, dx);
    CollapsibleSection section(u("生活"), nullptr, u("生活"), u("12 USD"), u("zh"), u("cost:生活"));
    section.show();
    QSignalSpy expanded(&section, &CollapsibleSection::expanded_changed);
    QSignalSpy drags(&section, &CollapsibleSection::drag_requested);
    press_move_release(section, dx);
    // A new section starts collapsed, so a single toggle leaves it expanded and `toggled` can be
    // compared with the state itself.
    QTEST(section.is_expanded(), "toggled");
    QCOMPARE(expanded.size(), section.is_expanded() ? 1 : 0);
    QTEST(int(drags.size()), "drags");
}

void CollapsibleSectionTest::right_click_asks_for_the_menu()
{
    CollapsibleSection section(u("AI"), nullptr, u("AI"));
    section.show();
    QSignalSpy expanded(&section, &CollapsibleSection::expanded_changed);
    QSignalSpy menu(&section, &CollapsibleSection::category_menu_requested);
    press_move_release(section, 0, Qt::RightButton);
    QVERIFY(!section.is_expanded());
    QCOMPARE(expanded.size(), 0);
    QCOMPARE(menu.size(), 1);
    // The signal carries the tag first and the global position second. (20, 10) is the point where
    // press_move_release() presses and, without a move, also lets go.
    QCOMPARE(menu[0][0].toString(), u("AI"));
    QCOMPARE(menu[0][1].toPoint(), section.header_row()->mapToGlobal(QPoint(20, 10)));
}

void CollapsibleSectionTest::set_expanded_signals_only_real_changes()
{
    CollapsibleSection section(u("Cancelled"));
    QSignalSpy expanded(&section, &CollapsibleSection::expanded_changed);
    // The section is collapsed already, so this call changes nothing and must stay silent.
    section.set_expanded(false);
    // Here the state does change, but the third argument, false, holds the signal back. The next
    // call then finds the section expanded, which is why the count is still 0 after three calls.
    section.set_expanded(true, false, false);
    QVERIFY(section.is_expanded());
    section.set_expanded(true);
    QCOMPARE(expanded.size(), 0);
    section.set_expanded(false);
    QCOMPARE(expanded.size(), 1);
    QCOMPARE(expanded[0][0].toBool(), false);
    // Setting the state never re-enters through the toggle button.
    QVERIFY(!section.toggle_button()->isChecked());
}

void CollapsibleSectionTest::collapsing_a_hidden_list_ends_at_once()
{
    CollapsibleSection section(u("AI"), nullptr, u("AI"));
    section.show();
    // The list of a new section is hidden, so there is no height to shrink even though animation
    // is asked for: no animation is left running and the list stays hidden.
    section.set_expanded(false, true);
    QVERIFY(!section.animation());
    QVERIFY(section.row_list()->isHidden());
}

void CollapsibleSectionTest::empty_section_expands_to_height_one()
{
    CollapsibleSection section(u("AI"), nullptr, u("AI"));
    section.show();
    section.set_expanded(true, true);
    QVERIFY(section.animation());
    // Without rows the expansion still runs as an animation, and its end value is 1 rather than 0.
    QCOMPARE(animation_end(section), 1);
    // A parallel group lasts as long as its longest member, so this bounds every animation in the
    // group, not just the height.
    QCOMPARE(section.animation()->duration(), 260);
}

void CollapsibleSectionTest::animations_end_with_limits_lifted()
{
    CollapsibleSection section(u("AI"), nullptr, u("AI"));
    section.add_widget(row(u("a")));
    section.add_widget(row(u("b")));
    QCOMPARE(section.count(), 2);
    section.show();
    section.set_expanded(true, true);
    // The animation aims at the list's own size hint, here that of two rows of 30 px, so there is
    // no jump when the height limits are lifted at the end.
    QCOMPARE(animation_end(section), section.row_list()->sizeHint().height());
    // The animation advances only while events are processed; QTRY_VERIFY does that while it waits
    // for the pointer to become null.
    QTRY_VERIFY(!section.animation());
    QVERIFY(section.row_list()->isVisible());
    // A limit left at the last animated height would cut off rows added later.
    QCOMPARE(section.row_list()->minimumHeight(), 0);
    QCOMPARE(section.row_list()->maximumHeight(), CollapsibleSection::MAX_HEIGHT);

    section.set_expanded(false, true);
    QCOMPARE(animation_end(section), 0);
    // Expanding again during the collapse starts over from 0.
    section.set_expanded(true, true);
    // No events have been processed since the collapse began, so the list has had no time to
    // shrink. A start value of 0 therefore cannot come from its current height.
    auto* group = qobject_cast<QParallelAnimationGroup*>(section.animation());
    QCOMPARE(qobject_cast<QPropertyAnimation*>(group->animationAt(0))->startValue().toInt(), 0);
    // This interrupts the expansion in turn. The last call decides the outcome: the list ends
    // hidden, and its maximum height is free again here too.
    section.set_expanded(false, true);
    QTRY_VERIFY(!section.animation());
    QVERIFY(section.row_list()->isHidden());
    QCOMPARE(section.row_list()->maximumHeight(), CollapsibleSection::MAX_HEIGHT);

    section.clear();
    QCOMPARE(section.count(), 0);
}

void CollapsibleSectionTest::header_kind_data()
{
    QTest::addColumn<std::optional<QString>>("tag");
    QTest::addColumn<bool>("rich");
    QTest::newRow("no tag key") << std::optional<QString>() << false;
    // A missing tag and an empty one are different cases: only the missing one gives the simple
    // header.
    QTest::newRow("empty tag key") << std::optional<QString>(u("")) << true;
    QTest::newRow("tag key") << std::optional<QString>(u("域名")) << true;
}

void CollapsibleSectionTest::header_kind()
{
    QFETCH(std::optional<QString>, tag);
    QFETCH(bool, rich);
    CollapsibleSection section(u("Title"), nullptr, tag, u("8,642 CNY"), u("en"));
    QCOMPARE(section.has_rich_header(), rich);
    QCOMPARE(section.toggle_button() == nullptr, rich);
    if (rich) {
        QCOMPARE(section.header_row()->objectName(), u("SubRow"));
        QCOMPARE(section.summary_label()->text(), u("8,642 CNY"));
        QCOMPARE(section.period_label()->text(), u("/mo"));
        // The label lets mouse events through to the header row, which is where clicks and drags
        // are handled.
        QVERIFY(section.summary_label()->testAttribute(Qt::WA_TransparentForMouseEvents));
    }
}

// The two keys fall back in different orders. The group key takes the state key, then the tag,
// then the title; the sort key takes the tag, then the state key, then the title. Tag "AI" with
// state "cost:AI" thus gives group "cost:AI" and sort "AI".
void CollapsibleSectionTest::keys_data()
{
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("sort");
    QTest::newRow("tag and state") << u("AI") << u("cost:AI") << u("cost:AI") << u("AI");
    QTest::newRow("state only") << u("") << u("income:settled") << u("income:settled") << u("income:settled");
    QTest::newRow("tag only") << u("AI") << u("") << u("AI") << u("AI");
    QTest::newRow("neither: the title") << u("") << u("") << u("Title") << u("Title");
}

void CollapsibleSectionTest::keys()
{
    QFETCH(QString, tag);
    QFETCH(QString, state);
    CollapsibleSection section(u("Title"), nullptr, tag, {}, u("zh"), state);
    QTEST(section.group_key(), "group");
    QTEST(section.sort_key(), "sort");
    // The sort key is also published as a property, under the same name that row() sets on plain
    // rows.
    QTEST(section.property("sort_key").toString(), "sort");
    // Rows move only within their own section.
    QCOMPARE(section.row_list()->list_key(), section.group_key());
    QCOMPARE(section.row_list()->mime_type(), QString::fromLatin1(DASHBOARD_ITEM_MIME));
}

void CollapsibleSectionTest::title_shown_as_typed()
{
    CollapsibleSection section(u("R&D <b>x</b>"), nullptr, u("R&D"), {}, u("zh"));
    QTextDocument rendered;
    // The label holds rich text, so the title has to be escaped in it. Rendering it and reading
    // back the plain text shows that `&` and `<b>` come out as characters, not as markup.
    rendered.setHtml(section.title_label()->text());
    QCOMPARE(rendered.toPlainText(), u("● R&D <b>x</b>"));
    // A tag without a colour of its own has the grey dot; the Chinese period.
    QVERIFY(section.title_label()->text().contains(u("#6b7280")));
    QCOMPARE(section.period_label()->text(), u("/月"));
    section.set_title(u("other"));  // a rich header keeps its title
    rendered.setHtml(section.title_label()->text());
    QCOMPARE(rendered.toPlainText(), u("● R&D <b>x</b>"));
}

void CollapsibleSectionTest::simple_header_texts()
{
    CollapsibleSection section(u("Cancelled"));
    // The arrow is a different glyph at construction than after set_title(), so the two
    // expectations differ in more than the title.
    QCOMPARE(section.toggle_button()->text(), u("▶ Cancelled"));
    section.set_title(u("Cancelled (2)"));
    QCOMPARE(section.toggle_button()->text(), u("▸ Cancelled (2)"));
    QSignalSpy expanded(&section, &CollapsibleSection::expanded_changed);
    // A click takes the path through the button's own signal, unlike set_expanded(), and must
    // still report the change exactly once.
    section.toggle_button()->click();
    QVERIFY(section.is_expanded());
    QCOMPARE(section.toggle_button()->text(), u("▾ Cancelled (2)"));
    QCOMPARE(expanded.size(), 1);
}

QTEST_MAIN(CollapsibleSectionTest)
#include "test_collapsible_section.moc"
