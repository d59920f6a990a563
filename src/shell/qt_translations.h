#pragma once

// Qt's own texts (standard dialog buttons, the file dialog, the context menus
// of text fields) in the interface language, from the translations that come
// with Qt, and the interface language's locale for the dates that Qt and the
// program write (the calendar's month and weekday names, the file dialog's
// dates). Amounts never go through a locale: they keep their own forms.

#include <QLocale>
#include <QString>
#include <memory>
#include <optional>

class QTranslator;

namespace zorv {

class QtTranslations final
{
public:
    QtTranslations();
    ~QtTranslations();
    QtTranslations(const QtTranslations&) = delete;
    QtTranslations& operator=(const QtTranslations&) = delete;

    // Replaces the installed translation by the one of `code` (one of the
    // interface languages) and makes its locale the default one, for the
    // windows already open too. Without a translation for it Qt speaks English.
    void set_language(const QString& code);
    // The language whose translation is installed; empty when none is.
    QString installed_language() const { return installed_; }

private:
    void apply_locale(const QString& code);

    std::unique_ptr<QTranslator> translator_;
    std::optional<QLocale> previous_locale_;  // the default before the first language
    QString requested_;
    QString installed_;
};

}  // namespace zorv
