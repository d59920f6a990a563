/*
 * Tests how an assistant run is put into words and drawn: run events are merged into a short
 * activity list, the list is turned into step texts and a summary link, and both are set into the
 * chat's HTML beside the messages. Small helpers build events, payloads and histories from UTF-8
 * literals, so that a table row holds just the input and the expected text. The table-driven tests
 * call the text functions directly; the document tests search the HTML or its plain text. The last
 * test feeds one growing conversation to a TranscriptView and compares the browser's document with
 * one drawn afresh after each change, so its steps depend on the state left by the steps before.
 */
#include "assistant/activity_transcript.h"
#include "assistant/transcript_view.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextLayout>

using namespace zorv;

namespace {

QString u(const char* text)
{
    return QString::fromUtf8(text);
}

// Kinds are plain ASCII constants, so Latin-1 is enough for them, while messages may hold Chinese
// text and go through u(). With no payload given the event carries an empty object, which is why
// rows without one expect "{}".
AgentRunEvent ev(const char* kind, const char* message = "", const Json& payload = Json::object())
{
    return event(QString::fromLatin1(kind), u(message), payload);
}

// The result is an array even for a single item, the shape in which the payload keys "tools" and
// "notes" are passed in these tests.
Json list(std::initializer_list<const char*> items)
{
    Json out = Json::array();
    for (const char* item : items)
        out.push_back(item);
    return out;
}

// Payloads are compared in this form, so a mismatch prints as readable text instead of two opaque
// JSON values.
QString line(const Json& value)
{
    return QString::fromStdString(dump_json(value, JsonStyle::Line));
}

// Goes through a real QTextDocument, so tags vanish, entities are decoded, and both a <br> and the
// end of a block come out as a newline. Tests use it to check what is read, apart from the markup
// that produced it.
QString plain_text_of(const QString& html)
{
    QTextDocument document;
    document.setHtml(html);
    return document.toPlainText();
}

// What a reader sees: every character with its colour and link, and each
// run of blocks with one look (alignment, margins) as one line. A line break
// inside a block and one between two blocks of the same look read the same.
QStringList document_outline(const QTextDocument* document)
{
    // A finished line is "key|[text:colour link]...", where key is the look of its blocks. key and
    // line belong to the line being built, run_text and run_attributes to the stretch of equal
    // characters not yet added to it.
    QStringList out;
    QString key;
    QString line;
    QString run_text;
    QString run_attributes;
    auto close_run = [&] {
        // The two-argument arg() fills both places in one pass, so a "%2" inside the chat text
        // stays as it is. An empty run adds nothing, which makes a second close harmless.
        if (!run_text.isEmpty())
            line += QStringLiteral("[%1:%2]").arg(run_text, run_attributes);
        run_text.clear();
    };
    auto add = [&](QChar c, const QString& attributes) {
        // A change of colour or link ends the run, so two neighbouring fragments that look alike
        // join into one. How the text was cut into fragments therefore leaves no trace in the
        // outline.
        if (attributes != run_attributes)
            close_run();
        run_attributes = attributes;
        run_text += c;
    };
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const QTextBlockFormat format = block.blockFormat();
        // Alignment, both margins and line height decide whether two blocks look the same. A block
        // differing in just one of them starts a new outline line.
        const QString block_key = QStringLiteral("%1|%2|%3|%4")
                                      .arg(int(format.alignment()))
                                      .arg(format.topMargin())
                                      .arg(format.bottomMargin())
                                      .arg(format.lineHeight());
        if (block_key == key && block != document->begin()) {
            // The break takes the attributes of the run before it, so it does not split that run.
            // Two like blocks "a" and "b" in one colour give the single run "a\nb", just as one
            // block with a line break does.
            add(u'\n', run_attributes);
        } else {
            // The open run has to be added to the line before the line is stored, or its text
            // would land in the next one. On the first block key and line are both empty, so
            // nothing is stored.
            close_run();
            if (!key.isEmpty() || !line.isEmpty())
                out << key + u'|' + line;
            key = block_key;
            line.clear();
            run_attributes.clear();
        }
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QString attributes
                = fragment.charFormat().foreground().color().name() + u' ' + fragment.charFormat().anchorHref();
            // QTextDocument keeps a <br> as the Unicode line separator inside a block. Mapping it
            // to a newline makes it equal to the break added between two like blocks.
            for (QChar c : fragment.text())
                add(c == QChar::LineSeparator ? QChar(u'\n') : c, attributes);
        }
    }
    // The loop stores a line only when the look changes, so the last one is still open here. An
    // empty document, which has one empty block, thus gives one entry and not an empty list.
    close_run();
    out << key + u'|' + line;
    return out;
}

