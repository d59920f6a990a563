#include "ai/reply_finalizing.h"

#include "ai/change_wording_tables.h"
#include "ai/tool_parsing.h"
#include "ai/tool_text_rules.h"
#include "compat/text_util.h"

#include <QStringList>

namespace zorv {

using change_wording::CHANGED_LABEL;
using change_wording::INTERFACE_LANGUAGES;
using change_wording::NOT_APPLIED_LABEL;
using change_wording::REASON_LABEL;

namespace {

// How many write notes the receipt names before it counts the rest.
constexpr qsizetype RECEIPT_NOTES_SHOWN = 5;

bool zh(const QString& lang)
{
    return lang == u"zh";
}

bool is_filler_reply(const QString& text)
{
    const QString folded = case_fold(trim_unicode(text));
    return folded == u"ok" || folded == u"done" || folded == u"success";
}

// A write note as the receipt names it: in the words the window uses for
// it where it has them, the technical ones in words.
QString receipt_item(const QString& note, const QString& lang)
{
    QString text = single_line_text(note);
    if (text.startsWith(QLatin1String("create_transaction")))
        text = write_note_in_words(text, lang) + text.mid(18);
    else if (text.startsWith(QLatin1String("undo_commit")))
        text = QStringLiteral("Undid commit") + text.mid(11);
    else if (const QString words = write_note_in_words(text, lang); !words.isEmpty())
        text = words;
    return cut_code_points(text, 120);
}

// Whether the paragraph is a receipt of any of the seven languages.
bool is_receipt(const QString& paragraph)
{
    for (const QString& lang : INTERFACE_LANGUAGES()) {
        if (paragraph == nothing_changed_line(lang) || paragraph.startsWith(CHANGED_LABEL(lang)))
            return true;
    }
    return false;
}

// Where the last paragraph of the text starts.
qsizetype last_paragraph(const QString& text)
{
    const qsizetype gap = text.lastIndexOf(QStringLiteral("\n\n"));
    return gap < 0 ? 0 : gap + 2;
}

// The visible words of a reply: no tool envelope, and a reply that is a bare
// JSON object shows nothing of it.
QString visible_words(const QString& text)
{
    const QString trimmed = trim_unicode(text);
    const QString visible = trim_unicode(strip_tool_envelope_text(trimmed));
    if (!visible.isEmpty())
        return visible;
    return _extract_payload(trimmed).second ? QString() : trimmed;
}

bool has_success_claim(const QString& text)
{
    static const QStringList claims = {
        QStringLiteral("已添加"),
        QStringLiteral("已记录"),
        QStringLiteral("已同步"),
        QStringLiteral("已帮你"),
        QStringLiteral("added"),
        QStringLiteral("recorded"),
        QStringLiteral("synced"),
    };
    const QString folded = case_fold(text);
    for (const QString& claim : claims) {
        if (folded.contains(case_fold(claim)))
            return true;
    }
    return reply_claims_success(text);
}

QString joined(const QStringList& notes)
{
    QStringList items;
    for (const QString& note : notes)
        items << cut_code_points(single_line_text(note), 200);
    return items.join(QStringLiteral("; "));
}

}  // namespace

QString turn_receipt(const QStringList& notes, const QString& lang)
{
    const QStringList written = written_notes(notes);
    if (written.isEmpty())
        return nothing_changed_line(lang);
    QStringList items;
    for (qsizetype i = 0; i < written.size() && i < RECEIPT_NOTES_SHOWN; ++i)
        items << receipt_item(written[i], lang);
    QString receipt = CHANGED_LABEL(lang) + items.join(QStringLiteral("; "));
    if (written.size() > RECEIPT_NOTES_SHOWN)
        receipt += QStringLiteral(" (+%1)").arg(written.size() - RECEIPT_NOTES_SHOWN);
    return receipt;
}

std::pair<QString, QString> split_turn_receipt(const QString& text)
{
    const QString trimmed = trim_unicode(text);
    const qsizetype start = last_paragraph(trimmed);
    const QString paragraph = trimmed.mid(start);
    if (!is_receipt(paragraph))
        return {trimmed, QString()};
    return {trim_unicode(QStringView(trimmed).left(start)), paragraph};
}

QString with_turn_receipt(const QString& text, const QStringList& notes, const QString& lang)
{
    // Any receipt the words end with goes, a forged one as well as our own
    // from before: the record decides the one that stands.
    QString words = trim_unicode(text);
    while (true) {
        const auto [body, receipt] = split_turn_receipt(words);
        if (receipt.isEmpty())
            break;
        words = body;
    }
    words = visible_words(words);
    const QString receipt = turn_receipt(notes, lang);
    return words.isEmpty() ? receipt : words + QStringLiteral("\n\n") + receipt;
}

QString nothing_changed_because(const QString& reason, const QString& lang)
{
    const QString why = trim_unicode(reason);
    const QString line = nothing_changed_line(lang);
    return why.isEmpty() ? line : REASON_LABEL(lang) + why + QStringLiteral("\n\n") + line;
}

QString guard_answer_without_tools(const QString& text, const QString& lang)
{
    const QString words = split_turn_receipt(visible_words(text)).first;
    if (words.isEmpty() || reply_claims_success(words))
        return with_turn_receipt(guard_clarification_text(lang), {}, lang);
    return with_turn_receipt(words, {}, lang);
}

AssistantResponse finalize_assistant_response(const QString& raw_text, const QString& prompt, const QString& lang,
    bool requires_tools, const QString& previous_reply)
{
    const bool chinese = zh(lang);
    if (!requires_tools) {
        // No tool runs for a plain answer: it ends with the line that nothing
        // was changed, whatever it says; for a change request an empty or
        // claim-only reply asks for the details instead.
        const QString text = visible_words(raw_text);
        if (prompt_requests_change(prompt, previous_reply))
            return {guard_answer_without_tools(text, lang), {}};
        return {with_turn_receipt(text, {}, lang), {}};
    }

    const ParsedToolEnvelope envelope = parse_tool_envelope(raw_text);
    const ToolCalls tools = sanitize_tool_calls(envelope.tools, prompt);
    if (trim_unicode(raw_text).isEmpty()) {
        return {with_turn_receipt(chinese ? QStringLiteral("我需要再确认一下具体信息。")
                                          : QStringLiteral("I need one more detail to continue."),
                    {}, lang),
            {}};
    }
    QString candidate = trim_unicode(envelope.message);
    if (candidate.isEmpty())
        candidate = trim_unicode(strip_tool_envelope_text(raw_text));
    if (candidate.isEmpty())
        candidate = trim_unicode(raw_text);
    auto [text, kept] = guard_tool_completion(prompt, candidate, tools, lang);
    if (kept.isEmpty())
        return {with_turn_receipt(text, {}, lang), {}};
    return {trim_unicode(text), kept};
}

QString compose_tool_response(
    const QString& extracted_message, const ToolExecutionResult& execution, const QString& lang)
{
    const bool chinese = zh(lang);
    // Nothing was attempted: whatever the draft says, nothing was done.
    if (!execution.attempted) {
        return with_turn_receipt(chinese ? QStringLiteral("你想让我记录或修改什么？")
                                         : QStringLiteral("What would you like me to record or change?"),
            {}, lang);
    }
    const QStringList written = written_notes(execution.notes);
    if (execution.verified) {
        QString visible = visible_words(extracted_message);
        if (is_filler_reply(visible) || written.isEmpty() || has_success_claim(visible))
            visible.clear();
        if (written.isEmpty()) {
            const QStringList unapplied = unapplied_notes(execution.notes);
            return unapplied.isEmpty() ? turn_receipt({}, lang) : nothing_changed_because(joined(unapplied), lang);
        }
        if (visible.isEmpty())
            visible = chinese ? QStringLiteral("已完成并同步到面板。")
                              : QStringLiteral("Done and synced to the dashboard.");
        return with_turn_receipt(visible, execution.notes, lang);
    }
    // Nothing reached the data: say so, and why.
    if (written.isEmpty()) {
        QString reason = trim_unicode(execution.error);
        if (reason.isEmpty())
            reason = joined(unapplied_notes(execution.notes));
        return nothing_changed_because(reason, lang);
    }
    // Some records were written and some were not: the failures here, the
    // records written in the receipt.
    QStringList failures;
    if (!trim_unicode(execution.error).isEmpty())
        failures << trim_unicode(execution.error);
    for (const QString& note : unapplied_notes(execution.notes)) {
        if (!failures.contains(note))
            failures << note;
    }
    if (failures.isEmpty()) {
        return with_turn_receipt(chinese
                ? QStringLiteral("我执行了这次操作，但没有通过校验，所以这次不算真正同步成功。")
                : QStringLiteral("I executed the action, but verification did not pass, so "
                                 "this was not treated as a successful sync."),
            execution.notes, lang);
    }
    return with_turn_receipt((chinese ? QStringLiteral("我执行了这次操作，但校验没有通过：")
                                      : QStringLiteral("I executed the action, but verification failed: "))
            + joined(failures),
        execution.notes, lang);
}

QString closing_reply_from_record(const QStringList& notes, const QString& lang)
{
    const QStringList unapplied = unapplied_notes(notes);
    if (written_notes(notes).isEmpty())
        return unapplied.isEmpty() ? turn_receipt(notes, lang) : nothing_changed_because(joined(unapplied), lang);
    const QString refused = unapplied.isEmpty() ? QString() : NOT_APPLIED_LABEL(lang) + joined(unapplied);
    return with_turn_receipt(refused, notes, lang);
}

}  // namespace zorv
