/*
 * Scans the arguments for the language option and builds the texts for a missing or unknown value.
 * One list of codes serves the check, the error and the usage line. The scan ends at the first
 * error.
 */
#include "shell/launch_language.h"

namespace zorv {

namespace {

const QString OPTION = QStringLiteral("--lang");

QString quoted_choices()
{
    QStringList quoted;
    for (const QString& code : LAUNCH_LANGUAGE_CHOICES())
        quoted << QLatin1Char('\'') + code + QLatin1Char('\'');
    return quoted.join(QStringLiteral(", "));
}

}  // namespace

const QStringList& LAUNCH_LANGUAGE_CHOICES()
{
    static const QStringList choices = {QStringLiteral("en"), QStringLiteral("zh"), QStringLiteral("es"),
        QStringLiteral("de"), QStringLiteral("fr"), QStringLiteral("ja"), QStringLiteral("ko")};
    return choices;
}

// After an error, code may still hold an earlier value, as with "--lang de --lang=xx", so ok() has
// to be asked first.
LaunchLanguage parse_launch_language(const QStringList& args)
{
    LaunchLanguage result;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        QString value;
        if (arg == OPTION) {
            // The value is the next argument, unless there is none or it is an option itself.
            if (i + 1 >= args.size() || args[i + 1].startsWith(QLatin1Char('-'))) {
                result.error = QStringLiteral("argument --lang: expected one argument");
                return result;
            }
            value = args[++i];
        } else if (arg.startsWith(OPTION + QLatin1Char('='))) {
            // "--lang=" gives an empty value, which the check below refuses as an invalid choice.
            value = arg.mid(OPTION.size() + 1);
        } else {
            continue;
        }
        if (!LAUNCH_LANGUAGE_CHOICES().contains(value)) {
            // Both texts go in through one arg call, so a "%2" inside the typed value stays as
            // typed.
            result.error
                = QStringLiteral("argument --lang: invalid choice: '%1' (choose from %2)").arg(value, quoted_choices());
            return result;
        }
        result.code = value;
    }
    return result;
}

QString launch_language_usage(const QString& program_name, const QString& error)
{
    const QString usage = QStringLiteral("usage: %1 [--lang {%2}]\n")
                              .arg(program_name, LAUNCH_LANGUAGE_CHOICES().join(QLatin1Char(',')));
    return usage + QStringLiteral("%1: error: %2\n").arg(program_name, error);
}

}  // namespace zorv
