// Cost of finding the tool envelope in a model reply, for replies that hold
// many opening braces and end in a closing one, the case where the search
// looks for an object running to the end of the reply:
//   - "{x}" repeated (every brace opens a candidate that fails at once);
//   - minified CSS (selectors with declaration blocks, one line).
// Each text is measured at 3,000, 30,000 and 262,144 characters (the longest
// reply that is searched beyond reading it whole) through the envelope
// search, the parser, the visible-text strip, the reply finaliser and one
// turn of the agent loop. The last column divides by the length, so a linear
// search keeps it flat.
//
// A second table reads user messages of 12,500, 50,000 and 200,000
// characters with prompt_requests_change, which the GUI thread runs on
// every message: agreement words ("ok, " repeated: target under 20 ms at
// 200,000), change verbs that name nouns ("the add "), past forms in a
// question ("删除了吗"), negated verbs ("don't add ") and plain prose.
//
//   bench_ai_envelope [repetitions]

#include "ai/ai_task_runner.h"
#include "ai/change_wording.h"
#include "ai/reply_finalizing.h"
#include "ai/tool_parsing.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace zorv;

namespace {

// `unit` repeated to exactly `length` characters, the last one a closing brace.
QString reply_of(const QString& unit, qsizetype length)
{
    QString text = unit.repeated(length / unit.size() + 1).left(length);
    text[length - 1] = u'}';
    return text;
}

QString minified_css(qsizetype length)
{
    QString css;
    for (int i = 0; css.size() < length; ++i)
        css += QStringLiteral(".c%1>a:hover{margin:0 %2px;color:#%3;background:url(\"i%1.png\")}")
                   .arg(i)
                   .arg(i % 17)
                   .arg(i % 4096, 3, 16, QLatin1Char('0'));
    return reply_of(css, length);
}

double median_ms(int repetitions, const std::function<void()>& body)
{
    std::vector<double> times;
    for (int i = 0; i < repetitions; ++i) {
        QElapsedTimer timer;
        timer.start();
        body();
        times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int repetitions = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 9;
    QTemporaryDir home;
    qputenv("LOCALAPPDATA", home.path().toUtf8());

    struct Text
    {
        const char* name;
        std::function<QString(qsizetype)> make;
    };
    const Text texts[] = {
        {"{x}", [](qsizetype n) { return reply_of(QStringLiteral("{x}"), n); }},
        {"minified CSS", minified_css},
    };
    const qsizetype lengths[] = {3000, 30000, MAX_ENVELOPE_SEARCH_CHARS};

    std::printf("| %-12s | %7s | %-28s | %10s | %14s |\n", "reply", "chars", "operation", "ms", "us per 1000 ch");
    std::printf("|--------------|---------|------------------------------|------------|----------------|\n");
    for (const Text& kind : texts) {
        for (const qsizetype length : lengths) {
            const QString reply = kind.make(length);
            auto row = [&](const char* operation, const std::function<void()>& body) {
                const double ms = median_ms(repetitions, body);
                std::printf("| %-12s | %7lld | %-28s | %10.3f | %14.3f |\n", kind.name, static_cast<long long>(length),
                    operation, ms, ms * 1000.0 / (static_cast<double>(length) / 1000.0));
            };
            row("_extract_payload", [&] { _extract_payload(reply); });
            row("parse_tool_envelope", [&] { parse_tool_envelope(reply); });
            row("strip_tool_envelope_text", [&] { strip_tool_envelope_text(reply); });
            row("finalize_assistant_response",
                [&] { finalize_assistant_response(reply, QStringLiteral("add Netflix"), QStringLiteral("en"), true); });
            row("agent loop, one turn", [&] {
                AgentTaskOptions options;
                options.lang = QStringLiteral("en");
                options.env.data_dir = home.path();
                options.call_model = [&reply](const ChatHistory&, std::optional<int>, int) { return reply; };
                options.log = [](const QString&, const QString&, const Json&) {};
                run_agent_task_loop(QStringLiteral("hi"), options);
            });
        }
    }

    std::printf("\n| %-24s | %7s | %10s | %14s |\n", "message", "chars", "ms", "us per 1000 ch");
    std::printf("|--------------------------|---------|------------|----------------|\n");
    struct Message
    {
        const char* name;
        QString unit;
    };
    const Message messages[] = {
        {"ok, (agreement)", QStringLiteral("ok, ")},
        {"the add (nouns)", QStringLiteral("the add ")},
        {"删除了吗 (past, asked)", QStringLiteral("删除了吗")},
        {"don't add (negated)", QStringLiteral("don't add ")},
        {"prose", QStringLiteral("Netflix costs 15 USD a month and I watch it on Sundays. ")},
    };
    for (const Message& message : messages) {
        for (const qsizetype length : {qsizetype(12500), qsizetype(50000), qsizetype(200000)}) {
            const QString text = message.unit.repeated(length / message.unit.size() + 1).left(length);
            const QString previous = QStringLiteral("Shall I add Netflix at 15.5 USD a month?");
            const double ms = median_ms(repetitions, [&] { prompt_requests_change(text, previous); });
            std::printf("| %-24s | %7lld | %10.3f | %14.3f |\n", message.name, static_cast<long long>(length), ms,
                ms * 1000.0 / (static_cast<double>(length) / 1000.0));
        }
    }
    return 0;
}
