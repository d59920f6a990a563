#pragma once

// Qt's own texts (standard dialog buttons, the file dialog, the context menus
// of text fields) in the interface language, from the translations that come
// with Qt.

#include <QString>
#include <memory>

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
    // interface languages). Without a translation for it Qt speaks English.
    void set_language(const QString& code);
    // The language whose translation is installed; empty when none is.
    QString installed_language() const { return installed_; }

private:
    std::unique_ptr<QTranslator> translator_;
    QString requested_;
    QString installed_;
};

}  // namespace zorv
