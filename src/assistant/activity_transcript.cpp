/*
 * Turns chat messages and the events of an agent run into one rich-text document.
 * merge_activity_event keeps the caller's event list short; from that list one filter picks the
 * steps worth listing, and a backward search finds the latest event that has a message.
 * transcript_tail uses both to decide what follows the messages: the activity summary, the pending
 * reply and the thinking row, which _chat_transcript_html joins in that order. No changing state
 * is kept between calls, so the caller passes the animation frame and the expanded flag each time.
 */
#include "assistant/activity_transcript.h"

#include "ai/ai_executor.h"
#include "ai/reply_finalizing.h"
#include "ai/tool_parsing.h"
#include "assistant/ai_texts.h"
#include "compat/text_util.h"

namespace zorv {

namespace {

bool is_zh(const QString& lang)
{
    return lang == u"zh";
}

QString pick(const QString& lang, const char* zh, const char* en)
{
    return QString::fromUtf8(is_zh(lang) ? zh : en);
}

// A JSON value as text: strings as they are, numbers and booleans in their
// JSON form, null and containers as nothing.
QString value_text(const Json& value)
{
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    if (value.is_number() || value.is_boolean())
        return QString::fromStdString(dump_json(value, JsonStyle::Line));
    return {};
}

const Json& payload_member(const AgentRunEvent& event, const char* key)
{
    // The reference points into the event or at this static null, so callers may hold it while the
    // event lives and can test its type without checking for a missing key.
    static const Json null_value;
    if (!event.payload.is_object())
        return null_value;
    const auto found = event.payload.find(key);
    return found == event.payload.end() ? null_value : *found;
}

// The trimmed first element of a list member, or empty.
QString first_list_text(const AgentRunEvent& event, const char* key)
{
    const Json& list = payload_member(event, key);
    if (!list.is_array() || list.empty())
        return {};
    return trim_unicode(value_text(list.front()));
}

bool verified_false(const AgentRunEvent& event)
{
    const Json& verified = payload_member(event, "verified");
    // A failure must be stated: a missing "verified" or one that is no boolean does not count as
    // failed.
    return verified.is_boolean() && !verified.get<bool>();
}

QString note_summary(const QStringList& notes, const QString& lang)
{
    for (const QString& note : notes) {
        if (const QString text = write_note_in_words(note, lang); !text.isEmpty())
            return text;
    }
    return {};
}

QStringList notes_of(const Json& notes)
{
    QStringList out;
    if (!notes.is_array())
        return out;
    // An element that is no text, number or boolean becomes an empty entry, so the list is not
    // empty when the payload holds notes.
    for (const Json& note : notes)
        out << value_text(note);
    return out;
}

// The loop's message of a finished read-only query step.
bool is_query_completed_message(const QString& message)
{
    // The comparison is exact, so callers trim the message first.
    return message == QStringLiteral("查询完成") || message == QStringLiteral("Query completed");
}

// The pieces of the blocks' look, shared by every block. Qt's rich text keeps
// the margins of innermost blocks only, so the last block inside an outer
// block also carries the outer block's 18 px below it.
constexpr char MESSAGE_OUTER[] = "<div style=\"margin: 0 0 18px 0; text-align: %1;\">";
constexpr char MESSAGE_LABEL[]
    = "<div style=\"color: %1; font-size: 11px; font-weight: 700; margin-bottom: 4px;\">%2</div>";
constexpr char MESSAGE_TEXT[] = "<div style=\"color: %1; font-size: 14px; line-height: 1.65; white-space: normal; "
                                "margin-bottom: %3px;\">%2</div>";
// What the turn changed, drawn muted under the reply's words as a receipt.
constexpr char MESSAGE_RECEIPT[] = "<div style=\"color: #8f8a85; font-size: 12px; line-height: 1.5; "
                                   "white-space: normal; margin-bottom: 18px;\">%1</div>";

QString label_html(bool user, const QString& lang)
{
    const QString label = user ? _tr(lang, QStringLiteral("你"), QStringLiteral("You")) : QStringLiteral("AI");
    return QString::fromLatin1(MESSAGE_LABEL)
        .arg(user ? QStringLiteral("#93c5fd") : QStringLiteral("#a8a29e"), html_escape(label));
}

}  // namespace

const QStringList& THINKING_FRAMES()
{
    // The ten entries match the modulus in _thinking_animation_html; with fewer, its index would
    // run past the end.
    static const QStringList frames
        = {QStringLiteral("⠋"), QStringLiteral("⠙"), QStringLiteral("⠹"), QStringLiteral("⠸"), QStringLiteral("⠼"),
            QStringLiteral("⠴"), QStringLiteral("⠦"), QStringLiteral("⠧"), QStringLiteral("⠇"), QStringLiteral("⠏")};
    return frames;
}

const QStringList& SHIMMER_LEVELS()
{
    // Dark, middle, bright, middle: the cycle closes without a jump. Its length of four is also
    // the modulus used for the dots.
    static const QStringList levels
        = {QStringLiteral("#737373"), QStringLiteral("#8a8a8a"), QStringLiteral("#b9b9b9"), QStringLiteral("#8a8a8a")};
    return levels;
}

const QStringList& DETAIL_ACTIVITY_KINDS()
{
    // Progress events are not in this list, so they can drive the thinking row but do not appear
    // as steps.
    static const QStringList kinds = {QString::fromLatin1(TOOL_DETECTED), QString::fromLatin1(TOOL_STARTED),
        QString::fromLatin1(TOOL_COMPLETED), QString::fromLatin1(VERIFY_COMPLETED), QString::fromLatin1(RUN_FAILED)};
    return kinds;
}

bool merge_activity_event(QList<AgentRunEvent>& events, const AgentRunEvent& event)
{
    if (event.kind == QLatin1String(TEXT_DELTA) || event.kind == QLatin1String(MODEL_COMPLETED))
        return false;
    if (!events.isEmpty()) {
        const AgentRunEvent& last = events.constLast();
        // A repeat replaces the last event rather than being dropped, so the newer payload is the
        // one kept. Progress events replace one another even with different messages, which keeps
        // a long step from pushing older events out of the bounded list.
        const bool same = last.kind == event.kind && trim_unicode(last.message) == trim_unicode(event.message);
        const bool progress = last.kind == QLatin1String(TOOL_PROGRESS) && event.kind == QLatin1String(TOOL_PROGRESS);
        if (same || progress)
            events.removeLast();
    }
    events.append(event);
    while (events.size() > ACTIVITY_LIMIT)
        events.removeFirst();
    return true;
}

QList<AgentRunEvent> _visible_activity_events(const QList<AgentRunEvent>& events)
{
    QList<AgentRunEvent> visible;
    for (const AgentRunEvent& event : events) {
        if (DETAIL_ACTIVITY_KINDS().contains(event.kind) && !trim_unicode(event.message).isEmpty())
            visible.append(event);
    }
    return visible;
}

std::optional<AgentRunEvent> _current_activity_event(const QList<AgentRunEvent>& events)
{
    for (auto it = events.crbegin(); it != events.crend(); ++it) {
        if (it->kind == QLatin1String(TEXT_DELTA) || it->kind == QLatin1String(MODEL_COMPLETED))
            continue;
        if (!trim_unicode(it->message).isEmpty())
            return *it;
    }
    return std::nullopt;
}

QString _note_summary_text(const Json& notes, const QString& lang)
{
    return note_summary(notes_of(notes), lang);
}

QString _note_summary_text(const QStringList& notes, const QString& lang)
{
    return note_summary(notes, lang);
}

QString _activity_detail_text(const AgentRunEvent& event, const QString& lang)
{
    const QString& kind = event.kind;
    if (kind == QLatin1String(TOOL_DETECTED)) {
        // The first tool's name wins even when several were detected; the count is a fallback.
        // Without names, a count of 3 reads "Detected 3 actions" and a count of 1 falls through to
        // "Detected action".
        if (const QString first = first_list_text(event, "tools"); !first.isEmpty())
            return first;
        const Json& count = payload_member(event, "tool_count");
        if (count.is_number_integer() && count.get<long long>() > 1)
            return (is_zh(lang) ? QStringLiteral("识别到 %1 个操作") : QStringLiteral("Detected %1 actions"))
                .arg(count.get<long long>());
        return pick(lang, "识别操作", "Detected action");
    }
    if (kind == QLatin1String(TOOL_STARTED))
        return first_list_text(event, "tools");
    if (kind == QLatin1String(TOOL_COMPLETED)) {
        if (const QString summary = _note_summary_text(payload_member(event, "notes"), lang); !summary.isEmpty())
            return summary;
        // A finished read-only query says so; only writes read "Write completed".
        if (const QString message = trim_unicode(event.message); is_query_completed_message(message))
            return message;
        // A write step that wrote nothing says why, or that nothing changed.
        const QStringList notes = notes_of(payload_member(event, "notes"));
        // Notes without a written one mean that nothing was stored, and the first unapplied note
        // gives the reason. With no notes at all there is nothing to judge by, and the step reads
        // as a completed write.
        if (!notes.isEmpty() && written_notes(notes).isEmpty()) {
            const QStringList unapplied = unapplied_notes(notes);
            return unapplied.isEmpty() ? pick(lang, "没有做任何修改", "Nothing was changed") : unapplied.constFirst();
        }
        return pick(lang, "写入完成", "Write completed");
    }
    if (kind == QLatin1String(VERIFY_COMPLETED))
        return verified_false(event) ? pick(lang, "校验失败", "Verification failed")
                                     : pick(lang, "校验通过", "Verified");
    return trim_unicode(event.message);
}

QString _activity_status_symbol(const AgentRunEvent& event)
{
    // The failure test comes first because a failed verification is also a VERIFY_COMPLETED event
    // and would otherwise get the check mark.
    if (event.kind == QLatin1String(RUN_FAILED)
        || (event.kind == QLatin1String(VERIFY_COMPLETED) && verified_false(event)))
        return QStringLiteral("!");
    if (event.kind == QLatin1String(TOOL_COMPLETED) || event.kind == QLatin1String(VERIFY_COMPLETED))
        return QStringLiteral("✓");
    return QStringLiteral("·");
}

QString activity_status_colour(const AgentRunEvent& event)
{
    const QString symbol = _activity_status_symbol(event);
    if (symbol == u"!")
        return QStringLiteral("#ef4444");
    if (symbol == u"✓")
        return QStringLiteral("#a7f3d0");
    return QStringLiteral("#a8a29e");
}

QString _activity_summary_text(const QList<AgentRunEvent>& visible, const QString& lang, bool awaiting_confirmation)
{
    // A failure anywhere in the run outranks later successes, so the line neither claims
    // completion nor asks for confirmation.
    for (const AgentRunEvent& event : visible) {
        if (event.kind == QLatin1String(RUN_FAILED))
            return pick(lang, "查看执行结果", "View action result");
    }
    const QString prefix = awaiting_confirmation ? pick(lang, "等待确认：", "Awaiting confirmation: ")
                                                 : pick(lang, "已执行：", "Completed: ");
    // The newest event is asked first, for its notes and then its tool names, and the search moves
    // back until one of them gives a text.
    for (auto it = visible.crbegin(); it != visible.crend(); ++it) {
        if (const QString summary = _note_summary_text(payload_member(*it, "notes"), lang); !summary.isEmpty())
            return prefix + summary;
        // A finished write step whose notes tell of nothing written: the
        // records it names were not carried out.
        if (it->kind == QLatin1String(TOOL_COMPLETED) && !awaiting_confirmation) {
            // This check must come before the tool names: otherwise a step whose records were all
            // refused would fall through to its own or an older tool name and read as completed.
            // While confirmation is awaited it is skipped, so the pending tool can be named.
            const QStringList notes = notes_of(payload_member(*it, "notes"));
            if (!notes.isEmpty() && written_notes(notes).isEmpty()
                && !is_query_completed_message(trim_unicode(it->message)))
                return pick(lang, "没有做任何修改", "Nothing was changed");
        }
        if (const QString first = first_list_text(*it, "tools"); !first.isEmpty())
            return prefix + first;
    }
    return awaiting_confirmation ? pick(lang, "等待确认", "Awaiting confirmation")
                                 : pick(lang, "已执行的操作", "Completed actions");
}

QString transcript_style_rules()
{
    // The class names must match those written by the summary, steps and thinking functions below.
    return QStringLiteral("a.activity-summary { color: #a8a29e; text-decoration: none; font-size: 12px; "
                          "font-weight: 650; }\n"
                          "a.activity-summary:hover { color: #f5f5f4; text-decoration: none; }\n"
                          ".thinking-row { color: #a8a29e; font-size: 14px; line-height: 1.55; letter-spacing: 0; }\n"
                          ".thinking-spinner { color: #b9b9b9; font-size: 14px; margin-right: 8px; }\n"
                          ".activity-steps { border-left: 1px solid #57534e; padding: 2px 0 2px 9px; }\n"
                          ".activity-step { display: block; margin: 4px 0; }\n");
}

QString transcript_document(const QString& blocks)
{
    return QStringLiteral("<html><head><style>") + transcript_style_rules()
        + QStringLiteral("</style></head><body style=\"background: transparent; "
                         "font-family: 'Segoe UI', 'Microsoft YaHei', sans-serif;\">")
        + blocks + QStringLiteral("</body></html>");
}

QString transcript_text_html(const QString& text)
{
    QString normalized = text;
    // Windows line ends are replaced first; if the rule for a lone "\r" ran before this one,
    // "a\r\nb" would get two breaks.
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    normalized.replace(u'\r', u'\n');
    // Escaping comes before the breaks are inserted, or the break tags themselves would be shown
    // as text.
    QString escaped = html_escape(normalized);
    escaped.replace(u'\n', QStringLiteral("<br>"));
    return escaped;
}

QString transcript_message_html(const QString& role, const QString& text, const QString& lang)
{
    const bool user = role == u"user";
    // Any role but "user" is drawn as the assistant. The text block's arguments go in through one
    // arg call, which fills all places in one pass, so a "%3" typed in a message stays as it is.
    return QString::fromLatin1(MESSAGE_OUTER).arg(user ? QStringLiteral("right") : QStringLiteral("left"))
        + label_html(user, lang)
        + QString::fromLatin1(MESSAGE_TEXT)
              .arg(user ? QStringLiteral("#dbeafe") : QStringLiteral("#f5f5f4"), transcript_text_html(text),
                  QStringLiteral("18"))
        + QStringLiteral("</div>");
}

QString transcript_stored_message_html(const QString& role, const QString& text, const QString& lang)
{
    if (role == u"user")
        return transcript_message_html(role, text, lang);
    // split_turn_receipt parts the stored text into the reply's words and the receipt of changes;
    // without a receipt the message is drawn like any other.
    const auto [words, receipt] = split_turn_receipt(text);
    if (receipt.isEmpty())
        return transcript_message_html(role, text, lang);
    QString html = QString::fromLatin1(MESSAGE_OUTER).arg(QStringLiteral("left")) + label_html(false, lang);
    // A turn may have a receipt and no words. The words get 6 px below them instead of 18, because
    // the receipt is the last block and carries the outer margin.
    if (!words.isEmpty())
        html += QString::fromLatin1(MESSAGE_TEXT)
                    .arg(QStringLiteral("#f5f5f4"), transcript_text_html(words), QStringLiteral("6"));
    return html + QString::fromLatin1(MESSAGE_RECEIPT).arg(transcript_text_html(receipt)) + QStringLiteral("</div>");
}

QString _activity_summary_html(const QString& summary)
{
    // The negative top margin pulls the link up into the 18 px that the message above leaves below
    // itself.
    return QStringLiteral("<div style=\"margin: -12px 0 18px 0; text-align: left;\">"
                          "<a class=\"activity-summary\" href=\"%1\">%2</a></div>")
        .arg(QLatin1String(ACTIVITY_TOGGLE_LINK), html_escape(summary));
}

QStringList _activity_validation_notes(const AgentRunEvent& event)
{
    QStringList out;
    if (event.kind != QLatin1String(TOOL_COMPLETED))
        return out;
    for (const QString& raw : notes_of(payload_member(event, "notes"))) {
        const QString note = trim_unicode(raw);
        // The prefix tells validation notes from the other notes of the step; they are shown as
        // they stand, not translated.
        if (note.startsWith(QLatin1String(VALIDATION_NOTE_PREFIX)))
            out << note;
    }
    return out;
}

QString _activity_steps_html(const QList<AgentRunEvent>& visible, const QString& lang)
{
    QString html = QStringLiteral("<div style=\"margin: 0 0 18px 0; text-align: left;\">"
                                  "<div style=\"color: #a8a29e; font-size: 11px; font-weight: 700; "
                                  "margin-bottom: 6px;\">%1</div><div class=\"activity-steps\">")
                       .arg(html_escape(pick(lang, "执行步骤", "Steps")));
    // With 9 visible events and a limit of 6 the list would begin at index 3; with fewer events
    // than the limit it begins at 0.
    const qsizetype first = std::max<qsizetype>(0, visible.size() - ACTIVITY_STEPS_SHOWN);
    const auto step = [&html](const QString& colour, const QString& symbol, const QString& text, bool last) {
        html += QStringLiteral("<div class=\"activity-step\"%4><span style=\"color: %1; font-size: 10px; "
                               "font-weight: 700; margin-right: 7px;\">%2</span>&nbsp;&nbsp;"
                               "<span style=\"color: #d6d3d1; font-size: 12px;\">%3</span></div>")
                    .arg(colour, html_escape(symbol), html_escape(text),
                        last ? QStringLiteral(" style=\"margin-bottom: 18px;\"") : QString());
    };
    for (qsizetype i = first; i < visible.size(); ++i) {
        const AgentRunEvent& event = visible.at(i);
        const QStringList validation = _activity_validation_notes(event);
        // The last line drawn carries the outer block's 18 px. When validation notes follow the
        // last step, that margin moves from the step to the last of its notes.
        const bool last = i + 1 == visible.size();
        step(activity_status_colour(event), _activity_status_symbol(event), _activity_detail_text(event, lang),
            last && validation.isEmpty());
        // What validation changed or refused stands under the step it
        // belongs to, a refused record marked like a failure.
        for (qsizetype n = 0; n < validation.size(); ++n) {
            // This matches the wording of refusal notes such as those for conflicting changes; the
            // note about a removed duplicate has no such word of its own and gets the dot.
            const bool refused = validation[n].contains(QLatin1String(" skipped "));
            step(refused ? QStringLiteral("#ef4444") : QStringLiteral("#a8a29e"),
                refused ? QStringLiteral("!") : QStringLiteral("·"), validation[n], last && n + 1 == validation.size());
        }
    }
    return html + QStringLiteral("</div></div>");
}

QString _thinking_animation_html(int frame)
{
    // In C++ the remainder of a negative number is negative or zero, so ten is added before the
    // second modulo: frame 23 gives 3 and frame -1 gives 9.
    const int spin = ((frame % 10) + 10) % 10;
    QString html = QStringLiteral("<div class=\"thinking-row\"><span class=\"thinking-spinner\">%1</span>")
                       .arg(THINKING_FRAMES().at(spin));
    for (int i = 0; i < 5; ++i) {
        // Neighbouring dots are one level apart: frame 0 shows levels 0, 1, 2, 3, 0 and frame 1
        // shows 1, 2, 3, 0, 1, so the bright dot moves one place to the left.
        const int level = (((frame + i) % 4) + 4) % 4;
        html += QStringLiteral("<span style=\"display: inline-block; color: %1; margin-right: 3px;\">●</span>")
                    .arg(SHIMMER_LEVELS().at(level));
    }
    return html + QStringLiteral("</div>");
}

QString transcript_thinking_html(int frame)
{
    // The empty language is enough because the assistant's label is "AI" whatever the language.
    return QStringLiteral("<div style=\"margin: 0 0 18px 0; text-align: left;\">") + label_html(false, QString())
        + _thinking_animation_html(frame) + QStringLiteral("</div>");
}

QString transcript_visible_text(const QString& content)
{
    const QString trimmed = trim_unicode(content);
    if (trimmed.isEmpty())
        return {};
    // The text is trimmed again because removing an envelope may leave blanks behind. A message
    // that held nothing else becomes empty, and callers draw no block for it.
    return trim_unicode(strip_tool_envelope_text(trimmed));
}

QString transcript_messages_html(const ChatHistory& messages, const QString& lang)
{
    QString html;
    for (const ChatMessage& message : messages) {
        const QString text = transcript_visible_text(message.content);
        if (!text.isEmpty())
            html += transcript_stored_message_html(message.role, text, lang);
    }
    return html;
}

TranscriptTail transcript_tail(const TranscriptInput& input)
{
    static const ChatHistory no_messages;
    static const QList<AgentRunEvent> no_events;
    const ChatHistory& messages = input.messages ? *input.messages : no_messages;
    const QList<AgentRunEvent>& activity = input.activity ? *input.activity : no_events;

    TranscriptTail tail;
    const QList<AgentRunEvent> visible = _visible_activity_events(activity);
    const std::optional<AgentRunEvent> current = _current_activity_event(activity);

    // The summary stands under the last message when that is the assistant's
    // (and is shown at all): every later message is empty.
    bool has_reply = false;
    // With no visible steps has_reply stays false even when an assistant message is last, so a run
    // that has sent only progress events still shows the thinking row.
    if (!visible.isEmpty()) {
        for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
            if (trim_unicode(it->content).isEmpty())
                continue;
            const bool assistant = it->role != u"user";
            has_reply = assistant;
            // A reply of which no visible text is left still counts as a reply, but there is no
            // drawn message for the summary to stand under.
            if (assistant && !transcript_visible_text(it->content).isEmpty()) {
                tail.activity_html
                    = _activity_summary_html(_activity_summary_text(visible, input.lang, input.awaiting_confirmation));
                if (input.expanded)
                    tail.activity_html += _activity_steps_html(visible, input.lang);
            }
            break;
        }
    }
    tail.pending_text = transcript_visible_text(input.pending_text);
    // The row needs an event with a message, and then either a reply still being written or no
    // reply yet. After a run with visible steps it disappears once the reply is stored and the
    // pending text is empty, although the events remain.
    if (current && (!tail.pending_text.isEmpty() || !has_reply))
        tail.thinking_html = transcript_thinking_html(input.frame);
    return tail;
}

