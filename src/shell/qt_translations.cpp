#include "shell/qt_translations.h"

#include "widgets/ui_texts.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace zorv {

QtTranslations::QtTranslations() = default;

QtTranslations::~QtTranslations() = default;  // the translator takes itself out of the application

void QtTranslations::set_language(const QString& code)
{
    if (code == requested_)
        return;
    requested_ = code;
    if (translator_) {
        QCoreApplication::removeTranslator(translator_.get());
        translator_.reset();
        installed_.clear();
    }
    if (!is_valid_language(code) || !QCoreApplication::instance())
        return;
    auto translator = std::make_unique<QTranslator>();
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(language_locale(code), QStringLiteral("qtbase"), QStringLiteral("_"), folder))
        return;
    if (!QCoreApplication::installTranslator(translator.get()))
        return;
    translator_ = std::move(translator);
    installed_ = code;
}

}  // namespace zorv
