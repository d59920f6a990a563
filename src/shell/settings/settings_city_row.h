#pragma once

// One listed world-clock city on the settings' clock tab: its flag, name,
// time zone (or UTC label) and a remove button. The dialog rebuilds these
// rows whenever its city list or language changes.

#include "widgets/ui_texts.h"

#include <QFrame>
#include <QString>

class QLabel;
class QPushButton;

namespace zorv {

class SettingsCityRow final : public QFrame
{
    Q_OBJECT
public:
    SettingsCityRow(
        const QString& city_id, const QString& language_code, const Translator& translator, QWidget* parent = nullptr);

    QString city_id() const { return city_id_; }
    QString language_code() const { return language_code_; }

    // Relabels the row: name in `language_code`, the meta line, the remove tooltip.
    void retranslate(const QString& language_code, const Translator& translator);

    // The translator's text, or `fallback` when it has none for the key.
    QString _tr_or(const QString& key, const QString& fallback) const;
    // The Wise and hotkey panel texts in the row's language.
    QString _wise_text(const QString& key) const;
    QString _hotkey_text_value(const QString& key) const;

    QLabel* flag_label = nullptr;
    QLabel* name_label = nullptr;
    QLabel* meta_label = nullptr;
    QPushButton* remove_button = nullptr;

signals:
    void remove_requested(const QString& city_id);

private:
    QString city_id_;
    QString language_code_;
    Translator translator_;
};

}  // namespace zorv
