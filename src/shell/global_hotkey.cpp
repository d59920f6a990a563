/*
 * Turns typed hotkey text into modifier flags, one virtual-key code and a canonical spelling. The
 * text is cut at plus signs and each part is upper-cased without blanks. Parts before the last are
 * tried as modifiers first, the last one only as a trigger key. The tables and helpers keep no
 * state between calls.
 */
#include "shell/global_hotkey.h"

#include "compat/text_util.h"

#include <QStringList>

#include <optional>

namespace zorv {

namespace {

struct ModifierWord {
    const char* word;
    const char* name;
    int flag;
};

// Words for one key share a name, which is how parse_hotkey spots a repeat: CTRL and CONTROL both
// give "Ctrl".
constexpr ModifierWord MODIFIER_ALIASES[] = {
    {"CTRL", "Ctrl", MOD_CONTROL},
    {"CONTROL", "Ctrl", MOD_CONTROL},
    {"ALT", "Alt", MOD_ALT},
    {"SHIFT", "Shift", MOD_SHIFT},
    {"WIN", "Win", MOD_WIN},
    {"META", "Win", MOD_WIN},
};

struct SpecialKey {
    const char* word;
    int vk;
    const char* label;
};

// The last three rows are the names Qt's key-sequence editor produces.
constexpr SpecialKey SPECIAL_KEYS[] = {
    {"SPACE", 32, "Space"},
    {"TAB", 9, "Tab"},
    {"ESC", 27, "Esc"},
    {"ESCAPE", 27, "Esc"},
    {"ENTER", 13, "Enter"},
    {"RETURN", 13, "Enter"},
    {"BACKSPACE", 8, "Backspace"},
    {"DELETE", 46, "Delete"},
    {"INSERT", 45, "Insert"},
    {"HOME", 36, "Home"},
    {"END", 35, "End"},
    {"PAGEUP", 33, "PgUp"},
    {"PGUP", 33, "PgUp"},
    {"PAGEDOWN", 34, "PgDn"},
    {"PGDN", 34, "PgDn"},
    {"LEFT", 37, "Left"},
    {"UP", 38, "Up"},
    {"RIGHT", 39, "Right"},
    {"DOWN", 40, "Down"},
    {"INS", 45, "Insert"},
    {"DEL", 46, "Delete"},
    {"PGDOWN", 34, "PgDn"},
};

// Inner blanks go too, so "Page Up" becomes PAGEUP and matches the table.
QString without_blanks_upper(const QString& part)
{
    QString out;
    for (const QChar c : part) {
        if (!is_unicode_space(c.unicode()))
            out += c;
    }
    return out.toUpper();
}

const ModifierWord* modifier_for(const QString& word)
{
    for (const ModifierWord& m : MODIFIER_ALIASES) {
        if (word == QLatin1String(m.word))
            return &m;
    }
    return nullptr;
}

struct TriggerKey {
    int vk;
    QString label;
};

// Expects an upper-case word without blanks. For A to Z and 0 to 9 the character code is also the
// virtual-key code: K gives 75.
std::optional<TriggerKey> trigger_for(const QString& word)
{
    if (word.size() == 1) {
        const QChar c = word.at(0);
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            return TriggerKey{c.unicode(), QString(c)};
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            return TriggerKey{c.unicode(), QString(c)};
    }
    for (const SpecialKey& k : SPECIAL_KEYS) {
        if (word == QLatin1String(k.word))
            return TriggerKey{k.vk, QString::fromLatin1(k.label)};
    }
    if (word.size() >= 2 && word.size() <= 3 && word.at(0) == QLatin1Char('F')) {
        bool ok = false;
        const int n = word.mid(1).toInt(&ok);
        // F8 gives 111 + 8 = 119. The zero test turns away F08, which toInt would read as 8.
        if (ok && n >= 1 && n <= 24 && word.at(1) != QLatin1Char('0'))
            return TriggerKey{111 + n, word};
    }
    return std::nullopt;
}

}  // namespace

ParsedHotkey parse_hotkey(const QString& text)
{
    QString source = trim_unicode(text);
    if (source.isEmpty())
        throw HotkeyError("empty hotkey");
    source.replace(QChar(0xFF0B), QLatin1Char('+'));
    QStringList parts;
    for (const QString& raw : source.split(QLatin1Char('+'))) {
        const QString part = trim_unicode(raw);
        if (!part.isEmpty())
            parts << part;
    }
    if (parts.isEmpty())
        throw HotkeyError("empty hotkey");
    // Repeated modifiers still count here: "Ctrl+Control+Alt+K" has four parts and is refused.
    if (parts.size() > 3)
        throw HotkeyError("too many keys");

    ParsedHotkey parsed;
    QStringList names;
    std::optional<TriggerKey> trigger;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString word = without_blanks_upper(parts.at(i));
        // The last part has to be a trigger, so "Ctrl+Alt" fails as an unsupported key.
        const bool last = i == parts.size() - 1;
        if (!last) {
            if (const ModifierWord* m = modifier_for(word)) {
                const QString name = QString::fromLatin1(m->name);
                if (!names.contains(name)) {
                    names << name;
                    parsed.modifiers |= m->flag;
                }
                continue;
            }
        }
        // Reached when a trigger came before the last part, as in "K+Ctrl".
        if (trigger)
            throw HotkeyError("only one non-modifier key is supported");
        trigger = trigger_for(word);
        if (!trigger)
            throw HotkeyError(("unsupported key: " + parts.at(i).toStdString()));
    }
    parsed.vk = trigger->vk;
    // Modifiers keep their typed order: "shift+ctrl+k" becomes "Shift+Ctrl+K".
    names << trigger->label;
    parsed.normalized = names.join(QLatin1Char('+'));
    return parsed;
}

}  // namespace zorv