ChatHistory chat(std::initializer_list<std::pair<const char*, const char*>> messages)
{
    ChatHistory out;
    for (const auto& [role, content] : messages)
        out.append({u(role), u(content)});
    return out;
}

}  // namespace

// Qt Test runs the private slots in order of declaration. A slot named like a test with "_data"
// added fills that test's table first, and the test then runs once for each row, reading the
// columns back by name with QFETCH.
class TestActivityTranscript : public QObject
{
    Q_OBJECT

private slots:
    // ---- the activity list ------------------------------------------------------------------

    void merging_data()
    {
        QTest::addColumn<QList<AgentRunEvent>>("events");
        QTest::addColumn<QStringList>("kept");  // kind:message of each entry left
        QTest::addColumn<QString>("last_payload");

        const Json first = {{"tool_count", 1}};
        const Json second = {{"tool_count", 1}, {"tools", list({"记录项目：Netflix"})}};
        // Progress replaces progress even though the messages differ, "a" and then "b", so a
        // stream of progress reports takes up one entry.
        QTest::newRow("two progress in a row keep the newer")
            << QList<AgentRunEvent> {ev(TOOL_PROGRESS, "a"), ev(TOOL_PROGRESS, "b")} << QStringList {"tool_progress:b"}
            << "{}";
        // Spaces around the message are ignored in the comparison but not removed: the kept entry
        // is the newer event as it came, with its spaces and its fuller payload.
        QTest::newRow("same kind and trimmed message keep the newer payload")
            << QList<AgentRunEvent> {ev(TOOL_DETECTED, "已识别 1 个可执行操作", first),
                   ev(TOOL_DETECTED, " 已识别 1 个可执行操作 ", second)}
            << QStringList {u("tool_detected: 已识别 1 个可执行操作 ")} << line(second);
        QTest::newRow("worker and executor detect the same batch (en)")
            << QList<AgentRunEvent> {ev(TOOL_DETECTED, "Detected 1 executable action(s)", first),
                   ev(TOOL_DETECTED, "Detected 1 executable action(s)", second)}
            << QStringList {"tool_detected:Detected 1 executable action(s)"} << line(second);
        // The message "p" comes twice but under different kinds, so both entries stay: the kind is
        // part of what makes two events the same.
        QTest::newRow("other kinds append")
            << QList<AgentRunEvent> {ev(RUN_STARTED, "s"), ev(TOOL_PROGRESS, "p"), ev(TOOL_STARTED, "p")}
            << QStringList {"run_started:s", "tool_progress:p", "tool_started:p"} << "{}";
        // These two kinds are dropped on arrival. Otherwise a streamed answer would push the real
        // steps out of the limited list, one delta after another.
        QTest::newRow("deltas and model completion are no activity")
            << QList<AgentRunEvent> {ev(RUN_STARTED, "s"), ev(TEXT_DELTA, "x"), ev(MODEL_COMPLETED)}
            << QStringList {"run_started:s"} << "{}";
    }
    void merging()
    {
        QFETCH(QList<AgentRunEvent>, events);
        QFETCH(QStringList, kept);
        QFETCH(QString, last_payload);
        QList<AgentRunEvent> list_of_events;
        // Events go in one at a time, as in a live run, since the outcome depends on what is
        // already in the list.
        for (const AgentRunEvent& event : events)
            merge_activity_event(list_of_events, event);
        QStringList got;
        for (const AgentRunEvent& event : list_of_events)
            got << event.kind + u':' + event.message;
        QCOMPARE(got, kept);
        // constLast() needs a list that is not empty, so each row must keep at least one event.
        QCOMPARE(QString::fromStdString(dump_json(list_of_events.constLast().payload, JsonStyle::Line)), last_payload);
    }

