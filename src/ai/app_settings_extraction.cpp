/*
 * Reads a free-text request in several languages and turns it into a single UpdateAppSettingsTool,
 * or into nothing when no setting is recognised. The extraction function at the end first demands
 * a settings word, then runs one detector after another over the same trimmed text, each filling
 * its own fields. Alias tables map spoken names to setting keys, and ClauseMap decides whether a
 * setting is switched on or off by the verb nearest to it. Offsets are only meaningful in the text
 * they were found in, so a position from case-folded text needs a ClauseMap built from that folded
 * text.
 */
#include "ai/app_settings_extraction.h"

#include "ai/pattern_util.h"
#include "ai/tool_parsing.h"
#include "compat/text_util.h"
#include "core/constants.h"
#include "core/world_clock.h"

#include <algorithm>

namespace zorv {

using patterns::alias_in;
using patterns::alias_position;
using patterns::found;
using patterns::unicode_re;

namespace {

QRegularExpression ci(const QString& pattern)
{
    return unicode_re(pattern, true);
}

// Some of these words also sit inside disabling ones, so a match here counts as "on" only after
// disable_re has failed on the same clause.
const QRegularExpression& enable_re()
{
    static const QRegularExpression re
        = ci(QStringLiteral(R"((打开|开启|启用|显示|加上|加入|添加|切到|切换到|设为|设置为|enable|turn\s+on|show|add|)"
                            R"(switch\s+to|set\s+to|activa|activar|mostrar|aktiviere|anzeigen|active|affiche|ajoute|)"
                            R"(オン|表示|追加|켜|표시|추가))"));
    return re;
}

// A bare "off" counts here, while a bare "on" is not in the enabling list; requested_switch reads
// a clause without a verb as true anyway.
const QRegularExpression& disable_re()
{
    static const QRegularExpression re = ci(
        QStringLiteral(R"((关闭|关掉|禁用|不要|取消|隐藏|移除|删除|disable|turn\s+off|hide|remove|delete|off|)"
                       R"(desactiva|ocultar|deaktiviere|ausblenden|désactive|masque|オフ|非表示|削除|끄|숨|제거))"));
    return re;
}

// One clause of a request: the span between separators, with the switching
// verb it holds (false for a disabling word, true for an enabling one).
struct Clause
{
    // Offsets into the text given to ClauseMap; `end` is exclusive and the separator belongs to no
    // clause.
    qsizetype start = 0;
    qsizetype end = 0;
    std::optional<bool> verb;
};

// A request such as "打开开机自启，不要置顶" asks for two things; each setting
// takes the verb of its own clause.
class ClauseMap
{
public:
    // Builds at least one clause, even for an empty text. "打开开机自启，不要置顶" has its separator at index
    // 6 and gives [0, 6) with true and [7, 11) with false.
    explicit ClauseMap(const QString& text)
    {
        // The English joining words need blanks on both sides, so "brand" is not cut. An ASCII
        // full stop does not separate, which keeps "open.er" whole.
        static const QRegularExpression separator_re
            = ci(QStringLiteral(R"([，,。；;！!？?\n]|\s+(?:and|then|but)\s+|然后|并且|同时|另外|但是)"));
        qsizetype start = 0;
        auto it = separator_re.globalMatch(text);
        while (true) {
            // When no separator is left, one more pass runs with an empty match to close the tail
            // that reaches to the end of the text.
            const bool more = it.hasNext();
            const QRegularExpressionMatch m = more ? it.next() : QRegularExpressionMatch();
            const qsizetype end = more ? m.capturedStart() : text.size();
            Clause clause;
            clause.start = start;
            clause.end = end;
            const QString part = text.mid(start, end - start);
            // Disabling words must be tried first because several contain an enabling one: "非表示"
            // holds "表示" and "desactiva" holds "activa".
            if (found(disable_re(), part))
                clause.verb = false;
            else if (found(enable_re(), part))
                clause.verb = true;
            clauses_.append(clause);
            if (!more)
                break;
            start = m.capturedEnd();
        }
    }

    // The verb of the clause holding `position`.
    std::optional<bool> own_verb(qsizetype position) const
    {
        const qsizetype index = index_of(position);
        return index < 0 ? std::nullopt : clauses_.at(index).verb;
    }

