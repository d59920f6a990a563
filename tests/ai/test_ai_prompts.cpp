/*
 * Checks the prompt texts that tell a model which tools exist and how to answer, and the context
 * that fills them in. The first tests take the fixed values of sample_context(), so whole lines
 * can be compared exactly. The later ones build the context from a dashboard.json in a temporary
 * data folder, covering defaults, clean-up of values and repeated reading. The chat, structured
 * and retry contracts all end with the runtime context followed by the tag context.
 */
#include "ai/ai_prompts.h"
#include "test_env.h"

#include <QtTest>

using namespace zorv;
using zorv::test::TempDataDir;
using zorv::test::write_file;

namespace {

// EUR differs from the USD used when nothing is saved, so a contract that ignored the context
// would be noticed. The folder path contains a user name, which the runtime prompt must not pass
// on.
AIPromptContractContext sample_context()
{
    AIPromptContractContext context;
    context.lang = QStringLiteral("en");
    context.today = QStringLiteral("2026-03-14");
    context.settlement_currency = QStringLiteral("EUR");
    context.app_data_dir_text = QStringLiteral("/home/alice/.local/share/ZORV");
    context.cost_tags = {QStringLiteral("域名"), QStringLiteral("AI")};
    context.income_tags = {QStringLiteral("工资")};
    context.debt_tags = {QStringLiteral("花呗"), QStringLiteral("信用卡")};
    return context;
}

}  // namespace