    void thirteenth_entry_drops_the_oldest()
    {
        QList<AgentRunEvent> events;
        // The messages differ, so none of the 13 merges with its neighbour and the limit alone
        // decides what goes. agent_event is called here because inside a QObject class the plain
        // name event finds the member QObject::event.
        for (int i = 1; i <= 13; ++i)
            merge_activity_event(
                events, agent_event(QString::fromLatin1(TOOL_STARTED), QStringLiteral("step %1").arg(i)));
        QCOMPARE(events.size(), 12);
        QCOMPARE(events.constFirst().message, QStringLiteral("step 2"));
        QCOMPARE(events.constLast().message, QStringLiteral("step 13"));
    }

    void step_texts_data()
    {
        QTest::addColumn<AgentRunEvent>("event");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("mark");
        QTest::addColumn<QString>("colour");

        // The tool summary in the payload wins over the event's message and is trimmed. A step
        // that is neither a success nor a failure gets the dot and the grey colour.
        QTest::newRow("detected with a summary")
            << ev(TOOL_DETECTED, "已识别 1 个可执行操作", {{"tools", list({" 新增项目: Netflix "})}}) << "zh"
            << u("新增项目: Netflix") << u("·") << "#a8a29e";
        // Without tool summaries the count is used: 3 gives "3 actions", while the row with a
        // count of 1 gives the text without a number. The message "x" is shown in neither case.
        QTest::newRow("detected by count")
            << ev(TOOL_DETECTED, "x", {{"tool_count", 3}}) << "zh" << u("识别到 3 个操作") << u("·") << "#a8a29e";
        QTest::newRow("detected by count en") << ev(TOOL_DETECTED, "x", {{"tool_count", 3}}) << "en"
                                              << "Detected 3 actions" << u("·") << "#a8a29e";
        QTest::newRow("detected alone") << ev(TOOL_DETECTED, "x", {{"tool_count", 1}}) << "en"
                                        << "Detected action" << u("·") << "#a8a29e";
        QTest::newRow("started") << ev(TOOL_STARTED, "正在查询", {{"tools", list({"查询财务"})}}) << "zh"
                                 << u("查询财务") << u("·") << "#a8a29e";
        // The first note has no known summary, so the search goes on to "Added item: Netflix",
        // which is then put into the interface language.
        QTest::newRow("write completed with a note")
            << ev(TOOL_COMPLETED, "工具执行完成", {{"notes", list({"AI validator ok", "Added item: Netflix"})}}) << "zh"
            << u("记录项目：Netflix") << u("✓") << "#a7f3d0";
        QTest::newRow("write completed without a known note")
            << ev(TOOL_COMPLETED, "Tool execution completed", {{"notes", list({"Deleted prompt category: x"})}}) << "en"
            << "Write completed" << u("✓") << "#a7f3d0";
        // The step itself succeeded although nothing was written, so it keeps the check mark and
        // the text carries the reason. A bare "Write completed" would mislead the reader here.
        QTest::newRow("a write step that wrote nothing names why")
            << ev(TOOL_COMPLETED, "Tool execution completed", {{"notes", list({"Skipped duplicate item: Gym"})}})
            << "en"
            << "Skipped duplicate item: Gym" << u("✓") << "#a7f3d0";
        QTest::newRow("a write step that had nothing to do")
            << ev(TOOL_COMPLETED, "工具执行完成", {{"notes", list({"No changes were applied."})}}) << "zh"
            << u("没有做任何修改") << u("✓") << "#a7f3d0";
        // A query also ends in TOOL_COMPLETED but must not read as a write. Its own message is
        // shown and the row count in the notes is left out.
        QTest::newRow("read-only query (zh)") << ev(TOOL_COMPLETED, "查询完成", {{"notes", list({"finance: 2 条"})}})
                                              << "zh" << u("查询完成") << u("✓") << "#a7f3d0";
        QTest::newRow("read-only query (en)")
            << ev(TOOL_COMPLETED, "Query completed", {{"notes", list({"dashboard: 4 rows"})}}) << "en"
            << "Query completed" << u("✓") << "#a7f3d0";
        QTest::newRow("verified") << ev(VERIFY_COMPLETED, "校验通过", {{"verified", true}}) << "zh" << u("校验通过")
                                  << u("✓") << "#a7f3d0";
        // The message is Chinese and the language English, yet the English text is expected:
        // wording, mark and colour follow the verified flag and the language, not the message.
        QTest::newRow("not verified") << ev(VERIFY_COMPLETED, "校验失败", {{"verified", false}}) << "en"
                                      << "Verification failed" << u("!") << "#ef4444";
        // A failure has no fixed wording. The reason it carries is shown, trimmed.
        QTest::newRow("failed") << ev(RUN_FAILED, "  Invalid API key ") << "en"
                                << "Invalid API key" << u("!") << "#ef4444";
    }
    void step_texts()
    {
        QFETCH(AgentRunEvent, event);
        QFETCH(QString, lang);
        QFETCH(QString, text);
        QFETCH(QString, mark);
        QFETCH(QString, colour);
        QCOMPARE(_activity_detail_text(event, lang), text);
        QCOMPARE(_activity_status_symbol(event), mark);
        QCOMPARE(activity_status_colour(event), colour);
    }