    // The verb of the clause holding `position`, else of the nearest earlier
    // clause with one (a list such as "hide timeline, cost and income"), else
    // of the nearest later one.
    std::optional<bool> list_verb(qsizetype position) const
    {
        const qsizetype index = index_of(position);
        if (index < 0)
            return std::nullopt;
        // Starts at the clause itself, so its own verb wins. In "hide timeline, cost and income"
        // the clauses of "cost" and "income" have none and walk back to "hide".
        for (qsizetype i = index; i >= 0; --i) {
            if (clauses_.at(i).verb)
                return clauses_.at(i).verb;
        }
        // Serves lists whose verb comes last: in "时间线，支出都隐藏" the first clause takes false from the
        // second.
        for (qsizetype i = index + 1; i < clauses_.size(); ++i) {
            if (clauses_.at(i).verb)
                return clauses_.at(i).verb;
        }
        return std::nullopt;
    }

private:
    // Needs the clauses in text order. A position inside a separator goes to the clause after it,
    // and one past the end goes to the last clause. -1 would need an empty list, which the
    // constructor does not leave.
    qsizetype index_of(qsizetype position) const
    {
        for (qsizetype i = 0; i < clauses_.size(); ++i) {
            if (position < clauses_.at(i).end || i == clauses_.size() - 1)
                return i;
        }
        return -1;
    }

