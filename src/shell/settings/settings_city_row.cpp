/*
 * Builds a fixed row of flag, text column and remove button for one city, keeping structure apart
 * from language. The constructor creates the widgets and ends in retranslate(), which is also the
 * way to switch language later. The row does not remove itself: a click only emits the city id,
 * and the owner acts on it.
 */
#include "shell/settings/settings_city_row.h"

#include "widgets/clock_cities.h"
#include "widgets/shell_helpers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zorv {

SettingsCityRow::SettingsCityRow(
    const QString& city_id, const QString& language_code, const Translator& translator, QWidget* parent)
    : QFrame(parent)
    , city_id_(city_id)
    , language_code_(language_code)
    , translator_(translator)
{
    setObjectName(QStringLiteral("SettingsItemRow"));

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->setSpacing(8);

    flag_label = new QLabel(this);
    flag_label->setFixedSize(24, 18);
    flag_label->setAlignment(Qt::AlignCenter);
    // Set once: the flag depends on the city id alone, so retranslate() leaves it as it is.
    _apply_flag_pixmap_to_label(flag_label, _clock_city_flag(city_id_));
    layout->addWidget(flag_label);

    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(1);
    name_label = new QLabel(this);
    name_label->setObjectName(QStringLiteral("SettingsCityName"));
    meta_label = new QLabel(this);
    meta_label->setObjectName(QStringLiteral("MetaText"));
    texts->addWidget(name_label);
    texts->addWidget(meta_label);
    layout->addLayout(texts, 1);

    remove_button = new QPushButton(QStringLiteral("×"), this);
    remove_button->setObjectName(QStringLiteral("RemoveButton"));
    remove_button->setFixedSize(20, 20);
    remove_button->setCursor(Qt::PointingHandCursor);
    // The button is still handling its click during this emit, so a receiver that drops the row
    // needs deleteLater().
    connect(remove_button, &QPushButton::clicked, this, [this] { emit remove_requested(city_id_); });
    layout->addWidget(remove_button);

    // Has to come last, since it writes to the labels and the button created above.
    retranslate(language_code_, translator_);
}

void SettingsCityRow::retranslate(const QString& language_code, const Translator& translator)
{
    // Stored first, because the lookups below read the members, not the arguments.
    language_code_ = language_code;
    translator_ = translator;
    name_label->setText(_clock_city_name(city_id_, language_code_));
    meta_label->setText(_clock_city_meta(city_id_));
    remove_button->setToolTip(_tr_or(QStringLiteral("remove_city"), QStringLiteral("移除城市")));
}

QString SettingsCityRow::_tr_or(const QString& key, const QString& fallback) const
{
    return tr_or(translator_, key, fallback);
}

QString SettingsCityRow::_wise_text(const QString& key) const
{
    return wise_text(language_code_, key);
}

QString SettingsCityRow::_hotkey_text_value(const QString& key) const
{
    return hotkey_text(language_code_, key);
}

}  // namespace zorv