    void note_summaries_data()
    {
        QTest::addColumn<QStringList>("notes");
        QTest::addColumn<QString>("zh");
        QTest::addColumn<QString>("en");
        QTest::newRow("item") << QStringList {"Added item: Netflix 15 USD"} << u("记录项目：Netflix 15 USD")
                              << "Added item: Netflix 15 USD";
        // The first note that has a summary decides. The blank one and "No changes were applied."
        // are passed over, and the extra spaces around the server name are removed.
        QTest::newRow("server after a blank and an unknown note")
            << QStringList {"  ", "No changes were applied.", " Updated server:  a.example "}
            << u("更新服务器：a.example") << "Updated server: a.example";
        QTest::newRow("prompt category") << QStringList {"Added prompt category: Work"} << u("加入提示词分类：Work")
                                         << "Added prompt category: Work";
        // The note's commit id stays out of the summary; the reader sees only that a transaction
        // was recorded.
        QTest::newRow("transaction") << QStringList {"create_transaction commit_id=c1"} << u("记录流水")
                                     << "Recorded transaction";
        // Notes of these kinds give an empty string, which tells the caller to fall back to a
        // general text such as "Write completed".
        QTest::newRow("no summary") << QStringList {"Deleted prompt category: Old", "Updated prompt favorite: T"}
                                    << QString() << QString();
    }
    void note_summaries()
    {
        QFETCH(QStringList, notes);
        QFETCH(QString, zh);
        QFETCH(QString, en);
        QCOMPARE(_note_summary_text(notes, QStringLiteral("zh")), zh);
        // "ja" stands for a language without texts of its own: whatever is not Chinese gets
        // English.
        QCOMPARE(_note_summary_text(notes, QStringLiteral("ja")), en);
    }

