#pragma once

// The small pieces the settings' tabs are built from: named labels and
// buttons, the framed item rows, and the caption-over-picker and
// picker-beside-button rows. Each piece is made with its parent, so the
// tabs' child order (and so their focus chain) is the order of the calls.

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QVBoxLayout>
#include <utility>

namespace zorv::settings_parts {

inline QLabel* make_label(const char* object_name, QWidget* parent, bool word_wrap = false)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(object_name));
    label->setWordWrap(word_wrap);
    return label;
}

inline QPushButton* make_button(const char* object_name, QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(object_name));
    return button;
}

// A section's "SettingsSectionTitle" and, under it, its wrapped "MetaText"
// hint, both appended to `layout`.
inline void add_section_heading(QVBoxLayout* layout, QWidget* parent, QLabel** title, QLabel** hint)
{
    *title = make_label("SettingsSectionTitle", parent);
    *hint = make_label("MetaText", parent, true);
    layout->addWidget(*title);
    layout->addWidget(*hint);
}

// A framed "SettingsItemRow" inside a card, with a column of its own.
inline QFrame* make_item_row(QWidget* parent, int margin, int spacing, QVBoxLayout** layout)
{
    auto* row = new QFrame(parent);
    row->setObjectName(QStringLiteral("SettingsItemRow"));
    auto* row_layout = new QVBoxLayout(row);
    row_layout->setContentsMargins(margin, margin, margin, margin);
    row_layout->setSpacing(spacing);
    *layout = row_layout;
    return row;
}

// A "DialogText" caption and, under it, a new picker of type `Picker`
// (made from `args` and `parent`), both appended to `layout`.
template <typename Picker, typename... Args>
Picker* add_captioned_picker(QVBoxLayout* layout, QWidget* parent, QLabel** caption, Args&&... args)
{
    *caption = make_label("DialogText", parent);
    auto* picker = new Picker(std::forward<Args>(args)..., parent);
    layout->addWidget(*caption);
    layout->addWidget(picker);
    return picker;
}

// `picker`, stretched, beside a new "DialogButton" on a row appended to
// `layout`; returns the button.
inline QPushButton* add_picker_button_row(QVBoxLayout* layout, QWidget* picker)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    QPushButton* button = make_button("DialogButton", picker->parentWidget());
    row->addWidget(picker, 1);
    row->addWidget(button);
    layout->addLayout(row);
    return button;
}

}  // namespace zorv::settings_parts
