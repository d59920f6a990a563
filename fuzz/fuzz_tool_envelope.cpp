// Fuzz target: a model's reply through the tool envelope's readers: the
// envelope search and parse, the visible text, the prompt-based sanitising
// and the completion guard, validation against a fixed context, the
// descriptions and the confirmation rule, and the envelope written again.
// An input with a NUL byte is the user's prompt before it and the reply
// after it; otherwise the first byte picks one of a few prompts. Besides
// crashes, sanitizer reports and slow inputs it stops when
// - a parsed envelope, written again, reads back as other tool calls;
// - the validated tools, written again, read back as other tool calls;
// - validating the validated tools changes them again;
// - a step adds tools the reply did not hold.

#include "ai/ai_tools.h"
#include "ai/tool_descriptions.h"
#include "ai/tool_parsing.h"
#include "ai/tool_validation.h"
#include "compat/text_util.h"
#include "core/dashboard_core/plan_vocabulary.h"
#include "core/dashboard_core/subscription_item.h"
#include "fuzz_support.h"

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

using namespace zorv;

namespace {

const char* const PROMPTS[] = {
    "每月 15.49 美元的 Netflix 订阅，从今天开始",
    "Add my Tokyo server, 60 USD a year, and switch the rates to Frankfurter",
    "把 Gym 的金额改成 45.5，再删掉上一次的修改",
    "How many servers do I have?",
    "Add two plans: Spotify 9.99 and iCloud 2.99 per month",
    "",
};

const ToolValidationContext& fixed_context()
{
    static const ToolValidationContext context = [] {
        ToolValidationContextArgs args;
        args.lang = QStringLiteral("en");
        args.today = QStringLiteral("2024-08-06");
        args.default_currency = QStringLiteral("USD");
        args.items = {
            SubscriptionItem::create(QStringLiteral("Gym"), QStringLiteral("cost"), QStringLiteral("monthly"), 40,
                QStringLiteral("EUR"), QStringLiteral("2024-01-15"), QString(), 15),
            SubscriptionItem::create(QStringLiteral("Salary"), QStringLiteral("income"), QStringLiteral("monthly"),
                5000, QStringLiteral("CNY"), QStringLiteral("2023-06-01"), QString(), 10, QString(),
                QStringLiteral("工资")),
        };
        args.rate_codes = {QStringLiteral("USD"), QStringLiteral("EUR"), QStringLiteral("CNY"), QStringLiteral("XAU")};
        const TagCategories tags = _default_tag_categories();
        args.tag_keys = [tags](const QString& category) { return tags.value(category); };
        args.saved_settlement_currency = [] { return QStringLiteral("USD"); };
        return build_tool_validation_context(args);
    }();
    return context;
}

// A message as it reads back from a written envelope: trimmed, and without
// a byte-order mark at its start, which Qt's UTF-8 decoding drops from every
// JSON text it converts (an invisible mark, dropped alike by every reader).
QString as_read_back(const QString& message)
{
    QString text = trim_unicode(message);
    if (text.startsWith(QChar(0xFEFF)))
        text = trim_unicode(QStringView(text).mid(1));
    return text;
}

// The tools read back from an envelope written for them.
ToolCalls reread(const QString& message, const ToolCalls& tools)
{
    return parse_tool_envelope(serialize_tool_envelope(message, tools)).tools;
}

void describe(const ToolCalls& tools, const QString& prompt)
{
    for (const char* lang : {"zh", "en"}) {
        const QString code = QString::fromLatin1(lang);
        describe_tool_calls(tools, code);
        for (const ToolCall& tool : tools) {
            describe_tool_call(tool, code);
            tool_action_label(tool, code);
        }
        tool_confirmation_reason(tools, code);
        tool_confirmation_reason(tools, ToolConfirmationContext {prompt, {QStringLiteral("1.1.1.1")}}, code);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::RunFolder::instance();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0 || size > 1 << 20)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QString prompt;
    QString raw;
    if (const qsizetype nul = bytes.indexOf('\0'); nul >= 0) {
        prompt = QString::fromUtf8(bytes.left(nul));
        raw = QString::fromUtf8(bytes.mid(nul + 1));
    } else {
        prompt = QString::fromUtf8(PROMPTS[data[0] % (sizeof PROMPTS / sizeof PROMPTS[0])]);
        raw = QString::fromUtf8(bytes);
    }

    const ParsedToolEnvelope envelope = parse_tool_envelope(raw);
    strip_tool_envelope_text(raw);
    fuzz::expect(reread(envelope.message, envelope.tools) == envelope.tools,
        "a parsed envelope written again reads back as the same tool calls");
    const ParsedToolEnvelope again = parse_tool_envelope(serialize_tool_envelope(envelope.message, envelope.tools));
    fuzz::expect(again.message == as_read_back(envelope.message), "a written envelope keeps its message");

    const ToolCalls sanitized = sanitize_tool_calls(envelope.tools, prompt);
    fuzz::expect(sanitized.size() <= envelope.tools.size(), "sanitising adds no tool");
    for (const char* lang : {"zh", "en"}) {
        const auto [text, guarded]
            = guard_tool_completion(prompt, envelope.message, sanitized, QString::fromLatin1(lang));
        fuzz::expect(guarded.size() <= sanitized.size(), "the completion guard adds no tool");
    }

    const ToolValidationResult validated = validate_tool_calls(sanitized, fixed_context());
    fuzz::expect(validated.tools.size() <= sanitized.size(), "validation adds no tool");
    fuzz::expect(reread(envelope.message, validated.tools) == validated.tools,
        "validated tools written again read back as the same tool calls");
    fuzz::expect(validate_tool_calls(validated.tools, fixed_context()).tools == validated.tools,
        "validated tools pass validation unchanged");
    describe(envelope.tools, prompt);
    describe(validated.tools, prompt);
    return 0;
}
