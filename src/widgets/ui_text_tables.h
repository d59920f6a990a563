#pragma once

// The raw text tables behind ui_texts.h, one set per language. Each language
// file gives its three tables as (key, text) rows in key order.

#include <span>

namespace zorv::ui_text_tables {

struct TextEntry
{
    const char* key;
    const char* text;
};

struct LanguageTables
{
    std::span<const TextEntry> translations;
    std::span<const TextEntry> wise;
    std::span<const TextEntry> hotkey;
};

LanguageTables tables_zh();
LanguageTables tables_en();
LanguageTables tables_es();
LanguageTables tables_de();
LanguageTables tables_fr();
LanguageTables tables_ja();
LanguageTables tables_ko();

}  // namespace zorv::ui_text_tables