QString _chat_transcript_html(const TranscriptInput& input)
{
    static const ChatHistory no_messages;
    const TranscriptTail tail = transcript_tail(input);
    QString blocks = transcript_messages_html(input.messages ? *input.messages : no_messages, input.lang);
    // The summary belongs to the last stored message, so it must come before the pending text.
    blocks += tail.activity_html;
    if (!tail.pending_text.isEmpty())
        blocks += transcript_message_html(QStringLiteral("assistant"), tail.pending_text, input.lang);
    blocks += tail.thinking_html;
    return transcript_document(blocks);
}

QString _chat_transcript_html(const ChatHistory& messages, const QString& lang, const QString& pending_text,
    const QList<AgentRunEvent>& activity, bool expanded, int frame, bool awaiting_confirmation)
{
    TranscriptInput input;
    input.messages = &messages;
    input.lang = lang;
    input.pending_text = pending_text;
    input.activity = &activity;
    input.expanded = expanded;
    input.frame = frame;
    input.awaiting_confirmation = awaiting_confirmation;
    return _chat_transcript_html(input);
}

QString _tool_clarification_text(const QString& prompt, const QString& model_text, const QString& lang)
{
    static const QStringList failure_phrases = {QStringLiteral("模型没有返回可执行"),
        QStringLiteral("并没有真正同步到面板"), QStringLiteral("我还没有同步到面板"),
        QStringLiteral("解析出的可执行新增数量"), QStringLiteral("解析出的可执行数量"),
        QStringLiteral("no executable tool"), QStringLiteral("no actionable result")};
    const QString own = trim_unicode(strip_tool_envelope_text(model_text));
    if (!own.isEmpty()) {
        // The model's own words are preferred, unless they contain one of the phrases above, which
        // say that no action came out; then a plain question replaces them.
        bool failure = false;
        for (const QString& phrase : failure_phrases)
            failure = failure || own.contains(phrase, Qt::CaseInsensitive);
        if (!failure)
            return own;
    }

    struct Topic
    {
        QStringList words;
        const char* zh;
        const char* en;
    };
    static const QList<Topic> topics = {
        {{QStringLiteral("记账"), QStringLiteral("记一笔"), QStringLiteral("账"), QStringLiteral("支出"),
             QStringLiteral("收入"), QStringLiteral("消费"), QStringLiteral("花了"), QStringLiteral("报销"),
             QStringLiteral("expense"), QStringLiteral("income")},
            "要记哪一笔？把金额、用途和日期告诉我就行。",
            "What should I record? Send the amount, description, and date."},
        {{QStringLiteral("服务器"), QStringLiteral("服务端"), QStringLiteral("vps"), QStringLiteral("主机"),
             QStringLiteral("节点"), QStringLiteral("server"), QStringLiteral("host"), QStringLiteral("node")},
            "要加入哪台服务器？把 IP 或域名发给我就行。", "Which server should I add? Send the IP address or domain."},
        {{QStringLiteral("日程"), QStringLiteral("会议"), QStringLiteral("开会"), QStringLiteral("提醒"),
             QStringLiteral("schedule"), QStringLiteral("meeting")},
            "要加什么日程？把日期和事项告诉我就行。", "What schedule should I add? Send the date and event."},
    };
    const QString text = trim_unicode(prompt);
    // The first topic with a hit answers, so the order of the list decides: "server meeting" gets
    // the question about the server, because that topic stands before the schedule. Words match as
    // parts of the text, so "VPS2" counts as a server too.
    for (const Topic& topic : topics) {
        for (const QString& word : topic.words) {
            if (text.contains(word, Qt::CaseInsensitive))
                return pick(lang, topic.zh, topic.en);
        }
    }
    return pick(lang, "你想让我记录什么？把关键信息发给我就行。", "What should I record? Send the key details.");
}

}  // namespace zorv
