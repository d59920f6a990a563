// The words that name what a change is about, in the seven interface
// languages: a request that names none of them is about plans or ledger
// entries. Latin words stand as words of their own; one ending in "*" may
// go on ("subscription*" is also "subscriptions").

#include "ai/change_wording_tables.h"

namespace zorv::change_wording {

namespace {

// Turns the literals into the list type the table stores, keeping their order and changing
// nothing: no trimming, no change of case, no removal of duplicates. What is typed in the table is
// therefore exactly what a reader of it gets, including the trailing space in "월 " and the "*"
// that ends a stem.
QStringList words(std::initializer_list<const char*> list)
{
    QStringList out;
    // The literals hold Chinese, Japanese, Korean and accented Latin text, so their bytes are
    // decoded explicitly as UTF-8. The compiler has to emit them as UTF-8 too: under another
    // execution character set, "préstamo*" or "订阅" would decode to other characters and stop
    // matching.
    for (const char* word : list)
        out << QString::fromUtf8(word);
    return out;
}

}  // namespace

const QList<std::pair<WriteTopic, QStringList>>& TOPIC_WORDS()
{
    // Whether an entry ends in "*" decides what else it catches. "abo" and "abos" are spelled out,
    // as "abo*" would also take in "about"; likewise "tab*" would take in "table". Check a new
    // stem against everyday words of the other languages too, since a row mixes them all. Latin
    // entries are in lower case; keep new ones that way.
    static const QList<std::pair<WriteTopic, QStringList>> topics = {
        {WriteTopic::Plan,
            words({// en
                "plan*", "subscription*", "monthly", "yearly", "annually", "quarterly", "a month", "per month",
                "a year", "per year", "/month", "/mo", "bill*", "rent", "salary", "income", "debt*", "loan*", "cost*",
                "membership*", "installment*", "instalment*",
                // zh
                "订阅", "计划", "每月", "每年", "每季", "月付", "年付", "包月", "房租", "工资", "收入", "债", "贷款",
                "账单", "月费", "年费", "会员", "分期",
                // es
                "suscripci*", "al mes", "por mes", "mensual*", "anual*", "al año", "alquiler", "deuda*", "préstamo*",
                // de
                "abo", "abos", "abonnement*", "im monat", "pro monat", "monatlich*", "jährlich*", "im jahr", "miete",
                "gehalt", "schulden", "kredit*",
                // fr
                "par mois", "mensuel*", "annuel*", "par an", "loyer", "salaire", "dette*", "prêt*",
                // ja
                "サブスク", "毎月", "月額", "年額", "プラン", "家賃", "給料", "ローン", "会費",
                // ko
                "구독", "매월", "매달", "월 ", "월세", "연간", "플랜", "월급", "대출"})},
        {WriteTopic::Transaction,
            words({// en
                "spent", "spend", "paid", "bought", "purchase*", "expense*", "transaction*", "lunch", "dinner",
                "breakfast", "coffee", "taxi", "grocer*", "receipt*", "ledger",
                // zh
                "花了", "花费", "支出", "消费", "买了", "付了", "流水", "午饭", "晚饭", "早饭", "午餐", "晚餐", "记账",
                "记一笔", "打车", "咖啡",
                // es
                "gasté", "gasto*", "pagué", "compré", "transacci*", "almuerzo", "comida", "cena", "café",
                // de
                "ausgegeben", "bezahlt", "gekauft", "ausgabe*", "transaktion*", "mittagessen", "abendessen", "kaffee",
                // fr
                "dépensé", "dépense*", "payé", "acheté", "déjeuner", "dîner",
                // ja
                "使った", "払った", "支出", "買った", "ランチ", "昼食", "夕食", "昼ご飯", "取引",
                // ko
                "썼", "지출", "결제", "샀", "점심", "저녁", "거래"})},
        {WriteTopic::Server,
            words({"server*", "vps", "host*", "node*", "服务器", "服务端", "主机", "节点", "servidor*", "serveur*",
                "サーバー", "서버"})},
        {WriteTopic::Monitor,
            words({"monitor*", "ping*", "uptime", "监控", "监测", "ping 目标", "supervis*", "surveill*", "überwach*",
                "monitore*", "vigila*", "監視", "モニター", "모니터*", "감시"})},
        {WriteTopic::MiniRate,
            words({"mini rate*", "mini-rate*", "rate card", "迷你汇率", "汇率卡", "ミニレート", "미니 환율"})},
        {WriteTopic::Schedule,
            words({// en
                "schedule*", "event*", "remind*", "calendar", "meeting*", "appointment*", "dentist", "birthday",
                // zh
                "日程", "提醒", "会议", "开会", "日历", "约会", "看牙", "生日", "行程",
                // es
                "evento*", "recordatorio*", "recuérdame", "cita", "agenda", "calendario", "reunión",
                // de
                "termin*", "erinnerung*", "erinnere", "kalender", "ereignis*", "besprechung",
                // fr
                "rendez-vous", "rappel*", "rappelle", "événement*", "agenda", "calendrier", "réunion",
                // ja
                "予定", "リマインド", "スケジュール", "カレンダー", "会議", "歯医者", "思い出させ",
                // ko
                "일정", "알림", "약속", "회의", "캘린더", "치과", "알려 줘"})},
        {WriteTopic::History,
            words({"undo", "revert", "commit*", "last change", "撤销", "撤回", "提交", "rückgängig", "deshacer",
                "元に戻", "되돌려", "실행 취소"})},
        {WriteTopic::Settings,
            words({// en
                "setting*", "language", "startup", "launch", "autostart", "login", "tray", "stay on top",
                "always on top", "hotkey*", "shortcut*", "refresh*", "interval", "decimal*", "rate source",
                "data source", "settlement currency", "clock*", "city", "cities", "tab", "tabs", "dashboard",
                "wise token", "currency row*", "12-hour", "24-hour",
                // zh
                "设置", "语言", "开机", "自启", "启动", "托盘", "置顶", "快捷键", "刷新", "小数", "数据源", "结算币",
                "结算货币", "时钟", "城市", "页面", "标签页", "仪表盘", "货币行", "12 小时", "24 小时",
                // es
                "ajuste*", "configuraci*", "idioma", "inicio", "bandeja", "atajo*", "actualizaci*", "decimales",
                "reloj*", "ciudad*", "pestaña*",
                // de
                "einstellung*", "sprache", "tastenkürzel", "aktualisierung*", "intervall", "nachkommastellen", "uhr",
                "uhren", "stadt", "städte",
                // fr
                "paramètre*", "réglage*", "langue", "démarrage", "raccourci*", "intervalle", "décimales", "horloge*",
                "ville*", "onglet*",
                // ja
                "設定", "言語", "起動", "トレイ", "最前面", "ショートカット", "更新間隔", "時計", "都市", "小数",
                // ko
                "설정", "언어", "시작 시", "트레이", "단축키", "새로고침", "시계", "도시", "소수"})},
        {WriteTopic::Prompt, words({"prompt*", "提示词", "プロンプト", "프롬프트", "indicaci*", "invite*"})},
    };
    // The list is built on the first call, and C++ makes that one-time setup of a local static
    // thread-safe. Later calls return the same object, so callers may keep the reference while the
    // program runs.
    return topics;
}

}  // namespace zorv::change_wording
