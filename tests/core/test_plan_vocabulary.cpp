/*
 * Tests the vocabulary of the plan dashboard: the tag lists for cost, income and debt, the labels
 * and colours that belong to keys, and the group a subscription lands in. Expected lists are
 * written as text joined with | so that a data row can hold them in a QString column, and split()
 * turns them back into lists. Tests about saved lists first write dashboard.json into a
 * TempDataDir and then query functions that read it and remember its content between calls.
 * Unusable content leads to the built-in lists, not to an error.
 */
#include "compat/atomic_file.h"
#include "core/dashboard_core/plan_vocabulary.h"
#include "core/dashboard_core/subscription_item.h"
#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace zorv;

namespace {

// Splitting an empty QString would give a list with one empty entry, so empty text is mapped to an
// empty list first.
QStringList split(const QString& text)
{
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('|'));
}

// A fixture that does not parse is a mistake in the test itself, so qFatal ends the whole run
// instead of failing one row.
Json parse(const char* text)
{
    auto value = parse_json(std::string_view(text));
    if (!value)
        qFatal("bad fixture JSON: %s", text);
    return *value;
}

// QVERIFY returns from the function it stands in, so this helper must return void, and a failed
// write marks the test as failed without leaving the calling slot.
void write_dashboard(const test::TempDataDir& dir, const QByteArray& bytes)
{
    QDir().mkpath(dir.data_dir());
    QVERIFY(test::write_file(dir.file(QStringLiteral("dashboard.json")), bytes));
}

// Sets just the two fields the grouping tests vary; the rest keep their defaults.
SubscriptionItem item(const QString& category, const QString& tag)
{
    SubscriptionItem sub;
    sub.category = category;
    sub.tag = tag;
    return sub;
}

}  // namespace

// Qt Test runs the private slots in order of declaration, and a slot named with the suffix _data
// fills the rows for the slot of the same name.
class PlanVocabularyTest final : public QObject
{
    Q_OBJECT
private slots:
    void builtin_lists_without_a_file()
    {
        test::TempDataDir dir;
        // QCOMPARE on string lists also checks the order, which matters here because grouping
        // falls back to the last entry of a list.
        QCOMPARE(_tag_keys_for_category(QStringLiteral("cost")),
            split(QStringLiteral("域名|服务器|AI|软件|生活|公司|生意|其他")));
        QCOMPARE(_tag_keys_for_category(QStringLiteral("income")), split(QStringLiteral("工资|奖金|副业|投资|其他")));
        QCOMPARE(_tag_keys_for_category(QStringLiteral("debt")), split(QStringLiteral("信用卡|花呗")));
    }