class TestAiPrompts : public QObject
{
    Q_OBJECT

private slots:
    // The context carries the real data folder, but the prompt may only keep the "App data dir: "
    // label with some other text: neither the user name nor "/home" may appear.
    void runtime_context_lines_without_the_folder_path()
    {
        const QString text = build_runtime_context_prompt(sample_context());
        const QStringList lines = text.split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 6);  // five lines, each ended by a line break
        QCOMPARE(lines.at(0), QStringLiteral("Today: 2026-03-14"));
        QCOMPARE(lines.at(1), QStringLiteral("Default settlement currency: EUR"));
        QVERIFY(lines.at(2).startsWith(QStringLiteral("App data dir: ")));
        QVERIFY(!text.contains(QStringLiteral("alice")));
        QVERIFY(!text.contains(QStringLiteral("/home")));
        QCOMPARE(lines.at(3),
            QStringLiteral("Finance DB: finance.db is the source of truth for plan/expense/income/debt records."));
        QCOMPARE(lines.at(4),
            QStringLiteral("dashboard.json stores UI settings, editable tags, AI settings, and dashboard layout."));
        QCOMPARE(lines.at(5), QString());
    }

    void tag_context_lists_the_tags_in_order()
    {
        const QStringList lines = build_tag_context_prompt(sample_context()).split(QLatin1Char('\n'));
        // Four lines of text, plus the empty piece that split() yields after the final line break.
        QCOMPARE(lines.size(), 5);
        QVERIFY(lines.at(0).startsWith(QStringLiteral("Tags are user-editable in dashboard.json")));
        QCOMPARE(lines.at(1), QStringLiteral("Cost tags: 域名, AI"));
        QCOMPARE(lines.at(2), QStringLiteral("Income tags: 工资"));
        QCOMPARE(lines.at(3), QStringLiteral("Debt tags: 花呗, 信用卡"));
    }

    void contracts_end_with_runtime_then_tag_context()
    {
        const AIPromptContractContext context = sample_context();
        // Built from the same context instead of being typed out, so rewording either part does
        // not break this test, while swapping the two parts does.
        const QString tail = build_runtime_context_prompt(context) + build_tag_context_prompt(context);
        const QString chat = build_chat_tool_contract_prompt(context);
        const QString structured = build_structured_tool_contract_prompt(context);
        QVERIFY(chat.endsWith(tail));
        QVERIFY(structured.endsWith(tail));
        QVERIFY(build_retry_tool_contract_prompt(context).endsWith(tail));
        QVERIFY(chat.startsWith(QStringLiteral("Always respond with:\n1. A short conversational reply.\n")));
        // The chat form shows its example inside a json code fence; the structured form below asks
        // for a bare JSON object instead.
        QVERIFY(chat.contains(QStringLiteral("```json\n{\"message\":\"done\",\"tools\":[{\"tool\":\"add_server\"")));
        QVERIFY(structured.startsWith(
            QStringLiteral("Return exactly one JSON object with shape {\"message\":\"...\",\"tools\":[...]}\n")));
        QVERIFY(chat.contains(QStringLiteral("- Default missing finance/server/transaction currency to EUR.\n")));
        // The language line is the caller's; the texts are the same for every language.
        AIPromptContractContext zh = context;
        zh.lang = QStringLiteral("zh");
        // Changing only the language must give an identical text, which shows that the contract
        // does not depend on it.
        QCOMPARE(build_chat_tool_contract_prompt(zh), chat);
    }

    // A tool kind added to the contract belongs in this list too. On a failure QVERIFY2 prints the
    // kind that is missing.
    void common_part_names_every_tool_kind()
    {
        const QString chat = build_chat_tool_contract_prompt(sample_context());
        const QStringList kinds = {"add", "update", "cancel", "uncancel", "delete", "add_server", "settle_income",
            "mark_unsettled", "set_ping_targets", "add_ping_target", "remove_ping_target", "set_mini_rate_currencies",
            "set_mini_rate_amounts", "add_schedule_event", "update_schedule_event", "remove_schedule_event",
            "create_transaction", "undo_commit", "update_app_settings", "add_prompt_category", "delete_prompt_category",
            "add_prompt", "update_prompt", "delete_prompt", "toggle_prompt_favorite"};
        for (const QString& kind : kinds)
            QVERIFY2(chat.contains(kind), qPrintable(kind));
        for (const char* colour : {"#60a5fa", "#4ade80", "#fbbf24", "#f472b6", "#a78bfa"})
            QVERIFY(chat.contains(QLatin1String(colour)));
        // The example maps a Chinese request to hide the server monitor card to the settings call
        // that switches it off. A raw string keeps its quotes unescaped, so it can be compared
        // character by character.
        QVERIFY(chat.contains(QStringLiteral(
            R"("隐藏服务器监控卡片" -> {"tool":"update_app_settings","dashboard_visibility":{"server_monitor":false}})")));
        QVERIFY(chat.endsWith(QLatin1Char('\n')));
    }

    // The flag for the final retry may change two lines and must not add or remove any. The
    // collected lines come from the final form, in order.
    void retry_contract_differs_only_in_its_introduction()
    {
        const AIPromptContractContext context = sample_context();
        const QStringList plain = build_retry_tool_contract_prompt(context, false).split(QLatin1Char('\n'));
        const QStringList final_retry = build_retry_tool_contract_prompt(context, true).split(QLatin1Char('\n'));
        // Has to come before the loop, which uses the plain text's line count to index both lists.
        QCOMPARE(plain.size(), final_retry.size());
        QStringList differing;
        for (qsizetype i = 0; i < plain.size(); ++i) {
            if (plain.at(i) != final_retry.at(i))
                differing << final_retry.at(i);
        }
        QCOMPARE(differing,
            QStringList({QStringLiteral("A judge has already determined this request should map to a tool."),
                QStringLiteral("You must produce the most reasonable supported tool using defaults "
                               "instead of asking more questions.")}));
        // Index 1 holds the plain form's wording of a line that the final form replaces; index 3
        // is the same in both.
        QCOMPARE(plain.at(1),
            QStringLiteral("If the latest user request can map to any supported ZORV tool, you MUST return that "
                           "tool."));
        QCOMPARE(plain.at(3), QStringLiteral("Critical defaults:"));
    }

    // A folder passed by the caller is used in place of the default one, and values missing from
    // its dashboard.json are filled with defaults.
    void context_reads_the_given_data_folder()
    {
        TempDataDir home;
        QTemporaryDir other;
        const QString folder = other.path() + QStringLiteral("/data");
        // The currency is padded and in lower case, so JPY below shows that it is trimmed and
        // upper-cased. No debt tags are saved, so the defaults are expected for them.
        QVERIFY(write_file(folder + QStringLiteral("/dashboard.json"),
            R"({"settlement_currency": " jpy ", "tag_categories": {"cost": ["云", "AI"]}})"));
        const AIPromptContractContext context
            = build_prompt_contract_context(QString(), QStringLiteral("2026-01-02"), QString(), folder);
        // An empty language code falls back to Chinese.
        QCOMPARE(context.lang, QStringLiteral("zh"));
        QCOMPARE(context.today, QStringLiteral("2026-01-02"));
        QCOMPARE(context.settlement_currency, QStringLiteral("JPY"));
        QCOMPARE(context.cost_tags, QStringList({QStringLiteral("云"), QStringLiteral("AI")}));
        QCOMPARE(context.debt_tags, QStringList({QStringLiteral("信用卡"), QStringLiteral("花呗")}));
        QCOMPARE(context.app_data_dir_text, folder);

        // A currency given by the caller goes before the saved JPY and is cleaned the same way: "
        // gbp " becomes GBP. Without a date, today's date is used in ISO form.
        const AIPromptContractContext given
            = build_prompt_contract_context(QStringLiteral("en"), std::nullopt, QStringLiteral(" gbp "), folder);
        QCOMPARE(given.settlement_currency, QStringLiteral("GBP"));
        QCOMPARE(given.today, QDate::currentDate().toString(Qt::ISODate));
    }

    // Nothing is saved in this data folder, so currency and tags come from the defaults. Without a
    // folder argument the context takes home.data_dir().
    void context_without_saved_currency_uses_usd()
    {
        TempDataDir home;
        const AIPromptContractContext context = build_prompt_contract_context(QStringLiteral("en"));
        QCOMPARE(context.settlement_currency, QStringLiteral("USD"));
        QCOMPARE(context.app_data_dir_text, home.data_dir());
        QVERIFY(build_runtime_context_prompt(context).contains(QStringLiteral("Default settlement currency: USD\n")));
        QVERIFY(build_structured_tool_contract_prompt(context).contains(
            QStringLiteral("- Default missing finance/server/transaction currency to USD.\n")));
        QCOMPARE(context.cost_tags.first(), QStringLiteral("域名"));
    }

    // The prompts keep the folder, not its contents. A dashboard.json written between two calls
    // must show up in the next text without calling tool_contract_prompts() again.
    void contract_callbacks_read_the_folder_on_each_call()
    {
        TempDataDir home;
        const ToolContractPrompts prompts = tool_contract_prompts(home.data_dir());
        // No dashboard.json has been written yet, so this first call lists the default tags.
        QVERIFY(prompts.chat(QStringLiteral("en")).contains(QStringLiteral("Cost tags: 域名, 服务器")));
        QVERIFY(write_file(home.file(QStringLiteral("dashboard.json")),
            R"({"settlement_currency": "HKD", "tag_categories": {"cost": ["Hosting"]}})"));
        // The same object now gives the saved values: the one saved cost tag replaces the default
        // list instead of being added to it.
        const QString structured = prompts.structured(QStringLiteral("zh"));
        QVERIFY(structured.contains(QStringLiteral("Cost tags: Hosting\n")));
        QVERIFY(structured.contains(QStringLiteral("Default settlement currency: HKD\n")));
        QVERIFY(prompts.retry(QStringLiteral("en"), true).contains(QStringLiteral("A judge has already determined")));
    }
};

// Dates, files and texts need no window, so the tests run without a GUI application.
QTEST_GUILESS_MAIN(TestAiPrompts)
#include "test_ai_prompts.moc"
