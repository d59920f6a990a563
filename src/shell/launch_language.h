#pragma once

// The program's one command-line option: `--lang <code>` (or `--lang=<code>`)
// with one of the seven interface languages. Given several times, the last
// one counts; abbreviations are not recognised and every other argument is
// ignored (among them `--updated`, which the update hand-off adds).

#include <QString>
#include <QStringList>
#include <optional>

namespace zorv {

// The codes `--lang` accepts, in the order the usage line lists them.
const QStringList& LAUNCH_LANGUAGE_CHOICES();

struct LaunchLanguage
{
    std::optional<QString> code;  // the language asked for; nothing when the option is absent
    QString error;  // not empty: the arguments are unusable (exit status 2)
    bool ok() const { return error.isEmpty(); }
};

// Reads the arguments after the program name.
LaunchLanguage parse_launch_language(const QStringList& args);

// The usage line and the error line for a failed parse, each ending in a newline.
QString launch_language_usage(const QString& program_name, const QString& error);

inline constexpr int LAUNCH_USAGE_EXIT_STATUS = 2;

}  // namespace zorv
