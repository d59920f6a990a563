/*
 * Supplies the timeline's words, weekday names and month names in seven languages from constant
 * UTF-8 tables. The first lookup turns these into Qt hashes and lists, which later calls share and
 * do not change. A language code is first mapped to a column index, so a code outside the list is
 * served from the English column. The note and countdown functions pick a key and go through the
 * general text lookup, which also fills in values; weekdays and months index their lists directly
 * after a range check.
 */
#include "timeline_texts.h"

#include "compat/text_util.h"

#include <QHash>
#include <array>

namespace zorv {

namespace {

// Sizes the code list, the texts of a row, and the weekday and month tables alike. A row with too
// many texts does not compile, but one with too few does: its last pointers are null and become
// empty strings, so a new language needs a text in each row.
constexpr int LANGUAGE_COUNT = 7;
constexpr std::array<const char*, LANGUAGE_COUNT> LANGUAGE_CODES = {"zh", "en", "es", "de", "fr", "ja", "ko"};
// The position of "en" in LANGUAGE_CODES; it has to move with that entry, since the fallback reads
// this column.
constexpr int ENGLISH = 1;

// One key with its text in every language, in the order of LANGUAGE_CODES.
struct TextRow
{
    const char* key;
    std::array<const char*, LANGUAGE_COUNT> texts;
};

// "…" (U+2026) ends the calendar button's tooltips, three full stops the
// placeholders; French uses the typographic apostrophe ’.
constexpr TextRow TEXTS[] = {
    {"days_ago",
        {"已过 {days} 天", "{days} days ago", "Hace {days} días", "Vor {days} Tagen", "Il y a {days} jours",
            "{days}日前", "{days}일 전"}},
    {"today", {"今天", "Today", "Hoy", "Heute", "Aujourd’hui", "今日", "오늘"}},
    {"in_one_day", {"还有 1 天", "In 1 day", "En 1 día", "In 1 Tag", "Dans 1 jour", "あと1日", "1일 남음"}},
    {"in_days",
        {"还有 {days} 天", "In {days} days", "En {days} días", "In {days} Tagen", "Dans {days} jours", "あと{days}日",
            "{days}일 남음"}},
    {"pick_date",
        {"选择日期", "Pick date", "Elegir fecha", "Datum wählen", "Choisir une date", "日付を選択", "날짜 선택"}},
    {"pick_date_tip",
        {"选择日期…", "Pick date…", "Elegir fecha…", "Datum wählen…", "Choisir une date…", "日付を選択…",
            "날짜 선택…"}},
    {"add_schedule",
        {"添加日程", "Add Schedule", "Añadir evento", "Termin hinzufügen", "Ajouter un événement", "予定を追加",
            "일정 추가"}},
    {"edit_schedule",
        {"编辑日程", "Edit Schedule", "Editar evento", "Termin bearbeiten", "Modifier l’événement", "予定を編集",
            "일정 편집"}},
    {"existing_events",
        {"当日已有日程", "Existing events on this day", "Eventos existentes en este día",
            "Vorhandene Termine an diesem Tag", "Événements existants ce jour", "この日の既存予定",
            "이 날짜의 기존 일정"}},
    {"untitled_event",
        {"未命名事件", "Untitled event", "Evento sin título", "Unbenannter Termin", "Événement sans titre",
            "無題の予定", "제목 없는 일정"}},
    {"edit", {"编辑", "Edit", "Editar", "Bearbeiten", "Modifier", "編集", "편집"}},
    {"delete", {"删除", "Delete", "Eliminar", "Löschen", "Supprimer", "削除", "삭제"}},
    {"event_placeholder",
        {"会议 / 截止日 / 提醒...", "Meeting / Deadline / Reminder...", "Reunión / Fecha límite / Recordatorio...",
            "Meeting / Frist / Erinnerung...", "Réunion / Échéance / Rappel...", "会議 / 締切 / リマインダー...",
            "회의 / 마감일 / 알림..."}},
    {"detail_placeholder",
        {"详细说明、链接、注意事项...", "Description, links, notes...", "Descripción, enlaces, notas...",
            "Beschreibung, Links, Notizen...", "Description, liens, notes...", "説明、リンク、メモ...",
            "설명, 링크, 메모..."}},
    {"date", {"日期", "Date", "Fecha", "Datum", "Date", "日付", "날짜"}},
    {"event", {"事件", "Event", "Evento", "Termin", "Événement", "予定", "일정"}},
    {"detail", {"备注", "Detail", "Detalle", "Details", "Détail", "詳細", "상세"}},
    {"color", {"颜色", "Color", "Color", "Farbe", "Couleur", "色", "색상"}},
    {"save", {"保存", "Save", "Guardar", "Speichern", "Enregistrer", "保存", "저장"}},
    {"cancel", {"取消", "Cancel", "Cancelar", "Abbrechen", "Annuler", "キャンセル", "취소"}},
    {"info", {"提示", "Info", "Aviso", "Hinweis", "Info", "情報", "정보"}},
    {"enter_event_title",
        {"请填写事件名称。", "Please enter an event title.", "Introduzca un título para el evento.",
            "Bitte geben Sie einen Termintitel ein.", "Veuillez saisir un titre d’événement.",
            "予定名を入力してください。", "일정 제목을 입력하세요."}},
    // The date field holds text that is no calendar date: the dialog says so
    // and keeps what was typed instead of saving another day.
    {"enter_valid_date",
        {"请填写有效日期（YYYY-MM-DD）。", "Please enter a valid date (YYYY-MM-DD).",
            "Introduzca una fecha válida (AAAA-MM-DD).", "Bitte geben Sie ein gültiges Datum ein (JJJJ-MM-TT).",
            "Veuillez saisir une date valide (AAAA-MM-JJ).", "有効な日付を入力してください（YYYY-MM-DD）。",
            "올바른 날짜를 입력하세요 (YYYY-MM-DD)."}},
    {"confirm_delete",
        {"确认删除", "Confirm delete", "Confirmar eliminación", "Löschen bestätigen", "Confirmer la suppression",
            "削除の確認", "삭제 확인"}},
    {"delete_event_message",
        {"确定删除日程「{name}」吗？", "Delete event \"{name}\"?", "¿Eliminar el evento \"{name}\"?",
            "Termin \"{name}\" löschen?", "Supprimer l’événement « {name} » ?", "予定「{name}」を削除しますか？",
            "\"{name}\" 일정을 삭제할까요?"}},
    {"deadline_event", {"截止日期", "Deadline", "Fecha límite", "Frist", "Échéance", "締切", "마감일"}},
    {"year_timeline",
        {"年度时间轴", "Year Timeline", "Línea de tiempo anual", "Jahres-Zeitachse", "Chronologie annuelle",
            "年間タイムライン", "연간 타임라인"}},
    {"timeline_hint",
        {"滚轮缩放 · 左键拖拽 · 右键添加", "Scroll=zoom · Drag=pan · Right-click=add",
            "Rueda=zoom · Arrastrar=desplazar · Clic derecho=añadir",
            "Mausrad=Zoom · Ziehen=verschieben · Rechtsklick=hinzufügen",
            "Molette=zoom · Glisser=parcourir · Clic droit=ajouter",
            "ホイール=ズーム · ドラッグ=移動 · 右クリック=追加", "휠=확대 · 드래그=이동 · 오른쪽 클릭=추가"}},
    {"add_event_tip",
        {"添加日程", "Add event", "Añadir evento", "Termin hinzufügen", "Ajouter un événement", "予定を追加",
            "일정 추가"}},
    {"empty_next_30",
        {"未来 30 天内暂无日程", "No events in the next 30 days", "No hay eventos en los próximos 30 días",
            "Keine Termine in den nächsten 30 Tagen", "Aucun événement dans les 30 prochains jours",
            "今後30日以内の予定はありません", "앞으로 30일 내 일정이 없습니다"}},
    {"delete_short", {"删除", "Del", "Eliminar", "Löschen", "Suppr.", "削除", "삭제"}},
};

// Monday first.
constexpr std::array<std::array<const char*, 7>, LANGUAGE_COUNT> WEEKDAYS = {{
    {"周一", "周二", "周三", "周四", "周五", "周六", "周日"},
    {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"},
    {"Lun", "Mar", "Mié", "Jue", "Vie", "Sáb", "Dom"},
    {"Mo", "Di", "Mi", "Do", "Fr", "Sa", "So"},
    {"Lun", "Mar", "Mer", "Jeu", "Ven", "Sam", "Dim"},
    {"月", "火", "水", "木", "金", "土", "日"},
    {"월", "화", "수", "목", "금", "토", "일"},
}};

// January first; Chinese, Japanese and Korean number their months instead.
constexpr std::array<std::array<const char*, 12>, LANGUAGE_COUNT> MONTHS = {{
    {},
    {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"},
    {"Ene", "Feb", "Mar", "Abr", "May", "Jun", "Jul", "Ago", "Sep", "Oct", "Nov", "Dic"},
    {"Jan", "Feb", "Mär", "Apr", "Mai", "Jun", "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"},
    {"Jan", "Fév", "Mar", "Avr", "Mai", "Juin", "Juil", "Aoû", "Sep", "Oct", "Nov", "Déc"},
    {},
    {},
}};

using TextTable = QHash<QString, QString>;

// The constant tables as Qt strings. The outer index is the one language_index gives; the lists
// inside start with Monday and January at index 0.
struct Tables
{
    std::array<TextTable, LANGUAGE_COUNT> texts;
    std::array<QStringList, LANGUAGE_COUNT> weekdays;
    std::array<QStringList, LANGUAGE_COUNT> months;
};

// Builds the tables on the first call and hands out the same object from then on. A function-local
// static is initialised once even if two threads arrive together.
const Tables& tables()
{
    static const Tables built = [] {
        Tables out;
        for (int lang = 0; lang < LANGUAGE_COUNT; ++lang) {
            for (const TextRow& row : TEXTS)
                out.texts[lang].insert(QString::fromLatin1(row.key), QString::fromUtf8(row.texts[lang]));
            for (const char* day : WEEKDAYS[lang])
                out.weekdays[lang].append(QString::fromUtf8(day));
            // Used only where MONTHS has no name. Index 6 is "ko"; the other languages without
            // names, "zh" and "ja", share the other sign. The test is on the position, so
            // reordering LANGUAGE_CODES means changing it too.
            const QString suffix = lang == 6 ? QStringLiteral("월") : QStringLiteral("月");
            for (int month = 0; month < 12; ++month) {
                // An empty row of MONTHS holds twelve null pointers, and null means a numbered
                // month: for month 0 Korean gets "1월" and Japanese "1月", while Spanish gets "Ene"
                // from its row.
                const char* name = MONTHS[lang][month];
                out.months[lang].append(name ? QString::fromUtf8(name) : QString::number(month + 1) + suffix);
            }
        }
        return out;
    }();
    return built;
}

// The index of a language in LANGUAGE_CODES; English for any other code.
int language_index(const QString& lang)
{
    // The match is exact and case-sensitive: "de" gives 3, while "DE" or "de_AT" finds nothing and
    // reads English. The result lies within 0..6, so callers index the arrays with it unchecked.
    for (int i = 0; i < LANGUAGE_COUNT; ++i) {
        if (lang == QLatin1String(LANGUAGE_CODES[i]))
            return i;
    }
    return ENGLISH;
}

// Fills {days} and {name} in one pass, so that a name holding "{days}"
// stays as typed.
QString fill_places(const QString& text, const TimelineTextValues& values)
{
    static const QString days_place = QStringLiteral("{days}");
    static const QString name_place = QStringLiteral("{name}");
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        // A place counts only when its value is given; otherwise its brace is copied like any
        // other character. With 5 days, "In {days} days" copies "In ", meets the place at index 3,
        // appends "5", jumps to index 9 and copies the rest, giving "In 5 days".
        if (values.days && QStringView(text).mid(i).startsWith(days_place)) {
            out += QString::number(*values.days);
            i += days_place.size();
        } else if (values.name && QStringView(text).mid(i).startsWith(name_place)) {
            out += *values.name;
            i += name_place.size();
        } else {
            out += text[i];
            ++i;
        }
    }
    return out;
}

}  // namespace

const QStringList& TIMELINE_LANGUAGES()
{
    static const QStringList codes = [] {
        QStringList out;
        for (const char* code : LANGUAGE_CODES)
            out.append(QString::fromLatin1(code));
        return out;
    }();
    return codes;
}

QString _timeline_text(const QString& lang, const QString& key, const TimelineTextValues& values)
{
    const Tables& all = tables();
    const TextTable& table = all.texts[language_index(lang)];
    QString text;
    // Tests whether the key is present, not whether its text is empty. A key that English lacks
    // too comes back itself, so a misspelt key shows up as the text.
    if (const auto found = table.constFind(key); found != table.cend())
        text = *found;
    else
        text = all.texts[ENGLISH].value(key, key);
    if (!values.days && !values.name)
        return text;
    return fill_places(text, values);
}

QString _localized_schedule_note(const QString& note, const QString& lang)
{
    const QString trimmed = trim_unicode(note);
    // The whole trimmed note has to equal the Chinese text of "deadline_event"; a longer note that
    // merely contains it passes through. Editing that text in TEXTS would stop notes stored with
    // the old wording from being recognised.
    if (trimmed == _timeline_text(QStringLiteral("zh"), QStringLiteral("deadline_event")))
        return _timeline_text(lang, QStringLiteral("deadline_event"));
    return trimmed;
}

QString _countdown_text(const QDate& date, const QString& lang, const QDate& today)
{
    // daysTo gives 0 when either date is invalid, which would read as "Today"; an empty string is
    // returned instead.
    if (!date.isValid() || !today.isValid())
        return {};
    const qint64 days = today.daysTo(date);
    // The count is negative for a past date, so its sign is turned for the text: three days back
    // gives -3 and reads "3 days ago".
    if (days < 0)
        return _timeline_text(lang, QStringLiteral("days_ago"), {.days = -days, .name = {}});
    if (days == 0)
        return _timeline_text(lang, QStringLiteral("today"));
    // One day has a text of its own with the number written in, because the noun can differ from
    // the plural: "In 1 Tag" against "In 5 Tagen".
    if (days == 1)
        return _timeline_text(lang, QStringLiteral("in_one_day"));
    return _timeline_text(lang, QStringLiteral("in_days"), {.days = days, .name = {}});
}

QString _weekday_text(const QDate& date, const QString& lang)
{
    const int day = date.dayOfWeek();  // 1 = Monday; 0 for an invalid date
    // Keeps the index below within 0..6; Sunday is 7 and reads the last entry.
    if (day < 1 || day > 7)
        return {};
    return tables().weekdays[language_index(lang)][day - 1];
}

QString _timeline_month_name(int month, const QString& lang)
{
    // Months count from 1 and the list from 0, so 12 reads index 11. Anything outside 1..12 gives
    // an empty string.
    if (month < 1 || month > 12)
        return {};
    return tables().months[language_index(lang)][month - 1];
}

}  // namespace zorv
