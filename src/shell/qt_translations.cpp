#include "shell/qt_translations.h"

#include "widgets/ui_texts.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLibraryInfo>
#include <QTranslator>

namespace zorv {

QtTranslations::QtTranslations() = default;

QtTranslations::~QtTranslations()
{
    // The translator takes itself out of the application; windows made from
    // now on take the locale there was before. Nothing is sent to the open
    // ones: the window that owns this is being taken apart.
    if (previous_locale_)
        QLocale::setDefault(*previous_locale_);
}

void QtTranslations::set_language(const QString& code)
{
    if (code == requested_)
        return;
    requested_ = code;
    apply_locale(code);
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

void QtTranslations::apply_locale(const QString& code)
{
    if (!is_valid_language(code))
        return;
    if (!previous_locale_)
        previous_locale_ = QLocale();
    const QLocale locale = language_locale(code);
    if (QLocale() == locale)
        return;
    QLocale::setDefault(locale);
    // Every window that has no locale of its own takes the new default and
    // hands it to its widgets: calendars and file dialogs already open
    // switch with the language.
    if (QCoreApplication* app = QCoreApplication::instance()) {
        QEvent change(QEvent::LocaleChange);
        QCoreApplication::sendEvent(app, &change);
    }
}

}  // namespace zorv
