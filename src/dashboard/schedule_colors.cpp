/*
 * Turns palette ids 0 to 4 into hex texts and localized labels, and filters stored colour texts
 * before they are used. An id out of range gives the default blue as a colour but an empty string
 * as a label. The functions share no state; is_schedule_color_text() judges its text as it stands,
 * so schedule_color_or_default() trims first.
 */
#include "schedule_colors.h"

#include "core/dashboard_core/server_records.h"
#include "timeline_texts.h"

#include <array>

namespace zorv {

namespace {

// In the order zh, en, es, de, fr, ja, ko; a middle dot with a space on
// each side parts colour and meaning.
constexpr std::array<std::array<const char*, 7>, SCHEDULE_COLOR_COUNT> COLOR_LABELS = {{
    {"蓝 · 默认", "Blue · Default", "Azul · Predeterminado", "Blau · Standard", "Bleu · Par défaut", "青 · 既定",
        "파랑 · 기본"},
    {"绿 · 出行", "Green · Travel", "Verde · Viaje", "Grün · Reise", "Vert · Voyage", "緑 · 旅行", "초록 · 여행"},
    {"黄 · 商业", "Yellow · Business", "Amarillo · Negocio", "Gelb · Geschäft", "Jaune · Affaires", "黄 · ビジネス",
        "노랑 · 비즈니스"},
    {"粉 · 恋爱", "Pink · Romance", "Rosa · Romance", "Pink · Romantik", "Rose · Romance", "ピンク · 恋愛",
        "분홍 · 로맨스"},
    {"紫 · 其他", "Purple · Other", "Morado · Otro", "Lila · Sonstiges", "Violet · Autre", "紫 · その他",
        "보라 · 기타"},
}};

bool is_hex_digit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

}  // namespace

QString schedule_palette_color(int id)
{
    if (id < 0 || id >= SCHEDULE_COLOR_COUNT)
        return QString::fromLatin1(SCHEDULE_DEFAULT_COLOR);
    const std::string_view value = SCHEDULE_COLOR_VALUES[static_cast<std::size_t>(id)];
    return QString::fromLatin1(value.data(), static_cast<qsizetype>(value.size()));
}

QString schedule_color_label(int id, const QString& lang)
{
    if (id < 0 || id >= SCHEDULE_COLOR_COUNT)
        return {};
    // The column is the position of lang in TIMELINE_LANGUAGES(), so that list has to keep the
    // order of COLOR_LABELS and not outgrow its seven columns. An unknown language takes column 1,
    // English.
    qsizetype index = TIMELINE_LANGUAGES().indexOf(lang);
    if (index < 0)
        index = 1;
    return QString::fromUtf8(COLOR_LABELS[static_cast<std::size_t>(id)][static_cast<std::size_t>(index)]);
}

bool is_schedule_color_text(const QString& text)
{
    // The size is tested first, so text[0] is not read on an empty string. "#60a" (4) and
    // "#60a5fa" (7) go on to the digit check; "#60a5" (5) fails here.
    if ((text.size() != 4 && text.size() != 7) || text[0] != u'#')
        return false;
    for (qsizetype i = 1; i < text.size(); ++i) {
        if (!is_hex_digit(text[i]))
            return false;
    }
    return true;
}

QString schedule_color_or_default(const QString& text)
{
    const QString trimmed = text.trimmed();
    return is_schedule_color_text(trimmed) ? trimmed : QString::fromLatin1(SCHEDULE_DEFAULT_COLOR);
}

bool is_schedule_pink(const QString& text)
{
    return text.trimmed().compare(QLatin1String(SCHEDULE_PINK), Qt::CaseInsensitive) == 0;
}

}  // namespace zorv