    void summary_link_data()
    {
        QTest::addColumn<QList<AgentRunEvent>>("visible");
        QTest::addColumn<bool>("awaiting");
        QTest::addColumn<QString>("zh");
        QTest::addColumn<QString>("en");
        const AgentRunEvent detected = ev(TOOL_DETECTED, "d", {{"tools", list({"新增项目: Gym"})}});
        const AgentRunEvent completed = ev(TOOL_COMPLETED, "c", {{"notes", list({"Added item: Gym"})}});
        // The failure comes first and a successful write after it, and still the link stays
        // neutral. "Completed: ..." over a run that failed somewhere would claim too much.
        QTest::newRow("a failure anywhere") << QList<AgentRunEvent> {ev(RUN_FAILED, "x"), completed} << false
                                            << u("查看执行结果") << "View action result";
        // Both events could name the action. The note of the finished write wins over the summary
        // of the detected tool, because it tells what was done and not what was planned.
        QTest::newRow("newest note summary") << QList<AgentRunEvent> {detected, completed} << false
                                             << u("已执行：记录项目：Gym") << "Completed: Added item: Gym";
        // The tool summary is put in as it stands, so the English link holds Chinese text here.
        // Only the words before it follow the language.
        QTest::newRow("tools of the detected step")
            << QList<AgentRunEvent> {detected} << false << u("已执行：新增项目: Gym") << u("Completed: 新增项目: Gym");
        QTest::newRow("nothing to name") << QList<AgentRunEvent> {ev(TOOL_STARTED, "x")} << false << u("已执行的操作")
                                         << "Completed actions";
        // The detected step still names "Gym", but the later note shows that it was skipped.
        // Falling back to the detected summary would report a write that did not happen.
        QTest::newRow("a write step that wrote nothing") << QList<AgentRunEvent> {detected,
            ev(TOOL_COMPLETED, "c", {{"notes", list({"Skipped duplicate item: Gym"})}})}
                                                         << false << u("没有做任何修改") << "Nothing was changed";
        // This note has no summary but does not say that nothing was written either, so the link
        // falls back to the tools of the detected step.
        QTest::newRow("a write step of other appliers' lines")
            << QList<AgentRunEvent> {detected, ev(TOOL_COMPLETED, "c", {{"notes", list({"Cancelled item: Gym"})}})}
            << false << u("已执行：新增项目: Gym") << u("Completed: 新增项目: Gym");
        // The same list as in the detected-step row, now with awaiting set: only the opening words
        // change, since the action has not run yet.
        QTest::newRow("a confirmation pause") << QList<AgentRunEvent> {detected} << true << u("等待确认：新增项目: Gym")
                                              << u("Awaiting confirmation: 新增项目: Gym");
    }
    void summary_link()
    {
        QFETCH(QList<AgentRunEvent>, visible);
        QFETCH(bool, awaiting);
        QFETCH(QString, zh);
        QFETCH(QString, en);
        QCOMPARE(_activity_summary_text(visible, QStringLiteral("zh"), awaiting), zh);
        QCOMPARE(_activity_summary_text(visible, QStringLiteral("de"), awaiting), en);
    }

    // ---- the document -------------------------------------------------------------------------

    void messages_are_escaped_and_broken_into_lines()
    {
        const ChatHistory messages = chat({{"user", "a < b & c's\nnext line"}, {"assistant", "<b>not bold</b>"}});
        const QString html = _chat_transcript_html(messages, QStringLiteral("en"));
        // Escaping has to come before newlines become <br>; the other way round the breaks
        // themselves would be escaped and shown as text.
        QVERIFY(html.contains(QStringLiteral("a &lt; b &amp; c&#x27;s<br>next line")));
        QVERIFY(html.contains(QStringLiteral("&lt;b&gt;not bold&lt;/b&gt;")));
        // The search string is "<b>" with its closing bracket, so the <br> tags of the document do
        // not match it.
        QVERIFY(!html.contains(QStringLiteral("<b>")));
        const QString shown = plain_text_of(html);
        QVERIFY2(shown.contains(QStringLiteral("a < b & c's")), qPrintable(shown));
        QVERIFY(shown.contains(QStringLiteral("<b>not bold</b>")));
        QVERIFY(shown.contains(QStringLiteral("c's\nnext line")));
        QVERIFY(shown.startsWith(QStringLiteral("You")));
    }

    // The receipt a stored reply ends with stands apart, muted, under the
    // words; a user's message that looks like one is drawn as it is.
    void receipts_are_drawn_under_the_words()
    {
        const ChatHistory messages = chat({{"user", "hi\n\nNothing was changed."},
            {"assistant", "Hello!\n\nNothing was changed."}, {"assistant", "本次已修改：Added item: Gym"}});
        const QString html = _chat_transcript_html(messages, QStringLiteral("en"));
        // The muted colour appears once for each of the two assistant receipts. A third hit would
        // mean that the user's line was taken for a receipt as well.
        QCOMPARE(html.count(QStringLiteral("#8f8a85")), 2);
        QVERIFY(html.contains(QStringLiteral("hi<br><br>Nothing was changed.")));
        const QString shown = plain_text_of(html);
        // The blank line between words and receipt is gone: the receipt is a block of its own, so
        // a single newline is left. In the next check the receipt is the whole reply and follows
        // the "AI" label directly.
        QVERIFY2(shown.contains(QStringLiteral("Hello!\nNothing was changed.")), qPrintable(shown));
        QVERIFY(shown.contains(u("AI\n本次已修改：Added item: Gym")));
    }

