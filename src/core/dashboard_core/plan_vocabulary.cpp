/*
 * Holds the fixed label, colour and tag tables, and reads the user's own tag lists from
 * dashboard.json through a cache of one entry. A lookup by path flushes pending writes, stamps the
 * file and parses it only if path or stamp differ from the cached ones; the cache is shared
 * between threads under one mutex. Whatever is read is normalized first, so a missing or damaged
 * part falls back to the built-in list of that category. The tag of a plan item is then resolved
 * against these lists.
 */
#include "core/dashboard_core/plan_vocabulary.h"

#include "compat/atomic_file.h"
#include "compat/text_util.h"
#include "core/dashboard_core/json_values.h"
#include "core/dashboard_core/subscription_item.h"
#include "core/data_folder.h"
#include "core/ordered_file_writer.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <optional>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace zorv {

namespace {

// The length is passed on because a string_view need not end in a zero byte.
QString qs(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

template <std::size_t N> QStringList to_list(const std::array<std::string_view, N>& keys)
{
    QStringList out;
    out.reserve(static_cast<qsizetype>(N));
    for (const auto key : keys)
        out.append(qs(key));
    return out;
}

// Linear search comparing UTF-8 bytes, so case and spaces count. The result points into the table
// passed in, which has to outlive it; no match gives null.
template <std::size_t N> const LabelRow* find_row(const std::array<LabelRow, N>& rows, const QString& key)
{
    // The byte array stays a named local because the view below only borrows its bytes.
    const QByteArray utf8 = key.toUtf8();
    const std::string_view wanted(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    for (const auto& row : rows) {
        if (row.key == wanted)
            return &row;
    }
    return nullptr;
}

template <std::size_t N> bool contains_key(const std::array<std::string_view, N>& keys, const QString& value)
{
    const QByteArray utf8 = value.toUtf8();
    const std::string_view wanted(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    for (const auto key : keys) {
        if (key == wanted)
            return true;
    }
    return false;
}

// Keeps the first occurrence of each trimmed text in the order given. Elements need not be
// strings: [" AI ", "AI", "", 5] becomes "AI", "5". Anything but an array, or an array with
// nothing left after cleaning, gives the fallback, so the result is non-empty whenever the
// fallback is.
QStringList clean_tag_list(const Json& raw, const QStringList& fallback)
{
    if (!raw.is_array())
        return fallback;
    QStringList taken;
    QSet<QString> seen;
    for (const auto& element : raw) {
        const QString text = json_trimmed_text(element);
        if (text.isEmpty() || seen.contains(text))
            continue;
        seen.insert(text);
        taken.append(text);
    }
    return taken.isEmpty() ? fallback : taken;
}

// The identity of a file at one moment: a rewrite in place changes its size
// or times, an atomic replacement also its inode.
struct FileStamp
{
    bool exists = false;
    qint64 size = -1;
    long long device = 0;
    long long inode = 0;
    long long modified_ns = 0;
    long long changed_ns = 0;
    // Compares every field, so two stamps of an absent file are equal and the answer for a missing
    // file can be cached too.
    bool operator==(const FileStamp&) const = default;
};

FileStamp stamp_of(const QString& path)
{
    FileStamp stamp;
#ifdef Q_OS_UNIX
    struct stat st
    {
    };
    const QByteArray native = QFile::encodeName(path);
    // A path that cannot be examined, or is no regular file such as a folder, keeps the default
    // stamp and so counts as absent.
    if (::stat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return stamp;
    stamp.exists = true;
    stamp.size = static_cast<qint64>(st.st_size);
    stamp.device = static_cast<long long>(st.st_dev);
    stamp.inode = static_cast<long long>(st.st_ino);
    // Seconds and nanoseconds are joined into one count: 2 s and 5 ns give 2000000005. Two
    // rewrites within the same second can thus still be told apart where the file system records
    // finer times.
    stamp.modified_ns = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    stamp.changed_ns = static_cast<long long>(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec;
#else
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        return stamp;
    stamp.exists = true;
    stamp.size = info.size();
    // Milliseconds are scaled to the unit of the field, but the precision stays at one
    // millisecond. Device and inode remain 0 on this branch, so only size and times reveal a
    // change.
    stamp.modified_ns = info.lastModified().toMSecsSinceEpoch() * 1000000LL;
    stamp.changed_ns = info.metadataChangeTime().toMSecsSinceEpoch() * 1000000LL;
#endif
    return stamp;
}

// What the last read of a dashboard.json found, keyed by the file's stamp.
struct SavedTagCache
{
    QString path;
    FileStamp stamp;
    TagCategories lists;
    bool valid = false;
};

// A function-local static is built on first use, and the language makes that safe when several
// threads arrive together. The cache below relies on the same rule for its construction, but its
// contents need this mutex.
QMutex& saved_tag_mutex()
{
    static QMutex mutex;
    return mutex;
}

SavedTagCache& saved_tag_cache()
{
    static SavedTagCache cache;
    return cache;
}

// Unreadable bytes, invalid JSON, a root that is no object and an absent member all end in the
// built-in lists, so the caller can't tell these cases apart. The object test has to come before
// the member lookup.
TagCategories read_tag_categories_file(const QString& path)
{
    const auto bytes = read_whole_file(path);
    if (!bytes)
        return _default_tag_categories();
    JsonReadOptions options;
    // Lets a file that starts with a UTF-8 byte order mark be parsed as well.
    options.allow_bom = true;
    const auto parsed = parse_json(*bytes, options);
    if (!parsed || !parsed->is_object())
        return _default_tag_categories();
    const auto it = parsed->find(std::string(TAG_CATEGORY_DATA_KEY));
    if (it == parsed->end())
        return _default_tag_categories();
    return _normalize_tag_categories(*it);
}

}  // namespace

// The match is exact: "en" gives 1, while "EN" and "en-US" give -1. Callers must test for -1
// before using the result as an index.
int lang_index(const QString& lang)
{
    const QByteArray utf8 = lang.toUtf8();
    const std::string_view wanted(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    for (std::size_t i = 0; i < LANG_CODES.size(); ++i) {
        if (LANG_CODES[i] == wanted)
            return static_cast<int>(i);
    }
    return -1;
}

QString LabelRow::label(const QString& lang) const
{
    // The sign is tested before the cast, since -1 as an unsigned index would lie far outside the
    // array.
    const int index = lang_index(lang);
    if (index >= 0 && !labels[static_cast<std::size_t>(index)].empty())
        return qs(labels[static_cast<std::size_t>(index)]);
    // Column 1 is English because "en" is second in LANG_CODES; reordering the codes would change
    // the fallback and every label table with it.
    if (!labels[1].empty())
        return qs(labels[1]);
    return qs(key);
}

// The three keys also appear as literals in TagCategories and in the tag functions below, so a
// further category needs changes there as well as a row here.
const std::array<LabelRow, 3> CAT_LABELS = {{
    {"cost", {"支出", "Cost", "Gastos", "Ausgaben", "Dépenses", "支出", "지출"}},
    {"income", {"收入", "Income", "Ingresos", "Einnahmen", "Revenus", "収入", "수입"}},
    {"debt", {"欠债", "Debt", "Deuda", "Schulden", "Dettes", "負債", "부채"}},
}};

// is_billing_key consults BILLING_KEYS and not this table. A key added to just one of them would
// be valid without a label, or labelled without being valid.
const std::array<LabelRow, 4> BILLING_LABELS = {{
    {"monthly", {"按月", "Monthly", "Mensual", "Monatlich", "Mensuel", "月額", "월간"}},
    {"quarterly", {"按季", "Quarterly", "Trimestral", "Vierteljährlich", "Trimestriel", "四半期", "분기별"}},
    {"yearly", {"按年", "Yearly", "Anual", "Jährlich", "Annuel", "年額", "연간"}},
    {"once", {"一次性", "One-time", "Una vez", "Einmalig", "Ponctuel", "一回のみ", "일회성"}},
}};

// The order matters: normalize_subscription_tag_with sends an unknown tag to the last entry of its
// list, which is "其他" here.
const std::array<std::string_view, 8> TAG_KEYS = {"域名", "服务器", "AI", "软件", "生活", "公司", "生意", "其他"};
const std::array<std::string_view, 5> TAG_KEYS_INCOME = {"工资", "奖金", "副业", "投资", "其他"};
const std::array<std::string_view, 2> TAG_KEYS_DEBT = {"信用卡", "花呗"};

const std::array<LabelRow, 14> TAG_LABELS_ML = {{
    {"域名", {"域名", "Domain", "Dominio", "Domain", "Domaine", "ドメイン", "도메인"}},
    {"服务器", {"服务器", "Server", "Servidor", "Server", "Serveur", "サーバー", "서버"}},
    {"AI", {"AI", "AI", "IA", "KI", "IA", "AI", "AI"}},
    {"软件", {"软件", "Software", "Software", "Software", "Logiciel", "ソフトウェア", "소프트웨어"}},
    {"生活", {"生活", "Living", "Vida diaria", "Leben", "Vie quotidienne", "生活", "생활"}},
    {"公司", {"公司", "Company", "Empresa", "Firma", "Entreprise", "会社", "회사"}},
    {"生意", {"生意", "Business", "Negocio", "Geschäft", "Business", "ビジネス", "사업"}},
    {"其他", {"其他", "Other", "Otros", "Sonstiges", "Autre", "その他", "기타"}},
    {"工资", {"工资", "Salary", "Salario", "Gehalt", "Salaire", "給与", "급여"}},
    {"奖金", {"奖金", "Bonus", "Bono", "Bonus", "Prime", "ボーナス", "보너스"}},
    {"副业", {"副业", "Side income", "Ingresos extra", "Nebeneinkommen", "Revenu secondaire", "副業収入", "부수입"}},
    {"投资", {"投资", "Investment", "Inversión", "Investment", "Investissement", "投資", "투자"}},
    {"信用卡",
        {"信用卡", "Credit card", "Tarjeta de crédito", "Kreditkarte", "Carte de crédit", "クレジットカード",
            "신용카드"}},
    {"花呗", {"花呗", "Huabei", "Huabei", "Huabei", "Huabei", "花唄", "화베이"}},
}};

const std::array<TagColor, 14> TAG_COLORS = {{
    {"域名", "#3b82f6"},
    {"服务器", "#a855f7"},
    {"AI", "#eab308"},
    {"软件", "#f97316"},
    {"生活", "#22c55e"},
    {"公司", "#fb7185"},
    {"生意", "#06b6d4"},
    {"其他", "#6b7280"},
    {"工资", "#22c55e"},
    {"奖金", "#eab308"},
    {"副业", "#38bdf8"},
    {"投资", "#a78bfa"},
    {"信用卡", "#f97316"},
    {"花呗", "#3b82f6"},
}};

// Applied to cost items alone, and only when a tag is resolved; the item itself keeps its old tag.
const std::array<TagMapping, 3> LEGACY_COST_TAG_MAP = {{
    {"电费", "生活"},
    {"房租", "生活"},
    {"吃饭", "生活"},
}};

QStringList TagCategories::value(const QString& category) const
{
    if (category == QLatin1String("cost"))
        return cost;
    if (category == QLatin1String("income"))
        return income;
    if (category == QLatin1String("debt"))
        return debt;
    return {};
}

Json TagCategories::to_json() const
{
    auto list = [](const QStringList& tags) {
        // Starting from an explicit array makes an empty list come out as [] rather than null.
        Json array = Json::array();
        for (const auto& tag : tags)
            array.push_back(tag.toStdString());
        return array;
    };
    Json out = Json::object();
    out["cost"] = list(cost);
    out["income"] = list(income);
    out["debt"] = list(debt);
    return out;
}

bool is_category_key(const QString& value)
{
    return find_row(CAT_LABELS, value) != nullptr;
}

bool is_billing_key(const QString& value)
{
    return contains_key(BILLING_KEYS, value);
}

// An unknown key is returned as it stands, so it stays visible to the user. The two label
// functions differ only in their table.
QString category_label(const QString& key, const QString& lang)
{
    const LabelRow* row = find_row(CAT_LABELS, key);
    return row ? row->label(lang) : key;
}

QString billing_label(const QString& key, const QString& lang)
{
    const LabelRow* row = find_row(BILLING_LABELS, key);
    return row ? row->label(lang) : key;
}

QString tag_color(const QString& tag_key)
{
    const QByteArray utf8 = tag_key.toUtf8();
    const std::string_view wanted(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    for (const auto& entry : TAG_COLORS) {
        if (entry.key == wanted)
            return qs(entry.color);
    }
    return qs(DEFAULT_TAG_COLOR);
}

TagCategories _default_tag_categories()
{
    return TagCategories {to_list(TAG_KEYS), to_list(TAG_KEYS_INCOME), to_list(TAG_KEYS_DEBT)};
}

// Each category is repaired on its own: {"cost": ["X"]} gives "X" for cost and the built-in lists
// for income and debt. A value that is no object gives all three built-in lists.
TagCategories _normalize_tag_categories(const Json& raw)
{
    TagCategories defaults = _default_tag_categories();
    if (!raw.is_object())
        return defaults;
    auto member = [&raw](const char* name) -> const Json& {
        static const Json missing;
        const auto it = raw.find(name);
        return it == raw.end() ? missing : *it;
    };
    return TagCategories {clean_tag_list(member("cost"), defaults.cost),
        clean_tag_list(member("income"), defaults.income), clean_tag_list(member("debt"), defaults.debt)};
}

TagCategories saved_tag_categories_from(const QString& path)
{
    // A state still being written in the background is read as written.
    OrderedFileWriter::flush_file(path);
    // Stamped before reading on purpose. If the file changes between the two steps, newer lists
    // are stored under the older stamp and the next call reads again; stamping afterwards could
    // tie old lists to the new stamp and keep them.
    const FileStamp stamp = stamp_of(path);
    QMutexLocker lock(&saved_tag_mutex());
    SavedTagCache& cache = saved_tag_cache();
    if (cache.valid && cache.path == path && cache.stamp == stamp)
        return cache.lists;
    // Reading and parsing happen without the lock, so a slow disk does not hold up other threads.
    // Two threads may then parse the same file at once, which costs time but no correctness.
    lock.unlock();

    TagCategories lists = stamp.exists ? read_tag_categories_file(path) : _default_tag_categories();

    lock.relock();
    // All four fields change under one lock, so no reader sees the lists of one file with the path
    // or stamp of another. With a single entry, alternating between two paths parses on every
    // call.
    cache.path = path;
    cache.stamp = stamp;
    cache.lists = lists;
    cache.valid = true;
    return lists;
}

void invalidate_saved_tag_categories()
{
    QMutexLocker lock(&saved_tag_mutex());
    // Clearing the flag is enough, since the other fields are not trusted until the next read has
    // replaced them.
    saved_tag_cache().valid = false;
}

TagCategories _saved_tag_categories()
{
    QString folder;
    try {
        // app_data_dir can throw; with no folder to read from, the built-in lists are returned and
        // the cache is left untouched.
        folder = app_data_dir();
    } catch (const std::exception&) {
        return _default_tag_categories();
    }
    return saved_tag_categories_from(QDir(folder).filePath(QStringLiteral("dashboard.json")));
}

QStringList _tag_keys_for_category(const QString& category)
{
    // A known category costs a flush and a file stamp per call even when the cache answers, so
    // loops do better to fetch the lists once.
    if (category == QLatin1String("cost") || category == QLatin1String("income") || category == QLatin1String("debt"))
        return _saved_tag_categories().value(category);
    return to_list(TAG_KEYS);
}

QString _label_for_tag(const QString& tag_key, const QString& lang)
{
    // Keys are themselves the Chinese labels, so no lookup is needed. A tag the user made up has
    // no row and shows its key in the other languages too.
    if (lang == QLatin1String("zh"))
        return tag_key;
    const LabelRow* row = find_row(TAG_LABELS_ML, tag_key);
    return row ? row->label(lang) : tag_key;
}

// Resolves in two steps: an old cost tag is renamed, then the result must occur in the list of the
// item's category. With the built-in lists a cost item tagged "房租" becomes "生活"; a cost tag in
// neither place ends as "其他".
QString normalize_subscription_tag_with(const SubscriptionItem& sub, const TagCategories& lists)
{
    QString tag = sub.tag;
    if (sub.category == QLatin1String("cost")) {
        const QByteArray utf8 = tag.toUtf8();
        const std::string_view wanted(utf8.constData(), static_cast<std::size_t>(utf8.size()));
        for (const auto& mapping : LEGACY_COST_TAG_MAP) {
            if (mapping.from == wanted) {
                tag = qs(mapping.to);
                break;
            }
        }
    }
    const bool known = sub.category == QLatin1String("cost") || sub.category == QLatin1String("income")
        || sub.category == QLatin1String("debt");
    // value() returns an empty list for an unknown category, so such items are checked against the
    // built-in cost tags instead.
    const QStringList keys = known ? lists.value(sub.category) : to_list(TAG_KEYS);
    if (keys.contains(tag))
        return tag;
    // The last tag serves as the catch-all, so the order of the user's list decides where strays
    // go. An empty list is possible only when the caller's lists were not normalized; the tag then
    // stays as it is.
    return keys.isEmpty() ? tag : keys.last();
}

QString _normalize_subscription_tag(const SubscriptionItem& sub)
{
    return normalize_subscription_tag_with(sub, _saved_tag_categories());
}

}  // namespace zorv
