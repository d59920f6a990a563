/*
 * Builds the full message list for one model call from a user prompt and the route already chosen
 * for it. build_messages picks one of five system prompts by intent, and each prompt is put
 * together from fixed instructions and, where the intent needs them, text summaries of the app
 * data in the environment. Exchange-rate prompts are first rewritten, so that a short follow-up
 * becomes a complete question using a currency from the recent history. Nothing is kept between
 * calls; the result depends on the arguments and the data they refer to.
 */
#include "ai/chat_responder.h"

#include "ai/pattern_util.h"
#include "compat/text_util.h"

namespace zorv {

namespace {

// Every language code other than "zh" takes the English branch in the prompts, so the other
// interface languages get English instructions.
bool is_zh(const QString& lang)
{
    return lang == QLatin1String("zh");
}

QString answer_language_line(const QString& lang)
{
    return is_zh(lang) ? QStringLiteral("请用简洁中文回答。") : QStringLiteral("Reply in concise English.");
}

QString section(const QString& heading, const QString& summary)
{
    return heading + QLatin1Char('\n') + summary;
}

// The contract callback is optional. When it is unset the result is empty, and append_if then
// drops it instead of leaving a blank line in the prompt.
QString contract_text(const ToolContractPrompts& contracts, const QString& lang)
{
    return contracts.chat ? contracts.chat(lang) : QString();
}

void append_if(QStringList& lines, const QString& text)
{
    if (!text.isEmpty())
        lines.append(text);
}

// The conversion to local time has to come before the date is taken: 23:30 UTC is already the next
// day in a UTC+8 zone, and plan items would be summarised against the wrong day.
QDate today_of(const ChatEnvironment& env)
{
    return summary_now(env.data).toLocalTime().date();
}

}  // namespace

// Returns the known codes in the order they appear, repeats included, so the size of the list
// counts mentions and not distinct currencies.
QStringList _extract_currency_codes(const QString& text)
{
    static const QRegularExpression code_re = patterns::unicode_re(QStringLiteral(R"(\b[A-Z]{3}\b)"));
    static const QStringList known = {"CNY", "EUR", "GBP", "HKD", "JPY", "TWD", "USD"};
    QStringList codes;
    // Upper-casing lets "usd" count as a code, but it also turns any three-letter word into a
    // candidate: "the usd rate" yields THE and USD, and the known list below removes THE. The word
    // boundaries mean "100usd" yields nothing while "100 usd" yields USD.
    auto it = code_re.globalMatch(text.toUpper());
    while (it.hasNext()) {
        const QString code = it.next().captured(0);
        if (known.contains(code))
            codes.append(code);
    }
    return codes;
}

// Looks through the last eight messages of either role, newest first, and takes the first foreign
// code within a message: "USD to EUR" gives USD. An empty result means that none was found.
QString _recent_non_cny_currency(const ChatHistory& history)
{
    // The sizes are signed, so a history of three gives -5, raised to 0; a history of ten gives 2,
    // and indexes 9 down to 2 are read.
    const qsizetype first = std::max<qsizetype>(0, history.size() - 8);
    for (qsizetype i = history.size() - 1; i >= first; --i) {
        for (const QString& code : _extract_currency_codes(history.at(i).content)) {
            if (code != QLatin1String("CNY"))
                return code;
        }
    }
    return {};
}

// Rewrites short rate questions into ones that name both currencies; anything else comes back
// merely trimmed. The checks run in order, and the first match wins.
QString _normalize_fx_user_prompt(const QString& prompt, const QString& lang, const ChatHistory& history)
{
    const QString text = trim_unicode(prompt);
    // Without a foreign currency in recent messages the follow-up is taken to be about USD, so the
    // question stays complete even at the start of a chat.
    const auto recent = [&history] {
        const QString code = _recent_non_cny_currency(history);
        return code.isEmpty() ? QStringLiteral("USD") : code;
    };
    if (is_zh(lang)) {
        for (const char* follow_up : {"人民币呢", "那人民币呢", "换成人民币呢", "那 cny 呢", "那cny呢"}) {
            if (text.contains(QString::fromUtf8(follow_up)))
                return recent() + QStringLiteral(" 兑 CNY 汇率是多少？");
        }
    }
    // This check runs for every language and compares the whole text, so "CNY?" after talk of EUR
    // becomes "What is the EUR/CNY exchange rate?", while a longer sentence containing "cny?" is
    // left alone.
    const QString lowered = text.toLower();
    if (lowered == QLatin1String("cny?") || lowered == QLatin1String("rmb?") || lowered == QLatin1String("renminbi?"))
        return QStringLiteral("What is the %1/CNY exchange rate?").arg(recent());
    if (is_zh(lang)) {
        const QStringList codes = _extract_currency_codes(text);
        bool names_target = false;
        for (const char* word : {"CNY", "人民币", "元", "台币", "港币", "欧元", "英镑", "日元", "美元"}) {
            if (text.contains(QString::fromUtf8(word)))
                names_target = true;
        }
        // A lone code with no currency word beside it is quoted against CNY: "GBP 多少" becomes "GBP
        // 兑 CNY 汇率是多少？". "GBP 换美元" stays as typed, because 美元 names the other side.
        if (codes.size() == 1 && !names_target)
            return codes.front() + QStringLiteral(" 兑 CNY 汇率是多少？");
    }
    return text;
}

// The finance prompt carries the widest set of app data, and the tool contract comes ahead of the
// summaries it works on.
QString _system_prompt(const QString& lang, const QList<SubscriptionItem>& items, const ChatEnvironment& env)
{
    QStringList lines = {
        QStringLiteral("You are the AI control panel of the ZORV desktop finance dashboard."),
        is_zh(lang) ? QStringLiteral("Reply in concise Simplified Chinese.")
                    : QStringLiteral("Reply in concise English."),
        QStringLiteral("You can help with finance dashboard operations, exchange-rate questions and calculations, "
                       "and world-clock questions."),
    };
    append_if(lines, contract_text(env.contracts, lang));
    lines.append(section(QStringLiteral("Current schedule events:"), _schedule_summary(env.data)));
    lines.append(section(QStringLiteral("Current exchange rates cache:"), _rates_summary(env.data)));
    lines.append(section(QStringLiteral("Current world clock data:"), _world_clock_summary(lang, env.data)));
    lines.append(section(QStringLiteral("Current plan items:"), _items_summary(items, lang, true, today_of(env))));
    lines.append(section(QStringLiteral("Current servers:"), _servers_summary(env.data)));
    lines.append(section(QStringLiteral("Current prompt library:"), _prompt_library_summary(env.data)));
    return lines.join(QLatin1Char('\n'));
}

QString _fx_prompt(const QString& lang, const ChatEnvironment& env)
{
    const QStringList lines = {
        answer_language_line(lang),
        QStringLiteral("You are the ZORV exchange-rate assistant. Answer exchange-rate and currency-conversion "
                       "questions from the app's rate cache."),
        _today_context_line(env.data),
        QStringLiteral("The cache is EUR-based reference data. EUR is only its base and never the default quote "
                       "currency unless the user asked about EUR."),
        QStringLiteral("For Simplified Chinese questions about one foreign currency with words such as "
                       "多少钱/多少/汇率 and no target currency, quote it against CNY "
                       "(examples: 美元多少钱 -> USD/CNY, 英镑多少 -> GBP/CNY)."),
        QStringLiteral("A short follow-up such as 人民币呢 after a recent rate question continues the previous "
                       "foreign currency, quoted in CNY."),
        QStringLiteral("When the rate cache is unavailable, say so."),
        QStringLiteral("Do not output JSON or tools."),
        section(QStringLiteral("Current exchange rates cache:"), _rates_summary(env.data)),
    };
    return lines.join(QLatin1Char('\n'));
}

QString _world_clock_prompt(const QString& lang, const ChatEnvironment& env)
{
    const QStringList lines = {
        answer_language_line(lang),
        QStringLiteral("You are the ZORV world-clock assistant."),
        _today_context_line(env.data),
        QStringLiteral("Answer time-zone, local-time, sunrise and sunset questions from the app's world-clock data, "
                       "and say clearly when a city is not in the data."),
        QStringLiteral("Do not output JSON or tools."),
        section(QStringLiteral("Current world clock data:"), _world_clock_summary(lang, env.data)),
    };
    return lines.join(QLatin1Char('\n'));
}

// The date instruction refers to "the Today line above", so the today context line has to stay
// before it.
QString _general_prompt(const QString& lang, const ChatEnvironment& env)
{
    const QStringList lines = {
        answer_language_line(lang),
        QStringLiteral("You are the ZORV assistant."),
        _today_context_line(env.data),
        QStringLiteral("Answer questions about today's date strictly from the Today line above."),
        QStringLiteral("Handle brief general conversation naturally."),
        QStringLiteral("Do not output JSON or tools."),
    };
    return lines.join(QLatin1Char('\n'));
}

// Each data section is added once, however many sub-tasks share its intent. A finance sub-task
// brings in the tool contract; without one the prompt forbids JSON, so the two instructions never
// appear together.
QString _mixed_prompt(const QString& lang, const QList<QPair<QString, QString>>& segments,
    const QList<SubscriptionItem>& items, const ChatEnvironment& env)
{
    bool has_finance = false;
    bool has_fx = false;
    bool has_clock = false;
    for (const auto& segment : segments) {
        has_finance = has_finance || segment.first == INTENT_FINANCE_ACTION;
        has_fx = has_fx || segment.first == INTENT_FX_QUESTION;
        has_clock = has_clock || segment.first == INTENT_WORLD_CLOCK_QUESTION;
    }
    QStringList lines = {
        answer_language_line(lang),
        QStringLiteral("You handle a mixed request that has been split into sub-tasks; answer each sub-task in "
                       "order."),
    };
    if (has_finance) {
        lines.append(QStringLiteral("Finance sub-tasks use the same tool JSON contract, with one combined JSON code "
                                    "block appended at the end of the reply."));
        append_if(lines, contract_text(env.contracts, lang));
        lines.append(QStringLiteral("When finance details are missing, ask a short follow-up question and return "
                                    "tools as an empty list."));
        lines.append(section(QStringLiteral("Current plan items:"), _items_summary(items, lang, true, today_of(env))));
        lines.append(section(QStringLiteral("Current servers:"), _servers_summary(env.data)));
        lines.append(section(QStringLiteral("Current schedule events:"), _schedule_summary(env.data)));
        lines.append(section(QStringLiteral("Current prompt library:"), _prompt_library_summary(env.data)));
    } else {
        lines.append(QStringLiteral("Do not output JSON or tools."));
    }
    if (has_fx)
        lines.append(section(QStringLiteral("Current exchange rates cache:"), _rates_summary(env.data)));
    if (has_clock)
        lines.append(section(QStringLiteral("Current world clock data:"), _world_clock_summary(lang, env.data)));
    lines.append(QStringLiteral("Sub-tasks:"));
    for (qsizetype i = 0; i < segments.size(); ++i) {
        // All three values go into one arg call, which replaces the markers in a single pass. With
        // chained calls, a "%2" or "%3" inside the user's own text could be taken for a marker.
        lines.append(
            QStringLiteral("%1. [%2] %3").arg(QString::number(i + 1), segments.at(i).first, segments.at(i).second));
    }
    return lines.join(QLatin1Char('\n'));
}

// The order is system prompt, recent history from oldest to newest, then the current prompt. The
// history must not already end with that prompt, or the model would see it twice.
ChatHistory build_messages(const QString& prompt, const AgentRoute& routing, const QString& lang,
    const QList<SubscriptionItem>& items, const ChatHistory& history, const ChatEnvironment& env)
{
    const QString& intent = routing.intent;
    // Other intents pass the prompt on unchanged, and the sub-tasks of a mixed request are not
    // rewritten either.
    const QString user_text = intent == INTENT_FX_QUESTION ? _normalize_fx_user_prompt(prompt, lang, history) : prompt;
    QString system;
    if (intent == INTENT_FINANCE_ACTION)
        system = _system_prompt(lang, items, env);
    else if (intent == INTENT_FX_QUESTION)
        system = _fx_prompt(lang, env);
    else if (intent == INTENT_WORLD_CLOCK_QUESTION)
        system = _world_clock_prompt(lang, env);
    else if (intent == INTENT_MIXED)
        system = _mixed_prompt(lang, routing.segments, items, env);
    else
        system = _general_prompt(lang, env);

    ChatHistory messages;
    messages.append(system_message(system));
    // Keeps the newest CHAT_HISTORY_LIMIT entries, or all of them when there are fewer. The
    // currency lookup above reads the untrimmed history with its own window of eight.
    const qsizetype first = std::max<qsizetype>(0, history.size() - CHAT_HISTORY_LIMIT);
    for (qsizetype i = first; i < history.size(); ++i)
        messages.append(history.at(i));
    messages.append(user_message(user_text));
    return messages;
}

}  // namespace zorv