    void envelope_only_ok_is_hidden()
    {
        Json envelope = {{"message", "ok"},
            {"tools", Json::array({{{"tool", "add"}, {"name", "Gym"}, {"amount", 30}, {"billing_type", "monthly"}}})}};
        const ChatHistory messages = {{u("user"), u("add it")},
            {u("assistant"),
                u("```json\n") + QString::fromStdString(dump_json(envelope, JsonStyle::Line)) + u("\n```")}};
        const QString shown = plain_text_of(_chat_transcript_html(messages, QStringLiteral("zh")));
        // An exact comparison, because the "AI" label must go too: a heading over an empty reply
        // would look like a lost answer.
        QCOMPARE(shown, u("你\nadd it"));
    }

    void summary_only_under_a_last_reply()
    {
        const QList<AgentRunEvent> activity = {ev(TOOL_DETECTED, "d", {{"tools", list({"Add item: Gym"})}})};
        const ChatHistory answered = chat({{"user", "add gym"}, {"assistant", "Added."}});
        QVERIFY(
            _chat_transcript_html(answered, "en", {}, activity).contains(QStringLiteral("href=\"activity:toggle\"")));
        // The same activity with the user's message last: the older reply belongs to an earlier
        // request, so the link must not appear under it.
        const ChatHistory asked = chat({{"assistant", "Added."}, {"user", "and more?"}});
        const QString pending = _chat_transcript_html(asked, "en", {}, activity);
        QVERIFY(!pending.contains(QStringLiteral("activity:toggle")));
        // No reply to stand under, so the request still thinks.
        QVERIFY(pending.contains(QStringLiteral("thinking-row")));
    }

    void only_start_events_show_the_thinking_row()
    {
        const QList<AgentRunEvent> activity
            = {ev(RUN_STARTED, "正在启动 AI 回合"), ev(ROUTE_STARTED, "正在规划查询步骤")};
        // The last two arguments are the closed step list and animation frame 3.
        const QString html = _chat_transcript_html(chat({{"user", "本月花了多少"}}), "zh", {}, activity, false, 3);
        QVERIFY(!html.contains(QStringLiteral("activity:toggle")));
        QVERIFY(html.contains(QStringLiteral("thinking-row")));
        QVERIFY(html.contains(THINKING_FRAMES().at(3)));
        // The shimmer: dot i of frame 3 takes level (3 + i) mod 4.
        QVERIFY(html.contains(QStringLiteral("color: #8a8a8a; margin-right: 3px;\">●</span><span style=\"display: "
                                             "inline-block; color: #737373;")));
    }

    void steps_show_the_last_ten()
    {
        QList<AgentRunEvent> activity;
        // Twelve entries are just what the merged list can hold, so none is lost there and the cut
        // to ten comes from the drawing alone. The drawn text comes from "tools", not from the
        // messages s1 to s12.
        for (int i = 1; i <= 12; ++i)
            merge_activity_event(activity,
                agent_event(QString::fromLatin1(TOOL_STARTED), QStringLiteral("s%1").arg(i),
                    {{"tools", list({QStringLiteral("step %1").arg(i).toUtf8().constData()})}}));
        const QString html = _chat_transcript_html(chat({{"user", "q"}, {"assistant", "a"}}), "en", {}, activity, true);
        QVERIFY(html.contains(QStringLiteral(">Steps<")));
        // The angle brackets tie the match to the full text of an element. With twelve steps and
        // room for ten, steps 1 and 2 fall away and 3 to 12 stay.
        QVERIFY(!html.contains(QStringLiteral(">step 2<")));
        QVERIFY(html.contains(QStringLiteral(">step 3<")));
        QVERIFY(html.contains(QStringLiteral(">step 12<")));
        QCOMPARE(html.count(QStringLiteral("class=\"activity-step\"")), 10);
    }