    QList<Clause> clauses_;
};

// The switch value asked for at the match of `re`: the clause's own verb, true without one.
std::optional<bool> requested_switch(const QRegularExpression& re, const QString& text, const ClauseMap& clauses)
{
    // Only the first match counts, and `clauses` must come from this same `text`. No match gives
    // an unset value, which leaves the setting alone; "always on top" without a verb gives true.
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    return clauses.own_verb(m.capturedStart()).value_or(true);
}

// Keeps the aliases in the order given; the language lookup relies on the code standing at index
// 0.
SettingAliasRow row(const char* key, std::initializer_list<const char*> aliases)
{
    SettingAliasRow out;
    out.key = QString::fromUtf8(key);
    for (const char* alias : aliases)
        out.aliases.append(QString::fromUtf8(alias));
    return out;
}

// Gives the smallest offset at which an alias from `first_alias` on is found, or -1 for none. The
// text must be folded already; the offset refers to that folded text.
qsizetype earliest_alias(const SettingAliasRow& entry, const QString& folded, qsizetype first_alias = 0)
{
    qsizetype best = -1;
    for (qsizetype i = first_alias; i < entry.aliases.size(); ++i) {
        const qsizetype at = alias_position(entry.aliases.at(i), folded);
        if (at >= 0 && (best < 0 || at < best))
            best = at;
    }
    return best;
}

// Folds the text itself, so callers may hand in raw or folded text.
bool any_alias(const SettingAliasRow& entry, const QString& text, qsizetype first_alias = 0)
{
    return earliest_alias(entry, case_fold(text), first_alias) >= 0;
}

// Expects decimal digits; digitValue also reads non-ASCII ones, and anything that is no digit
// counts as 0. "15" goes 1, then 15, and an empty text gives 0.
int digits_value(const QString& digits)
{
    long long value = 0;
    for (QChar c : digits) {
        value = value * 10 + std::max(0, c.digitValue());
        // Stopping past a million keeps the value far inside the range of int, however long the
        // input is.
        if (value > 1000000)
            break;
    }
    return int(value);
}

// Texts naming the Wise token, which are not a request for the Wise rate source.
QString without_token_names(const QString& text)
{
    static const QRegularExpression token_re
        = ci(QStringLiteral(R"(wise\s*(?:api\s*)?(?:token|令牌)|wise令牌|wise\s*api)"));
    QString out = text;
    // A blank is put in rather than nothing, so the words on either side do not run together into
    // a new one.
    out.replace(token_re, QStringLiteral(" "));
    return out;
}

}  // namespace

// Each row begins with the language code, which is also its key. _language_from_text skips that
// entry in its search by name and looks for codes separately.
const SettingAliasTable& _LANGUAGE_ALIASES()
{
    static const SettingAliasTable table = {
        row("zh",
            {"zh", "中文", "简体中文", "chinese", "mandarin", "chino", "chinesisch", "chinois", "中国語", "중국어"}),
        row("en", {"en", "english", "英文", "英语", "inglés", "englisch", "anglais", "英語", "영어"}),
        row("es", {"es", "spanish", "español", "西班牙语", "西語", "spanisch", "espagnol", "スペイン語", "스페인어"}),
        row("de", {"de", "german", "deutsch", "德语", "德文", "alemán", "allemand", "ドイツ語", "독일어"}),
        row("fr",
            {"fr", "french", "français", "francais", "法语", "法文", "francés", "französisch", "フランス語",
                "프랑스어"}),
        row("ja", {"ja", "japanese", "日本語", "日语", "日文", "japonés", "japanisch", "japonais", "일본어"}),
        row("ko", {"ko", "korean", "한국어", "韩语", "韩文", "coreano", "koreanisch", "coréen", "韓国語"}),
    };
    return table;
}

// "ecb", "bce" and "ezb" are abbreviations of the European Central Bank in different languages,
// all leading to the frankfurter source.
const SettingAliasTable& _RATE_SOURCE_ALIASES()
{
    static const SettingAliasTable table = {
        row("wise", {"wise"}),
        row("open_er", {"open_er", "open-er", "open er", "open.er", "exchange rate api", "exchangerate-api"}),
        row("frankfurter", {"frankfurter", "ecb", "欧洲央行", "欧洲中央银行", "bce", "ezb"}),
    };
    return table;
}

// _extract_visibility_changes goes through every row, so one request can switch several cards.
const SettingAliasTable& _DASHBOARD_VISIBILITY_ALIASES()
{
    static const SettingAliasTable table = {
        row("mini_rate",
            {"迷你汇率", "mini rate", "mini-rate", "mini rates", "mini divisas", "devises mini", "ミニ為替",
                "미니 환율"}),
        row("server_monitor",
            {"服务器监控", "服务器卡片", "server monitor", "server card", "monitor de servidor", "serveur",
                "サーバー監視", "서버 모니터"}),
        row("timeline",
            {"日程", "时间线", "timeline", "calendar", "calendario", "agenda", "calendrier", "予定", "일정"}),
        row("finance_group",
            {"财务", "财务总览", "finance", "finance group", "finanzas", "finanzen", "finances", "財務", "재무"}),
        row("cost", {"支出", "成本", "cost", "expense", "gasto", "kosten", "dépense", "비용"}),
        row("income", {"收入", "income", "ingreso", "einkommen", "revenu", "収入", "수입"}),
        row("debt", {"债务", "欠债", "debt", "deuda", "schuld", "dette", "借金", "부채"}),
        row("ai_assistant",
            {"ai按钮", "ai 按钮", "ai 助手", "ai助手", "ai assistant", "ai button", "botón ai", "assistant ia",
                "aiボタン", "ai 버튼"}),
    };
    return table;
}

// Row order matters to _tab_from_text, which returns the first row that matches: for "dashboard
// and clock" it gives "clock". The tab order and the active tab go by position in the text
// instead.
const SettingAliasTable& _TITLE_TAB_ALIASES()
{
    static const SettingAliasTable table = {
        row("clock",
            {"世界时", "时钟", "world clock", "clock", "reloj mundial", "weltuhr", "horloge mondiale", "世界時計",
                "세계시계"}),
        row("rate",
            {"货币列表", "汇率", "exchange rate", "rate", "currency list", "divisas", "wechselkurs", "taux", "為替",
                "환율"}),
        row("dashboard", {"仪表盘", "dashboard", "panel", "tableau de bord", "ダッシュボード", "대시보드"}),
        row("prompts", {"提示词", "prompt", "prompts", "prompt library", "提词", "提示词库"}),
    };
    return table;
}

// Derived once from CITY_NAMES_ML. Each row holds the id, the id with blanks for underscores (an
// id like "new_york" would add "new york"), and the city's name in each listed language.
const SettingAliasTable& _city_aliases()
{
    static const SettingAliasTable table = [] {
        SettingAliasTable out;
        for (const CityNames& city : CITY_NAMES_ML) {
            SettingAliasRow entry;
            entry.key = QString(city.city_id);
            entry.aliases.append(entry.key);
            QString spaced = entry.key;
            spaced.replace(QLatin1Char('_'), QLatin1Char(' '));
            entry.aliases.append(spaced);
            for (const QLatin1StringView language : CITY_NAME_LANGUAGES) {
                // Blank names are left out, so a row holds only text that can be looked for.
                const QString name = trim_unicode(city.name(language));
                if (!name.isEmpty())
                    entry.aliases.append(name);
            }
            out.push_back(std::move(entry));
        }
        return out;
    }();
    return table;
}

// Needs a language or switching word before it looks for a language at all, so a passing mention
// is ignored. "switch to French" passes the gate by "switch to" and finds "french" in the fr row.
// Returns empty text when nothing fits.
QString _language_from_text(const QString& text)
{
    static const QRegularExpression gate_re = ci(
        QStringLiteral(R"((语言|language|idioma|sprache|langue|言語|언어|切到|切换到|switch\s+to|set\s+to|换成))"));
    const QString folded = case_fold(text);
    if (!found(gate_re, folded))
        return {};
    // Names first: a code also hides inside other words ("french" holds "en").
    for (const SettingAliasRow& entry : _LANGUAGE_ALIASES()) {
        if (any_alias(entry, folded, 1))
            return entry.key;
    }
    for (const SettingAliasRow& entry : _LANGUAGE_ALIASES()) {
        // The code may not touch another Latin letter, so "en" is not found in "length". Checking
        // letters rather than word boundaries still allows "切到en", where the code directly follows
        // a Chinese character.
        const QRegularExpression code_re = ci(QStringLiteral("(?<![A-Za-z])%1(?![A-Za-z])").arg(entry.key));
        if (found(code_re, folded))
            return entry.key;
    }
    return {};
}

QString _rate_source_from_text(const QString& raw_text)
{
    static const QRegularExpression gate_re
        = ci(QStringLiteral(R"((数据源|汇率源|rate\s*source|source|fuente|quelle|取得元|출처))"));
    // Must come before the gate and the lookup, or "wise token" would supply the alias "wise".
    const QString text = without_token_names(raw_text);
    const QString folded = case_fold(text);
    if (!found(gate_re, folded))
        return {};
    // A row counts only if its key is among the sources in RATE_SOURCES, so this function does not
    // return an id that list lacks.
    QStringList known;
    for (const RateSourceSpec& source : RATE_SOURCES())
        known.append(source.id);
    for (const SettingAliasRow& entry : _RATE_SOURCE_ALIASES()) {
        if (known.contains(entry.key) && any_alias(entry, folded))
            return entry.key;
    }
    return {};
}

// Tries three-letter codes first, then currency names. In "set settlement to eur" the word "set"
// is looked up too and passed over if it is no known code, then "eur" gives EUR. Longer words are
// no candidates, as a code may not touch other letters.
QString _currency_from_setting_text(const QString& text)
{
    static const QRegularExpression code_re = ci(QStringLiteral("(?<![A-Za-z])[A-Za-z]{3}(?![A-Za-z])"));
    auto it = code_re.globalMatch(text);
    while (it.hasNext()) {
        const QString code = it.next().captured(0).toUpper();
        if (find_currency_names(code))
            return code;
    }
    const QString folded = case_fold(text);
    // Here the table's order decides, not the position in the text: the first currency with a name
    // in the text is returned.
    for (const CurrencyNames& entry : CURRENCY_NAMES_ML) {
        for (const char* name : entry.names) {
            const QString alias = trim_unicode(QString::fromUtf8(name));
            if (!alias.isEmpty() && alias_position(alias, folded) >= 0)
                return QString::fromLatin1(entry.code);
        }
    }
    return {};
}

namespace {

// The city a text names and where (in the case-folded text) it is named.
std::pair<QString, qsizetype> clock_city_at(const QString& text)
{
    const QString folded = case_fold(text);
    // Named cities go before the UTC form, and if several are named the first table row wins.
    for (const SettingAliasRow& entry : _city_aliases()) {
        const qsizetype at = earliest_alias(entry, folded);
        if (at >= 0)
            return {entry.key, at};
    }
    // Accepts hours 0 to 14 with an optional leading zero. "utc+15" does not match at all: 15 is
    // out of range, and a lone 1 is refused because a digit follows it.
    static const QRegularExpression utc_re
        = ci(QStringLiteral(R"((?<![A-Za-z])utc\s*([+-])\s*(1[0-4]|0?[0-9])(?!\d))"));
    const QRegularExpressionMatch m = utc_re.match(folded);
    if (!m.hasMatch())
        return {};
    const bool plus = m.captured(1) == QLatin1String("+");
    const int hours = digits_value(m.captured(2));
    if (!plus && hours > 12)
        return {};  // no clock lies west of UTC-12
    // Pads the hour to two digits, so "UTC+8" becomes "utc_plus_08" and "UTC-12" becomes
    // "utc_minus_12".
    return {QStringLiteral("utc_%1_%2")
                .arg(plus ? QStringLiteral("plus") : QStringLiteral("minus"))
                .arg(hours, 2, 10, QLatin1Char('0')),
        m.capturedStart()};
}

}  // namespace

QString _clock_city_from_text(const QString& text)
{
    return clock_city_at(text).first;
}

QString _tab_from_text(const QString& text)
{
    const QString folded = case_fold(text);
    for (const SettingAliasRow& entry : _TITLE_TAB_ALIASES()) {
        if (earliest_alias(entry, folded) >= 0)
            return entry.key;
    }
    return {};
}

// Wants both an ordering word and at least two tabs, since one tab has no order. "tab order:
// dashboard, clock" finds the tabs at 11 and 22 and returns dashboard, clock; tabs not named are
// left out of the list.
QStringList _tab_order_from_text(const QString& text)
{
    static const QRegularExpression order_re
        = ci(QStringLiteral("(顺序|排序|order|reorder|orden|reihenfolge|ordre|順番|순서)"));
    if (!found(order_re, text))
        return {};
    const QString folded = case_fold(text);
    QList<std::pair<qsizetype, QString>> placed;
    for (const SettingAliasRow& entry : _TITLE_TAB_ALIASES()) {
        const qsizetype at = earliest_alias(entry, folded);
        if (at >= 0)
            placed.append({at, entry.key});
    }
    if (placed.size() < 2)
        return {};
    // Pairs compare by position first, which puts the keys in the order they were named.
    std::sort(placed.begin(), placed.end());
    QStringList order;
    for (const auto& [position, key] : placed)
        order.append(key);
    return order;
}

// Without a switching verb somewhere in the text, naming a card or tab changes nothing. The result
// follows the table's row order, not the order of mention.
ToolBoolMap _extract_visibility_changes(const QString& text, const SettingAliasTable& table)
{
    ToolBoolMap changes;
    if (!found(enable_re(), text) && !found(disable_re(), text))
        return changes;
    const QString folded = case_fold(text);
    // Built from the folded text because earliest_alias returns offsets into it.
    const ClauseMap clauses(folded);
    for (const SettingAliasRow& entry : table) {
        const qsizetype at = earliest_alias(entry, folded);
        if (at < 0)
            continue;
        tool_map_set(changes, entry.key, clauses.list_verb(at).value_or(true));
    }
    return changes;
}

QString _hotkey_from_text(const QString& text)
{
    // One key: a modifier name, F1 to F12 or a single letter, not touching other letters or
    // digits. Thanks to that, the letters of ordinary words are no keys.
    static const QString key = QStringLiteral(
        R"((?:(?<![A-Za-z0-9])(?:Ctrl|Control|Alt|Shift|Win|Meta|Cmd|Command|F(?:1[0-2]|[1-9])|[A-Z])(?![A-Za-z0-9])))");
    // One or more keys joined by an ASCII or full-width plus, with blanks allowed around it.
    static const QRegularExpression sequence_re
        = ci(key + QStringLiteral(R"((?:\s*[+＋]\s*)") + key + QStringLiteral(")*"));
    static const QRegularExpression blanks_re = unicode_re(QStringLiteral(R"(\s+)"));
    // "Ctrl ＋ Shift + K" becomes "Ctrl+Shift+K"; the case stays as typed.
    const auto clean = [](QString match) {
        match.replace(QChar(0xFF0B), QLatin1Char('+'));
        match.remove(blanks_re);
        return match;
    };
    // A lone letter is a key only when nothing else in the text is one and it
    // was typed upper-case ("set a hotkey F8" is F8, not "a").
    QString lone_letter;
    auto it = sequence_re.globalMatch(text);
    while (it.hasNext()) {
        const QString match = it.next().captured(0);
        if (match.size() > 1)
            return clean(match);
        // The pattern ignores case, so a lower-case article such as "a" matches as well and has to
        // be dropped here.
        if (lone_letter.isEmpty() && match.front().isUpper())
            lone_letter = match;
    }
    return lone_letter;
}

// Returns nothing when the text is blank, has no settings word or leads to no change. Otherwise
// the result holds exactly one tool, with fields that were not asked for left unset or empty,
// which means "leave as is".
std::optional<ToolExtractionResult> _extract_local_app_settings_tool(const QString& prompt, const QString& lang)
{
    static const QRegularExpression context_re = ci(QStringLiteral(
        R"((设置|偏好|选项|开机|自启|启动|托盘|语言|刷新|小数|数据源|结算|置顶|快捷键|热键|货币行|货币列表|世界时|时钟|世界時計|)"
        R"(小时制|标题栏|顶部页面|仪表盘|提示词|提示词库|卡片|模块|按钮|wise\s*token|settings?|startup|login|tray|language|)"
        R"(refresh|decimal|decimales|décimales|dezimal|rate\s*source|settlement|always\s+on\s+top|hotkey|shortcut|)"
        R"(currency\s+row|world\s+clock|top\s+tabs?|dashboard|prompts?|prompt\s+library|card|idioma|sprache|langue|言語|)"
        R"(언어|카드|대시보드))"));
    static const QRegularExpression launch_re = ci(
        QStringLiteral(R"((开机自启|开机启动|自启动|启动项|start(?:\s+at)?\s+login|launch\s+on\s+startup|startup))"));
    static const QRegularExpression tray_re = ci(QStringLiteral("(托盘|tray|bandeja|taskleiste|barre|トレイ|트레이)"));
    static const QRegularExpression tray_on_re
        = ci(QStringLiteral("(关闭.*最小化.*托盘|minimi[sz]e.*tray|close.*to.*tray)"));
    static const QRegularExpression tray_off_re = ci(QStringLiteral(
        R"((关闭时退出|直接退出|不要.*托盘|不.*托盘|quit\s+on\s+close|exit\s+on\s+close|disable.*tray))"));
    // "pin" must stand alone between non-letters, so "shopping" does not ask for staying on top.
    static const QRegularExpression top_re = ci(QStringLiteral(
        R"((置顶|最前|always\s+on\s+top|(?<![A-Za-z])pin(?![A-Za-z])|固定在前|immer\s+im\s+vordergrund|toujours\s+au\s+premier))"));
    static const QRegularExpression hotkey_re = ci(QStringLiteral("(快捷键|热键|hotkey|shortcut|短縮キー|단축키)"));
    static const QRegularExpression h12_re = ci(QStringLiteral(R"((12\s*小时|12h|12-hour|12\s*hour|12時間|12시간))"));
    static const QRegularExpression h24_re = ci(QStringLiteral(R"((24\s*小时|24h|24-hour|24\s*hour|24時間|24시간))"));
    static const QRegularExpression clear_token_re
        = ci(QStringLiteral(R"((清除|删除|移除|clear|remove|delete).*(wise\s*token|wise令牌|wise\s*api))"));
    static const QRegularExpression source_word_re
        = ci(QStringLiteral(R"((wise|frankfurter|open\.?er|exchange\s*rate\s*api))"));
    static const QRegularExpression refresh_re
        = ci(QStringLiteral(R"((?:刷新|refresh|actualiza|aktual|rafra|更新|갱신)[^\d]{0,20}(\d{1,5})(?!\d))"));
    static const QRegularExpression refresh_minutes_re
        = ci(QStringLiteral(R"((?<!\d)(\d{1,5})\s*(?:分钟|分|min|minutes?)[^\n]{0,20}(?:刷新|refresh|更新|갱신))"));
    static const QRegularExpression decimal_re
        = ci(QStringLiteral(R"((?:小数|decimal|decimales|décimales|dezimal|桁|자릿수)[^\d]{0,20}([1-8])(?!\d))"));
    static const QRegularExpression settlement_re = ci(QStringLiteral(
        R"((结算|默认货币|settlement|default\s+currency|moneda\s+de\s+liquidación|devise\s+de\s+règlement|決済通貨|정산))"));
    static const QRegularExpression add_currency_re = ci(QStringLiteral(
        R"((添加货币|加入货币|新增货币|货币行|add\s+currency|currency\s+row|añade\s+moneda|währung\s+hinzufügen|)"
        R"(ajoute\s+devise|通貨.*追加|통화.*추가))"));
    static const QRegularExpression title_tab_re
        = ci(QStringLiteral(R"((标题栏|顶部页面|顶部入口|top\s+tab|title\s+tab|page\s+tabs?|页面入口))"));
    static const QRegularExpression active_tab_re = ci(QStringLiteral(
        R"((切到|切换到|打开|显示|进入|switch\s+to|go\s+to|open|show).*(世界时|时钟|货币列表|汇率|仪表盘|提示词|dashboard|)"
        R"(prompts?|world\s+clock|currency\s+list|exchange\s+rate))"));
    static const QRegularExpression clock_word_re = ci(QStringLiteral("(世界时|时钟|clock|city|城市|時計|시계)"));

    const QString text = trim_unicode(prompt);
    if (text.isEmpty() || !found(context_re, text))
        return std::nullopt;
    // Made from the unfolded text, for detectors that match on `text` directly. Offsets into
    // folded text must not be looked up in it.
    const ClauseMap clauses(text);
    UpdateAppSettingsTool tool;

    tool.launch_on_startup = requested_switch(launch_re, text, clauses);

    // The general reading comes first and the fixed phrases correct it. "关闭时最小化到托盘" holds the
    // disabling word "关闭" and would read as false, but tray_on_re turns it to true. The refusal
    // test runs last, so it wins when both phrases fit.
    tool.minimize_to_tray_on_close = requested_switch(tray_re, text, clauses);
    if (found(tray_on_re, text))
        tool.minimize_to_tray_on_close = true;
    if (found(tray_off_re, text))
        tool.minimize_to_tray_on_close = false;

    tool.stay_on_top = requested_switch(top_re, text, clauses);

    if (const QRegularExpressionMatch m = hotkey_re.match(text); m.hasMatch()) {
        // Unlike the plain switches, a missing verb stays unset here: a mere mention of the hotkey
        // should not turn it on.
        tool.toggle_hotkey_enabled = clauses.own_verb(m.capturedStart());
        tool.toggle_hotkey = _hotkey_from_text(text);
        // The negation asks whether a value is absent, not whether it is false. "hotkey F8"
        // therefore becomes enabled, while "turn off hotkey F8" keeps its false along with the
        // key.
        if (!tool.toggle_hotkey.isEmpty() && !tool.toggle_hotkey_enabled)
            tool.toggle_hotkey_enabled = true;
    }

    if (found(h12_re, text))
        tool.world_clock_use_12h = true;
    // Tested second, so 24-hour wins if both formats are named.
    if (found(h24_re, text))
        tool.world_clock_use_12h = false;

    if (found(clear_token_re, text))
        tool.clear_wise_token = true;

    tool.language = _language_from_text(text);

    tool.rate_source = _rate_source_from_text(text);
    // Second chance for a request that names a source without saying "source", such as "switch to
    // frankfurter".
    if (tool.rate_source.isEmpty()) {
        // The token's own name ("wise token") does not ask for the Wise source.
        const QString source_text = without_token_names(text);
        if (found(source_word_re, source_text)) {
            const QString folded = case_fold(source_text);
            // Set before the loop so that a name the pattern accepts but no alias row holds still
            // ends on the default source.
            tool.rate_source = QString::fromLatin1(DEFAULT_RATE_SOURCE_ID);
            for (const SettingAliasRow& entry : _RATE_SOURCE_ALIASES()) {
                if (any_alias(entry, folded)) {
                    tool.rate_source = entry.key;
                    break;
                }
            }
        }
    }

    // Covers both word orders. "refresh every 15 minutes" is read by the first pattern, "每15分钟刷新"
    // by the second. Either takes at most five digits, and a longer number is refused, not cut.
    // The first pattern wins if both fit.
    if (QRegularExpressionMatch m = refresh_re.match(text); m.hasMatch())
        tool.refresh_interval_minutes = digits_value(m.captured(1));
    else if (QRegularExpressionMatch m2 = refresh_minutes_re.match(text); m2.hasMatch())
        tool.refresh_interval_minutes = digits_value(m2.captured(1));

    // Takes a single digit from 1 to 8: "小数4位" gives 4, while "decimal 10" gives nothing because a
    // digit follows the 1.
    if (const QRegularExpressionMatch m = decimal_re.match(text); m.hasMatch())
        tool.decimal_places = digits_value(m.captured(1));

    // If the text names no currency, the empty result leaves the setting as it is; the same holds
    // for the added currency below.
    if (found(settlement_re, text))
        tool.settlement_currency = _currency_from_setting_text(text);
    if (found(add_currency_re, text))
        tool.add_currency = _currency_from_setting_text(text);

    // Tab words such as "clock" are common in other requests, so visibility and order are read
    // only when the title bar or its tabs are mentioned.
    if (found(title_tab_re, text)) {
        tool.title_tab_visibility = _extract_visibility_changes(text, _TITLE_TAB_ALIASES());
        tool.title_tab_order = _tab_order_from_text(text);
    }

    if (const QRegularExpressionMatch m = active_tab_re.match(text); m.hasMatch()) {
        // The tab named first after the switching verb ("隐藏时钟，显示提示词" switches to the prompts).
        const QString folded_rest = case_fold(text.mid(m.capturedEnd(1)));
        // Offsets are compared only with one another, so it does no harm that they count from the
        // end of the verb. On a tie the earlier table row stays.
        qsizetype best = -1;
        for (const SettingAliasRow& entry : _TITLE_TAB_ALIASES()) {
            const qsizetype at = earliest_alias(entry, folded_rest);
            if (at >= 0 && (best < 0 || at < best)) {
                best = at;
                tool.active_tab = entry.key;
            }
        }
    }

    // Has no gate of its own here; the function's demand for a switching verb does that work.
    tool.dashboard_visibility = _extract_visibility_changes(text, _DASHBOARD_VISIBILITY_ALIASES());

    // A city alone is not enough: a clock or city word must be present too, so a place named for
    // another reason does not touch the clocks.
    if (const auto [city, at] = clock_city_at(text); !city.isEmpty() && found(clock_word_re, text)) {
        // The verb of the clause that names the city (or of the list it stands in).
        const QString folded = case_fold(text);
        // `at` is an offset into folded text, so `clauses`, made from the unfolded text, cannot be
        // used here.
        const std::optional<bool> verb = ClauseMap(folded).list_verb(at);
        // An unset verb equals neither false nor true, so a city named without any switching verb
        // is neither added nor removed.
        if (verb == false)
            tool.remove_clock_city = city;
        else if (verb == true)
            tool.add_clock_city = city;
    }

    // An optional counts as soon as it holds a value, so a request to switch something off is a
    // change too. A new settings field must be added here, or a request for that field alone would
    // be dropped.
    const bool any_set = tool.launch_on_startup || tool.minimize_to_tray_on_close || !tool.language.isEmpty()
        || tool.refresh_interval_minutes || !tool.rate_source.isEmpty() || tool.decimal_places
        || !tool.settlement_currency.isEmpty() || tool.stay_on_top || tool.toggle_hotkey_enabled
        || !tool.toggle_hotkey.isEmpty() || !tool.add_currency.isEmpty() || tool.world_clock_use_12h
        || !tool.add_clock_city.isEmpty() || !tool.remove_clock_city.isEmpty() || !tool.title_tab_visibility.empty()
        || !tool.title_tab_order.isEmpty() || !tool.active_tab.isEmpty() || !tool.dashboard_visibility.empty()
        || tool.clear_wise_token;
    if (!any_set)
        return std::nullopt;
    ToolExtractionResult result;
    // Only "zh" gets the Chinese message; every other language code gets the English one.
    result.message = lang == QLatin1String("zh") ? QStringLiteral("已准备调整应用设置。")
                                                 : QStringLiteral("Ready to update app settings.");
    result.tools = {tool};
    // Written from the message and the tools, so both must be filled in before this line.
    result.raw_text = serialize_tool_envelope(result.message, result.tools);
    return result;
}

}  // namespace zorv
