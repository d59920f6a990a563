#include "ai/reply_finalizing.h"

#include "ai/tool_parsing.h"
#include "compat/text_util.h"

#include <QStringList>

namespace zorv {

namespace {

bool zh(const QString& lang)
{
    return lang == u"zh";
}

bool is_filler_reply(const QString& text)
{
    const QString folded = case_fold(trim_unicode(text));
    return folded == u"ok" || folded == u"done" || folded == u"success";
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

// The reply already went through the guard: it is the request for details
// or ends with the nothing-changed line.
bool is_guarded(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (const char* code : {"zh", "en", "es", "de", "fr", "ja", "ko"}) {
        const QString lang = QString::fromLatin1(code);
        if (text == guard_clarification_text(lang) || text.endsWith(nothing_changed_line(lang)))
            return true;
    }
    return false;
}

}  // namespace

QString guard_answer_without_tools(const QString& text, const QString& lang)
{
    const QString trimmed = trim_unicode(text);
    if (is_guarded(trimmed))
        return trimmed;
    if (trimmed.isEmpty() || reply_claims_success(trimmed))
        return guard_clarification_text(lang);
    return trimmed + QStringLiteral("\n\n") + nothing_changed_line(lang);
}

AssistantResponse finalize_assistant_response(const QString& raw_text, const QString& prompt, const QString& lang,
    bool requires_tools, const QString& previous_reply)
{
    const bool chinese = zh(lang);
    const QString visible = strip_tool_envelope_text(raw_text);
    if (!requires_tools) {
        QString text = trim_unicode(visible);
        if (text.isEmpty())
            text = trim_unicode(raw_text);
        // No tool runs for a plain answer: for a change request it may not
        // stand as if the change was made, neither in its words nor by a
        // done-word put in for an empty reply.
        if (prompt_requests_change(prompt, previous_reply))
            return {guard_answer_without_tools(text, lang), {}};
        if (text.isEmpty())
            text = chinese ? QStringLiteral("已完成。") : QStringLiteral("Done.");
        return {text, {}};
    }

    const ParsedToolEnvelope envelope = parse_tool_envelope(raw_text);
    const ToolCalls tools = sanitize_tool_calls(envelope.tools, prompt);
    if (trim_unicode(raw_text).isEmpty()) {
        return {chinese ? QStringLiteral("我需要再确认一下具体信息。")
                        : QStringLiteral("I need one more detail to continue."),
            {}};
    }
    QString candidate = trim_unicode(envelope.message);
    if (candidate.isEmpty())
        candidate = trim_unicode(visible);
    if (candidate.isEmpty())
        candidate = trim_unicode(raw_text);
    auto [text, kept] = guard_tool_completion(prompt, candidate, tools, lang);
    return {trim_unicode(text), kept};
}

QString compose_tool_response(
    const QString& extracted_message, const ToolExecutionResult& execution, const QString& lang)
{
    const bool chinese = zh(lang);
    QString visible = trim_unicode(strip_tool_envelope_text(extracted_message));
    if (is_filler_reply(visible))
        visible.clear();
    if (!execution.attempted) {
        if (has_success_claim(visible))
            visible.clear();
        if (!visible.isEmpty())
            return visible;
        return chinese ? QStringLiteral("你想让我记录或修改什么？")
                       : QStringLiteral("What would you like me to record or change?");
    }
    if (execution.verified) {
        if (!visible.isEmpty())
            return visible;
        return chinese ? QStringLiteral("已完成并同步到面板。") : QStringLiteral("Done and synced to the dashboard.");
    }
    // Validation left no record, so nothing reached the data: say so, and why.
    if (execution.applied.isEmpty())
        return nothing_changed_because(execution.error, lang);
    if (!execution.error.isEmpty()) {
        return (chinese ? QStringLiteral("我执行了这次操作，但校验没有通过：")
                        : QStringLiteral("I executed the action, but verification failed: "))
            + execution.error;
    }
    return chinese ? QStringLiteral("我执行了这次操作，但没有通过校验，所以这次不算真正同步成功。")
                   : QStringLiteral("I executed the action, but verification did not pass, so this was not treated as "
                                    "a successful sync.");
}

}  // namespace zorv