    // Every note of validation stands in the list under its write step, a
    // refused record marked like a failure, whatever the success notes say.
    void steps_show_every_validation_note()
    {
        QList<AgentRunEvent> activity;
        merge_activity_event(activity,
            ev(TOOL_COMPLETED, "Tool execution completed",
                {{"notes",
                    list({"AI validator skipped add 'Gym': invalid start_date 2025-02-30",
                        "AI validator normalized currency for Netflix: rmb -> CNY", "Added item: Netflix"})}}));
        merge_activity_event(activity, ev(VERIFY_COMPLETED, "校验通过", {{"verified", true}}));
        const QString html = _chat_transcript_html(chat({{"user", "q"}, {"assistant", "a"}}), "en", {}, activity, true);
        QStringList steps;
        // Mark and text of a step are joined by two non-breaking spaces. Turned into plain spaces
        // they make a pair by which step lines are told from labels and messages.
        for (QString text : plain_text_of(html).split(u'\n')) {
            text.replace(QChar(0xa0), u' ');
            if (text.contains(QStringLiteral("  ")))
                steps << text;
        }
        // The write step comes first with its success note, then its validation notes in their own
        // order, then the next event. The refused record gets "!", the corrected currency only a
        // dot.
        QCOMPARE(steps,
            (QStringList {u("✓  Added item: Netflix"),
                u("!  AI validator skipped add 'Gym': invalid start_date 2025-02-30"),
                u("·  AI validator normalized currency for Netflix: rmb -> CNY"), u("✓  Verified")}));
        // Two events plus two validation notes: each note is a row of its own.
        QCOMPARE(html.count(QStringLiteral("class=\"activity-step\"")), 4);
        QVERIFY(html.contains(QStringLiteral("color: #ef4444; font-size: 10px; font-weight: 700; margin-right: "
                                             "7px;\">!</span>&nbsp;&nbsp;<span style=\"color: #d6d3d1; font-size: "
                                             "12px;\">AI validator skipped")));
        // Notes of other steps, and the success notes, are no validation notes.
        QCOMPARE(_activity_validation_notes(ev(RUN_FAILED, "x", {{"notes", list({"AI validator x"})}})), QStringList());
        QCOMPARE(_activity_validation_notes(activity.first()).size(), 2);
    }

    void frames_wrap()
    {
        // The frame text repeats after 10 and the shimmer after 4, so 20 is the first frame after
        // 0 at which both are back at their start.
        QCOMPARE(_thinking_animation_html(0), _thinking_animation_html(20));
        QVERIFY(_thinking_animation_html(9).contains(THINKING_FRAMES().at(9)));
        QVERIFY(_thinking_animation_html(10).contains(THINKING_FRAMES().at(0)));
    }

    void clarification_data()
    {
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("model_text");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("question");
        QTest::newRow("income is bookkeeping") << "record my income"
                                               << ""
                                               << "en"
                                               << "What should I record? Send the amount, description, and date.";
        // The prompt names both a meeting and a server, and the server question wins, so the order
        // of the checks matters. The answer follows the language setting, not the language of the
        // prompt.
        QTest::newRow("server before meeting") << u("meeting about the new server") << ""
                                               << "zh" << u("要加入哪台服务器？把 IP 或域名发给我就行。");
        QTest::newRow("meeting") << u("明天开会") << ""
                                 << "zh" << u("要加什么日程？把日期和事项告诉我就行。");
        QTest::newRow("anything else") << "do the thing"
                                       << ""
                                       << "en"
                                       << "What should I record? Send the key details.";
        // A model text with this phrase reports a failure and asks nothing, so it is put aside and
        // the question is chosen from the prompt.
        QTest::newRow("a failure phrase in any case") << "add a server"
                                                      << "There was No Executable Tool here"
                                                      << "en"
                                                      << "Which server should I add? Send the IP address or domain.";
        QTest::newRow("the model's own question") << "add a server"
                                                  << "Which port?"
                                                  << "en"
                                                  << "Which port?";
    }
    void clarification()
    {
        QFETCH(QString, prompt);
        QFETCH(QString, model_text);
        QFETCH(QString, lang);
        QFETCH(QString, question);
        QCOMPARE(_tool_clarification_text(prompt, model_text, lang), question);
    }

    // ---- drawing it piece by piece -------------------------------------------------------------

