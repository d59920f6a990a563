/*
 * Cleans text one character at a time and applies that to the text fields of a tool record.
 * with_clean_texts copies the record, visits its actual type and hands the listed fields to a
 * Cleaner, which calls single_line_text or multi_line_text and reports changes through one shared
 * flag. Both of these run the loop in cleaned and differ only in what line breaks and tabs become.
 * without_invisible stands apart and is stricter: it drops blanks too, so it suits codes, not
 * prose.
 */
#include "ai/tool_text_rules.h"

#include "compat/text_util.h"

namespace zorv {

namespace {

bool is_bidi_control(char16_t c)
{
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool is_line_break(char16_t c)
{
    return c == u'\n' || c == u'\r' || c == 0x0085 || c == 0x2028 || c == 0x2029 || c == 0x000B || c == 0x000C;
}

bool is_control(char16_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// Breaks and tabs are tested before is_control, which covers most of them as well; the other way
// round they would vanish and join two words. "a", CR, LF, "b" gives "a b" without lines and "a",
// LF, "b" with it. Trimming comes last because dropping a control character can leave a blank at
// an end.
QString cleaned(QStringView text, bool lines)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (is_line_break(c)) {
            // CR LF is one break.
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            out += lines ? QChar(u'\n') : QChar(u' ');
        } else if (c == u'\t') {
            out += lines ? QChar(u'\t') : QChar(u' ');
        } else if (!is_control(c) && !is_bidi_control(c)) {
            out += QChar(c);
        }
    }
    return trim_unicode(out);
}

struct Cleaner
{
    bool* unclean = nullptr;

    void set(QString& field, QString value) const
    {
        // The old text is trimmed before comparing, so blanks at its ends do not raise the flag,
        // while a tab turned into a blank does. The flag is never lowered here, so it sums up
        // several fields.
        if (unclean && value != trim_unicode(field))
            *unclean = true;
        field = std::move(value);
    }
    void operator()(QString& field) const { set(field, single_line_text(field)); }
    void lines(QString& field) const { set(field, multi_line_text(field)); }
};

}  // namespace

QString single_line_text(QStringView text)
{
    return cleaned(text, false);
}

QString multi_line_text(QStringView text)
{
    return cleaned(text, true);
}

QString without_invisible(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        // Control characters need their own test: their Unicode category is not Other_Format.
        if (c.category() == QChar::Other_Format || is_control(c.unicode()) || is_unicode_space(c.unicode()))
            continue;
        out += c;
    }
    return out;
}

ToolCall with_clean_texts(const ToolCall& tool, bool* unclean)
{
    // The copy is edited in place by the visit below; a type without a branch there comes back
    // unchanged.
    ToolCall out = tool;
    const Cleaner clean {unclean};
    std::visit(
        [&clean](auto& t) {
            using T = std::decay_t<decltype(t)>;
            if constexpr (std::is_same_v<T, AddSubscriptionTool>) {
                for (QString* field : {&t.name, &t.tag, &t.notes})
                    clean(*field);
            } else if constexpr (std::is_same_v<T, UpdateSubscriptionTool>) {
                for (QString* field : {&t.match_name, &t.name, &t.tag, &t.notes})
                    clean(*field);
            } else if constexpr (std::is_same_v<T, MatchOnlyTool>) {
                clean(t.match_name);
            } else if constexpr (std::is_same_v<T, AddServerTool>) {
                for (QString* field : {&t.name, &t.provider, &t.note})
                    clean(*field);
            } else if constexpr (std::is_same_v<T,
                                     AddScheduleEventTool> || std::is_same_v<T, UpdateScheduleEventTool>) {
                clean(t.note);
                clean.lines(t.detail);
            } else if constexpr (std::is_same_v<T, CreateTransactionTool>) {
                clean(t.description);
                clean(t.counterparty);
            } else if constexpr (std::is_same_v<T,
                                     AddPromptCategoryTool> || std::is_same_v<T, DeletePromptCategoryTool>) {
                clean(t.name);
            } else if constexpr (std::is_same_v<T, AddPromptTool>) {
                clean(t.title);
                clean(t.category);
                clean.lines(t.text);
                clean.lines(t.text_en);
            } else if constexpr (std::is_same_v<T, UpdatePromptTool>) {
                clean(t.match_title);
                clean(t.title);
                clean(t.category);
                clean.lines(t.text);
                clean.lines(t.text_en);
            } else if constexpr (std::is_same_v<T, DeletePromptTool> || std::is_same_v<T, TogglePromptFavoriteTool>) {
                clean(t.match_title);
            }
        },
        out);
    return out;
}

}  // namespace zorv