    void normalize_tag_categories_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QString>("cost");
        QTest::addColumn<QString>("income");
        QTest::addColumn<QString>("debt");
        const QString cost = QStringLiteral("域名|服务器|AI|软件|生活|公司|生意|其他");
        const QString income = QStringLiteral("工资|奖金|副业|投资|其他");
        const QString debt = QStringLiteral("信用卡|花呗");
        // Trimming comes before the duplicate check: " AI " becomes "AI", the second "AI" is then
        // a repeat, "" is dropped, and AI and 旅行 remain. Income and debt are absent from the
        // object and take their built-in lists.
        QTest::newRow("blanks, repeats and empties dropped")
            << QByteArray(R"({"cost": [" AI ", "AI", "", "旅行"]})") << QStringLiteral("AI|旅行") << income << debt;
        // U+3000 and U+00A0 count as blanks too, so the second element trims to nothing and is
        // dropped.
        QTest::newRow("ideographic and no-break spaces trimmed")
            << QByteArray("{\"cost\": [\"\u3000AI\u00a0\", \"\u3000\"]}") << QStringLiteral("AI") << income << debt;
        // An empty array is treated like a value of the wrong type: the category gets its built-in
        // list back and does not end up without tags.
        QTest::newRow("empty array, string and number fall back")
            << QByteArray(R"({"cost": [], "income": "x", "debt": 3})") << cost << income << debt;
        // The fallback is decided per category, so an empty cost list does not disturb the saved
        // income and debt lists.
        QTest::newRow("other categories keep their lists")
            << QByteArray(R"({"cost": [], "income": ["A"], "debt": ["B", "B"]})") << cost << QStringLiteral("A")
            << QStringLiteral("B");
        QTest::newRow("case matters") << QByteArray(R"({"debt": ["ai", "AI"]})") << cost << income
                                      << QStringLiteral("ai|AI");
        QTest::newRow("not an object") << QByteArray(R"(["cost"])") << cost << income << debt;
        // Numbers and booleans are turned into their JSON text, while null yields no tag: four
        // elements give three entries.
        QTest::newRow("non-string elements become text")
            << QByteArray(R"({"cost": [12, true, null, 1.5]})") << QStringLiteral("12|true|1.5") << income << debt;
    }
    void normalize_tag_categories()
    {
        QFETCH(QByteArray, raw);
        QFETCH(QString, cost);
        QFETCH(QString, income);
        QFETCH(QString, debt);
        const TagCategories lists = _normalize_tag_categories(parse(raw.constData()));
        QCOMPARE(lists.cost, split(cost));
        QCOMPARE(lists.income, split(income));
        QCOMPARE(lists.debt, split(debt));
    }

    void to_json_keeps_category_order()
    {
        // Keys sorted by name would read cost, debt, income, so this comparison fails if the
        // object does not keep the order of insertion.
        const Json json = _default_tag_categories().to_json();
        std::vector<std::string> keys;
        for (auto it = json.begin(); it != json.end(); ++it)
            keys.push_back(it.key());
        QCOMPARE(keys, (std::vector<std::string> {"cost", "income", "debt"}));
    }

    void saved_lists_from_file_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("cost");
        const QString builtin = QStringLiteral("域名|服务器|AI|软件|生活|公司|生意|其他");
        QTest::newRow("saved") << QByteArray(R"({"tag_categories": {"cost": ["旅行"]}})") << QStringLiteral("旅行");
        // The three bytes EF BB BF in front of the brace must be skipped before parsing, or the
        // saved list would be lost to the built-in one.
        QTest::newRow("byte-order mark accepted")
            << QByteArray("\xEF\xBB\xBF{\"tag_categories\": {\"cost\": [\"旅行\"]}}") << QStringLiteral("旅行");
        QTest::newRow("top-level array") << QByteArray(R"([1, 2])") << builtin;
        QTest::newRow("broken JSON") << QByteArray(R"({"tag_categories": )") << builtin;
        // The byte FF cannot occur in UTF-8, and one such byte makes the whole file count as
        // unusable.
        QTest::newRow("invalid UTF-8") << QByteArray("{\"tag_categories\": {\"cost\": [\"\xff\"]}}") << builtin;
        QTest::newRow("member missing") << QByteArray(R"({"widget_order": []})") << builtin;
    }
    void saved_lists_from_file()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, cost);
        test::TempDataDir dir;
        write_dashboard(dir, content);
        QCOMPARE(_saved_tag_categories().cost, split(cost));
    }

    // The steps build on each other: each query leaves a remembered list behind, and the next
    // write has to displace it. Reordering them changes which kind of change is being detected.
    void saved_lists_follow_rewrites()
    {
        test::TempDataDir dir;
        const QString path = dir.file(QStringLiteral("dashboard.json"));
        write_dashboard(dir, R"({"tag_categories": {"cost": ["A"]}})");
        QCOMPARE(_tag_keys_for_category(QStringLiteral("cost")), QStringList {QStringLiteral("A")});
        // A replacement of the same size (as every store save does) is noticed.
        QVERIFY(save_file_atomic(path, R"({"tag_categories": {"cost": ["B"]}})"));
        QCOMPARE(_tag_keys_for_category(QStringLiteral("cost")), QStringList {QStringLiteral("B")});
        // So is an in-place rewrite that changes the size.
        write_dashboard(dir, R"({"tag_categories": {"cost": ["Longer"]}})");
        QCOMPARE(_tag_keys_for_category(QStringLiteral("cost")), QStringList {QStringLiteral("Longer")});
        // A same-size rewrite in place may fall within one clock tick; the
        // writer then drops what was remembered.
        write_dashboard(dir, R"({"tag_categories": {"cost": ["Shorte"]}})");
        // "Longer" and "Shorte" both have six letters, so the file size gives no hint here. The
        // call has to come after the write and before the next query.
        invalidate_saved_tag_categories();
        QCOMPARE(_tag_keys_for_category(QStringLiteral("cost")), QStringList {QStringLiteral("Shorte")});
        // Deleting the file also counts as a change: without a further invalidate call the eight
        // built-in cost tags are back.
        QFile::remove(path);
        QCOMPARE(_tag_keys_for_category(QStringLiteral("cost")).size(), 8);
    }

    void unknown_category_uses_builtin_cost_list()
    {
        test::TempDataDir dir;
        write_dashboard(dir, R"({"tag_categories": {"cost": ["旅行"]}})");
        QCOMPARE(_tag_keys_for_category(QStringLiteral("cost")), QStringList {QStringLiteral("旅行")});
        // The saved cost list has one entry and the built-in one has eight, so a size of 8 shows
        // that an unknown category bypasses the saved list. "Cost" with a capital and the empty
        // string are unknown as well.
        QCOMPARE(_tag_keys_for_category(QStringLiteral("other")).size(), 8);
        QCOMPARE(_tag_keys_for_category(QStringLiteral("Cost")).size(), 8);
        QCOMPARE(_tag_keys_for_category(QString()).size(), 8);
    }

    void label_for_tag_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("label");
        QTest::newRow("ja") << QStringLiteral("花呗") << QStringLiteral("ja") << QStringLiteral("花唄");
        QTest::newRow("fr") << QStringLiteral("生活") << QStringLiteral("fr") << QStringLiteral("Vie quotidienne");
        QTest::newRow("zh is the key") << QStringLiteral("域名") << QStringLiteral("zh") << QStringLiteral("域名");
        // A tag outside the vocabulary has no translation and is shown as it was typed.
        QTest::newRow("user tag") << QStringLiteral("旅行") << QStringLiteral("en") << QStringLiteral("旅行");
        // A language without labels falls back to the English one, here "Domain".
        QTest::newRow("unknown language") << QStringLiteral("域名") << QStringLiteral("pt") << QStringLiteral("Domain");
        QTest::newRow("empty key") << QString() << QStringLiteral("en") << QString();
        QTest::newRow("AI in German") << QStringLiteral("AI") << QStringLiteral("de") << QStringLiteral("KI");
    }
    void label_for_tag()
    {
        QFETCH(QString, tag);
        QFETCH(QString, lang);
        QFETCH(QString, label);
        QCOMPARE(_label_for_tag(tag, lang), label);
    }

    void labels_and_colours()
    {
        QCOMPARE(category_label(QStringLiteral("debt"), QStringLiteral("ko")), QStringLiteral("부채"));
        QCOMPARE(category_label(QStringLiteral("debt"), QStringLiteral("pt")), QStringLiteral("Debt"));
        QCOMPARE(billing_label(QStringLiteral("once"), QStringLiteral("ja")), QStringLiteral("一回のみ"));
        // An unknown billing key is returned unchanged as its own label.
        QCOMPARE(billing_label(QStringLiteral("weekly"), QStringLiteral("en")), QStringLiteral("weekly"));
        QCOMPARE(tag_color(QStringLiteral("服务器")), QStringLiteral("#a855f7"));
        // Tags without a colour of their own share this default.
        QCOMPARE(tag_color(QStringLiteral("旅行")), QStringLiteral("#6b7280"));
        QVERIFY(is_billing_key(QStringLiteral("quarterly")));
        QVERIFY(!is_billing_key(QStringLiteral("Quarterly")));
        QVERIFY(is_category_key(QStringLiteral("income")));
        // "other" is refused as a category key, although _tag_keys_for_category answers it with
        // the built-in cost list.
        QVERIFY(!is_category_key(QStringLiteral("other")));
    }

    // The rows pin down the order of the rules: a legacy tag is mapped to its newer group first,
    // then a tag found in the list is kept, and whatever is left goes to the last entry of the
    // list.
    void subscription_groups_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("group");
        const QByteArray none;
        QTest::newRow("legacy cost tag") << none << QStringLiteral("cost") << QStringLiteral("房租")
                                         << QStringLiteral("生活");
        // 房租 would map to 生活, but the saved list no longer has that entry, so the last one, 软件,
        // takes the item.
        QTest::newRow("legacy tag after 生活 deleted")
            << QByteArray(R"({"tag_categories": {"cost": ["域名", "其他", "软件"]}})") << QStringLiteral("cost")
            << QStringLiteral("房租") << QStringLiteral("软件");
        // The legacy mapping applies to costs. On an income 房租 is just an unknown tag and goes to
        // the last income entry, 其他.
        QTest::newRow("legacy tag on an income")
            << none << QStringLiteral("income") << QStringLiteral("房租") << QStringLiteral("其他");
        // 电费 is in the saved list, yet the item still goes to 生活, because the legacy mapping is
        // applied before the exact match.
        QTest::newRow("user tag 电费 never receives items")
            << QByteArray(R"({"tag_categories": {"cost": ["生活", "电费"]}})") << QStringLiteral("cost")
            << QStringLiteral("电费") << QStringLiteral("生活");
        QTest::newRow("empty debt tag") << none << QStringLiteral("debt") << QString() << QStringLiteral("花呗");
        // The tag is compared untrimmed, so " AI" does not match "AI" and falls to the last entry.
        QTest::newRow("untrimmed tag") << none << QStringLiteral("cost") << QStringLiteral(" AI")
                                       << QStringLiteral("其他");
        // The catch-all is found by position, not by name: 旅行 stands after 其他 and therefore
        // receives the unknown tag.
        QTest::newRow("appended tag becomes the catch-all")
            << QByteArray(R"({"tag_categories": {"cost": ["域名", "其他", "旅行"]}})") << QStringLiteral("cost")
            << QStringLiteral("xyz") << QStringLiteral("旅行");
        QTest::newRow("exact match kept")
            << none << QStringLiteral("cost") << QStringLiteral("服务器") << QStringLiteral("服务器");
    }
    void subscription_groups()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, category);
        QFETCH(QString, tag);
        QFETCH(QString, group);
        test::TempDataDir dir;
        // Rows with empty content write no file, so they run against the built-in lists.
        if (!content.isEmpty())
            write_dashboard(dir, content);
        QCOMPARE(_normalize_subscription_tag(item(category, tag)), group);
    }
};

// Supplies main() with a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(PlanVocabularyTest)
#include "test_plan_vocabulary.moc"