    // Every step of a request drawn into one browser looks exactly like the
    // whole document drawn afresh, while the stored messages are laid out once.
    void drawing_in_pieces_matches_the_whole_document()
    {
        QTextBrowser browser;
        browser.resize(480, 400);
        browser.show();
        TranscriptView view(&browser);
        ChatHistory messages;
        QList<AgentRunEvent> activity;
        QString pending;
        bool expanded = false;
        int frame = 0;
        bool awaiting = false;
        quint64 generation = 1;

        int step = 0;
        // Draws the current state of the variables above, captured by reference, so a step changes
        // one or two of them and calls this again. It returns a bool so that QVERIFY fails at the
        // calling step; the warning carries the step number.
        auto check = [&] {
            ++step;
            TranscriptInput input;
            input.messages = &messages;
            input.lang = QStringLiteral("zh");
            input.pending_text = pending;
            input.activity = &activity;
            input.expanded = expanded;
            input.frame = frame;
            input.awaiting_confirmation = awaiting;
            view.render(input, generation);
            QTextDocument whole;
            // Both documents need the same default font, so that only the way of drawing can make
            // them differ.
            whole.setDefaultFont(browser.document()->defaultFont());
            whole.setHtml(_chat_transcript_html(input));
            // Every block with text is laid out into lines.
            QCoreApplication::processEvents();
            for (QTextBlock block = browser.document()->begin(); block.isValid(); block = block.next()) {
                // Text layout is lazy, and asking for the rectangle makes it reach this block. A
                // block with text that still has no lines would be invisible in the browser
                // although its text compares equal.
                browser.document()->documentLayout()->blockBoundingRect(block);
                if (!block.text().isEmpty() && block.layout()->lineCount() == 0) {
                    qWarning() << "step" << step << "block not laid out:" << block.text();
                    return false;
                }
            }
            const QStringList expected = document_outline(&whole);
            const QStringList got = document_outline(browser.document());
            if (got != expected)
                qWarning() << "step" << step << "\nexpected" << expected << "\ngot" << got;
            return got == expected;
        };

        QVERIFY(check());  // an empty chat
        messages.append({u("user"), u("first")});
        QVERIFY(check());
        messages.append({u("assistant"), u("a\nb")});
        QVERIFY(check());
        messages.append({u("user"), u("本月支出多少？")});
        merge_activity_event(activity, ev(RUN_STARTED, "正在启动 AI 回合"));
        QVERIFY(check());
        // Only the animation frame changes, as on a timer tick while waiting for the first words.
        frame = 1;
        QVERIFY(check());
        merge_activity_event(activity, ev(TOOL_STARTED, "正在查询", {{"tools", list({"查询财务"})}}));
        QVERIFY(check());
        // The pieces put awkward text at the seams: spaces at both ends, a trailing newline,
        // markup characters, a blank line and a CRLF break. Text and frame move on together, as
        // they do while an answer streams in.
        for (const char* token :
            {"本月", "支出", " 1,234 ", "元\n", "明细如下 <ok> & 'done'", "\n\n第三行", "\r\n末行"}) {
            pending += u(token);
            ++frame;
            QVERIFY(check());
        }
        pending = u("另一段");  // not a continuation: drawn again
        QVERIFY(check());
        // The streamed text becomes a stored message and the pending text is emptied in the same
        // step, so the words must be neither lost nor shown twice.
        messages.append({u("assistant"), pending});
        pending.clear();
        merge_activity_event(activity, ev(TOOL_COMPLETED, "查询完成", {{"notes", list({"finance: 2 条"})}}));
        QVERIFY(check());
        expanded = true;
        QVERIFY(check());
        awaiting = true;
        QVERIFY(check());
        // Only the first drawing built the whole document. The messages, tokens, frames and the
        // opened step list since then were put in as pieces.
        QCOMPARE(view.full_renders(), 1);

        // A new generation tells the view that what it has drawn belongs to another chat, so it
        // starts over and the count goes from 1 to 2.
        generation = 2;  // another chat
        messages = chat({{"user", "hi"}});
        activity.clear();
        expanded = false;
        awaiting = false;
        QVERIFY(check());
        QCOMPARE(view.full_renders(), 2);
        messages.clear();
        generation = 3;
        QVERIFY(check());
        // Comparing outlines would also pass if both documents held the same leftover, so the
        // cleared chat is checked directly as well.
        QVERIFY(browser.document()->isEmpty());
    }
};

// Supplies main() with the application object that the QTextBrowser needs. The .moc include after
// it is required because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestActivityTranscript)
#include "test_activity_transcript.moc"
