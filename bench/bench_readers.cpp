// How the readers of outside input grow with their input: each store's
// loader (with its getters), the rate cache, the three rate replies and a
// model's reply through the tool envelope's readers, and a sync answer's
// payload applied to the data folder (images restored), fed one shape of input
// at a time (many members, long lists, long texts, deep nesting, ...) at
// 16 KiB, 128 KiB and 1 MiB, beside how many inputs of 4 KiB each reads per
// second. A reader that grows with its input takes about eight times as long
// for each step; the table shows the time per input and the growth of the
// last step. A step that takes longer than five seconds ends its row.
//   bench_readers [shape filter]
//   bench_readers --write <folder>   writes each reader's 1 MiB inputs there
//                                     instead (for the fuzz targets' limits)

#include "ai/tool_descriptions.h"
#include "ai/tool_parsing.h"
#include "ai/tool_validation.h"
#include "compat/json_text.h"
#include "core/dashboard_core/dashboard_data_manager.h"
#include "core/dashboard_core/plan_vocabulary.h"
#include "core/exchange_service.h"
#include "core/prompt_library/prompt_library_store.h"
#include "core/rate_parsing.h"
#include "shell/account/cloud_sync.h"
#include "shell/main_window_state.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>

using namespace zorv;

namespace {

// Each size is eight times the one before, so a linear reader shows a growth near 8 and a
// quadratic one near 64. main() holds one time for each of the three sizes, and --write uses the
// last.
constexpr qsizetype SIZES[] = {16 * 1024, 128 * 1024, 1024 * 1024};
// Used twice: time_ms() stops repeating a reader this slow, and main() then skips the larger sizes
// of that row.
constexpr double STEP_LIMIT_MS = 5000;

// Reads the environment on each call, so main() has to set LOCALAPPDATA before a reader runs.
QString data_file(const char* name)
{
    return QDir(QString::fromLocal8Bit(qgetenv("LOCALAPPDATA"))).filePath(QStringLiteral("ZORV/") + name);
}

// Replaces the file's whole content. This matters because the same file goes from a 1 MiB input
// back to a 4 KiB one when the next shape starts; a leftover tail would break the JSON.
void write_file(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

// `before` + items made by `item(i)` joined by commas until the text reaches
// `size` bytes + `after`.
QByteArray repeated(
    qsizetype size, const QByteArray& before, const std::function<QByteArray(int)>& item, const QByteArray& after)
{
    // The size is checked before each item, so the text ends up to one item over it, plus `after`,
    // and the JSON is always closed. With size 10, `before` "[" and the items "t0" and "t1" in
    // quotes, the text grows from 1 to 5 to 10 bytes, and the closing bracket makes it 11. When
    // `before` alone reaches the size, no item is added.
    QByteArray out = before;
    for (int i = 0; out.size() < size; ++i) {
        if (i > 0)
            out += ',';
        out += item(i);
    }
    return out + after;
}

// Numbered names, k0, k1 and so on, keep the members distinct; equal names would collapse into one
// when parsed, and the object would stay small.
QByteArray members(qsizetype size, const QByteArray& before, const QByteArray& value, const QByteArray& after)
{
    return repeated(
        size, before, [&value](int i) { return "\"k" + QByteArray::number(i) + "\": " + value; }, after);
}

// The texts are distinct as well, so a reader that drops duplicates keeps them all and shows what
// its comparisons cost.
QByteArray texts(qsizetype size, const QByteArray& before, const QByteArray& after)
{
    return repeated(
        size, before, [](int i) { return "\"t" + QByteArray::number(i) + "\""; }, after);
}

// One text of `size` characters with nothing to escape. The quotes and the surroundings come on
// top, so the input is slightly longer than asked for.
QByteArray long_text(qsizetype size, const QByteArray& before, const QByteArray& after)
{
    return before + '"' + QByteArray(size, 'x') + '"' + after;
}

QByteArray nested(qsizetype size, const QByteArray& before, const QByteArray& after)
{
    // As deep as the reader allows, then as many such values as fit.
    const QByteArray one = QByteArray(200, '[') + QByteArray(200, ']');
    // The outer list and the object around it add two levels to the 200. A value takes 401 bytes
    // with its comma, so the 16 KiB input holds 41 of them.
    return repeated(
        size, before + '[', [&one](int) { return one; }, "]" + after);
}

using Reader = std::function<void(const QByteArray&)>;

// One row of the table. `reader` is printed and is also the key that reader_for() looks up, so a
// new name needs a matching branch there. `make` builds an input of about the given number of
// bytes.
struct Shape
{
    const char* reader;
    const char* shape;
    std::function<QByteArray(qsizetype)> make;
};

// The timed work is the whole way from disk: write the file, load it, then call the getters, so
// that a slow conversion in one of them shows even when loading is quick. The results are dropped.
void read_dashboard(const QByteArray& bytes)
{
    const QString path = data_file("dashboard.json");
    write_file(path, bytes);
    DashboardDataManager store(path);
    store.get_widget_order();
    store.get_top_metrics_card_order();
    store.get_dashboard_visibility();
    store.get_mini_rate_currencies();
    store.get_mini_rate_amounts();
    store.get_settlement_currency();
    store.get_servers();
    store.get_ping_targets();
    store.get_server_country_cache();
    store.get_section_states();
    store.get_group_orders();
    store.get_tag_categories();
    store.get_item_order();
    store.get_schedule_events();
    store.get_timeline_zoom();
    store.get_ai_chat_settings();
    saved_tag_categories_from(path);
    // Without this the next run could be answered from what the line above has kept, not from the
    // file just written.
    invalidate_saved_tag_categories();
}

void read_prompts(const QByteArray& bytes)
{
    const QString path = data_file("prompts.json");
    write_file(path, bytes);
    // The clock is fixed, so time stamps the store fills in don't depend on when the bench runs.
    // The search for "t1" finds titles such as t1 and t10 in the "prompts" shape, so it has
    // results to collect.
    PromptLibraryStore store(path, [] { return qint64(1700000000000); });
    store.search(QStringLiteral("t1"));
}

// Loads the state once and passes it to each of the functions that pick a part out of it, so the
// file is parsed a single time per run.
void read_ui_state(const QByteArray& bytes)
{
    const QString path = data_file("ui_state.json");
    write_file(path, bytes);
    const LoadedState loaded = load_state_file(path);
    settings_from_state(loaded.state);
    const auto rows = rows_from_state(loaded.state);
    // `rows` is empty when the state has no usable list; 18 then serves as the number of rows.
    active_index_from_state(loaded.state, rows ? int(rows->size()) : 18);
    world_clock_from_state(loaded.state);
    window_geometry_from_state(loaded.state);
}

// The manager is given no path and has to find the file through the environment itself, so the
// path made by data_file() must match the one it uses.
void read_rates_cache(const QByteArray& bytes)
{
    write_file(data_file("rates_cache.json"), bytes);
    ExchangeRateManager manager;
    manager.load_rates_cache();
}

// Works in memory, without a file. Bytes that aren't JSON end here, and a RateParseError is
// swallowed because refusing a reply is a normal result whose time counts too. The fixed date
// keeps the age of the dates in the replies the same in every run.
void read_rate_reply(const QString& source, const QByteArray& bytes)
{
    if (const std::optional<Json> payload = parse_json(bytes)) {
        try {
            _parse_rates_json(source, *payload, QDate(2024, 8, 6));
        } catch (const RateParseError&) { }
    }
}

// The start of a JSON object, left open after a comma: the shape adds the `eur_rates` member and
// closes both braces.
const QByteArray CACHE_HEAD
    = R"({"date": "2024-08-06", "updated_at": "2024-08-06 09:30:00", "rate_source_id": "open_er", )";

// A model's reply through the envelope's readers, as the assistant takes it.
void read_model_reply(const QByteArray& bytes)
{
    // Built by the first call only. That run is slower, but time_ms() keeps the fastest run, so
    // the cost normally stays out of the table.
    static const ToolValidationContext context = [] {
        ToolValidationContextArgs args;
        args.today = QStringLiteral("2024-08-06");
        args.default_currency = QStringLiteral("USD");
        args.tag_keys = [](const QString& category) { return _default_tag_categories().value(category); };
        return build_tool_validation_context(args);
    }();
    const QString raw = QString::fromUtf8(bytes);
    const QString prompt = QStringLiteral("Add Netflix, 15.49 USD a month");
    // The steps feed each other: the parsed tools are sanitized, the sanitized ones validated, and
    // only the validated ones described, checked for confirmation and written back as text.
    // Stripping starts from the raw reply again, so it searches the text a second time.
    const ParsedToolEnvelope envelope = parse_tool_envelope(raw);
    strip_tool_envelope_text(raw);
    const ToolCalls sanitized = sanitize_tool_calls(envelope.tools, prompt);
    guard_tool_completion(prompt, envelope.message, sanitized, QStringLiteral("en"));
    const ToolValidationResult validated = validate_tool_calls(sanitized, context);
    describe_tool_calls(validated.tools, QStringLiteral("en"));
    tool_confirmation_reason(validated.tools, QStringLiteral("en"));
    serialize_tool_envelope(envelope.message, validated.tools);
}

// A PNG of one pixel of colour `i`, as base64.
QByteArray png_base64(int i)
{
    QImage image(1, 1, QImage::Format_RGB32);
    // The low 24 bits of `i` become the colour: 258 gives red 2, green 1, blue 0. PNG is lossless,
    // so different numbers give different bytes, and no two images of a payload are equal.
    image.setPixel(0, 0, qRgb(i & 0xff, (i >> 8) & 0xff, (i >> 16) & 0xff));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toBase64();
}

// A sync payload of a library whose prompts each have an image of their own
// bytes, under one file name or under names of their own.
QByteArray sync_images(qsizetype size, bool one_name)
{
    // The list of prompts has to be closed before the images begin, so both halves grow side by
    // side and are joined at the end; their sum is held against the size. Each image is filed
    // under the id of its prompt.
    QByteArray prompts = R"({"prompts": {"prompts": [)";
    QByteArray images = R"(]}, "prompt_images": {)";
    for (int i = 0; prompts.size() + images.size() < size; ++i) {
        const QByteArray id = "prompt_" + QByteArray::number(i);
        // With one name, all images claim "a.png" although their bytes differ, so restoring them
        // has to settle a name clash for each. Otherwise image 1 is "a1.png", and no names clash.
        const QByteArray name = one_name ? QByteArray("a.png") : "a" + QByteArray::number(i) + ".png";
        const QByteArray comma = i ? "," : "";
        prompts += comma + R"({"id": ")" + id + R"(", "image_path": ""})";
        images += comma + "\"" + id + R"(": {"filename": ")" + name + R"(", "data": ")" + png_base64(i) + "\"}";
    }
    return prompts + images + "}}";
}

// Rows are printed in this order. The functions run after shapes() has returned, so they capture
// the patterns by value; references to these locals would dangle.
QList<Shape> shapes()
{
    const QByteArray server = R"({"target": "h%1.example.org", "name": "n", "billing_amount": 1.5})";
    const QByteArray event = R"({"date": "2024-01-01", "note": "n%1"})";
    const QByteArray prompt = R"({"id": "p%1", "category_id": "default", "title": "t%1", "text": "x"})";
    const QByteArray category = R"({"id": "c%1", "name": "c%1"})";
    const QByteArray version = R"({"id": "v%1", "text": "x"})";
    // Turns a pattern into an item function that puts the number in at every "%1": for i = 7 the
    // category becomes id c7 with name c7. replace() changes the array it is called on, hence the
    // copy.
    auto numbered = [](const QByteArray& pattern) {
        return [pattern](int i) { return QByteArray(pattern).replace("%1", QByteArray::number(i)); };
    };
    return {
        {"dashboard.json", "unknown members", [](qsizetype n) { return members(n, "{", "0", "}"); }},
        {"dashboard.json", "section_states members",
            [](qsizetype n) { return members(n, R"({"section_states": {)", "true", "}}"); }},
        {"dashboard.json", "mini_rate_amounts members",
            [](qsizetype n) { return members(n, R"({"mini_rate_amounts": {)", "\"1\"", "}}"); }},
        {"dashboard.json", "server_country_cache members",
            [](qsizetype n) { return members(n, R"({"server_country_cache": {)", "\"jp\"", "}}"); }},
        {"dashboard.json", "item_order texts", [](qsizetype n) { return texts(n, R"({"item_order": [)", "]}"); }},
        {"dashboard.json", "ping_targets texts", [](qsizetype n) { return texts(n, R"({"ping_targets": [)", "]}"); }},
        {"dashboard.json", "group_orders list",
            [](qsizetype n) { return texts(n, R"({"group_orders": {"g": [)", "]}}"); }},
        {"dashboard.json", "tag list", [](qsizetype n) { return texts(n, R"({"tag_categories": {"cost": [)", "]}}"); }},
        {"dashboard.json", "servers",
            [=](qsizetype n) { return repeated(n, R"({"servers": [)", numbered(server), "]}"); }},
        {"dashboard.json", "schedule_events",
            [=](qsizetype n) { return repeated(n, R"({"schedule_events": [)", numbered(event), "]}"); }},
        {"dashboard.json", "long text", [](qsizetype n) { return long_text(n, R"({"settlement_currency": )", "}"); }},
        {"dashboard.json", "deep nesting", [](qsizetype n) { return nested(n, R"({"x": )", "}"); }},
        {"prompts.json", "prompts",
            [=](qsizetype n) { return repeated(n, R"({"prompts": [)", numbered(prompt), "]}"); }},
        {"prompts.json", "categories",
            [=](qsizetype n) { return repeated(n, R"({"categories": [)", numbered(category), "]}"); }},
        {"prompts.json", "versions of one prompt",
            [=](qsizetype n) {
                // All versions sit in a single prompt, so work done per version over the prompt's
                // other versions shows here and not in the "prompts" shape.
                return repeated(n, R"({"prompts": [{"text": "x", "versions": [)", numbered(version), "]}]})");
            }},
        {"prompts.json", "long text", [](qsizetype n) { return long_text(n, R"({"prompts": [{"text": )", "}]})"); }},
        {"ui_state.json", "rows",
            [](qsizetype n) {
                // The same row over and over, so this shape tests repeated codes, not many
                // different ones.
                return repeated(
                    n, R"({"rows": [)", [](int) { return QByteArray(R"({"code": "USD", "amount": "1"})"); }, "]}");
            }},
        {"ui_state.json", "city_ids",
            [](qsizetype n) {
                // One city id repeated, which tests how the reader deals with duplicates.
                return repeated(
                    n, R"({"world_clock": {"city_ids": [)", [](int) { return QByteArray("\"tokyo\""); }, "]}}");
            }},
        {"ui_state.json", "title tab order",
            [](qsizetype n) { return texts(n, R"({"world_clock": {"title_tabs": {"order": [)", "]}}}"); }},
        {"ui_state.json", "long text", [](qsizetype n) { return long_text(n, R"({"rows": [{"amount": )", "}]})"); }},
        {"rates_cache.json", "eur_rates members",
            [](qsizetype n) { return members(n, CACHE_HEAD + R"("eur_rates": {)", "1.5", "}}"); }},
        {"open_er reply", "rates members",
            [](qsizetype n) { return members(n, R"({"result": "success", "rates": {)", "1.5", "}}"); }},
        {"frankfurter reply", "rates members",
            [](qsizetype n) { return members(n, R"({"date": "2024-08-05", "rates": {)", "\"1.5\"", "}}"); }},
        {"model reply", "{x} text", [](qsizetype n) { return QByteArray("{x}").repeated(n / 3); }},
        {"model reply", "minified CSS",
            [](qsizetype n) {
                // Text full of braces that hold no JSON, so a search for an envelope has many
                // false starts. One copy more than needed is made and cut to exactly n bytes,
                // which can leave the last rule unclosed.
                const QByteArray css = ".a{color:red;margin:0 auto}.b>.c:hover{background:url(\"x.png\")}";
                return css.repeated(n / css.size() + 1).left(n);
            }},
        {"model reply", "add tools",
            [](qsizetype n) {
                // A well-formed envelope with many tools. The names differ by their number, so the
                // calls can't be taken for repeats of one another.
                return repeated(
                    n, R"({"message": "ok", "tools": [)",
                    [](int i) {
                        return R"({"tool": "add", "name": "N)" + QByteArray::number(i)
                            + R"(", "amount": 1, "currency": "USD", "billing_type": "monthly"})";
                    },
                    "]}");
            }},
        {"model reply", "fenced blocks",
            [](qsizetype n) { return QByteArray("```json\n{\"tools\": []}\n```\n").repeated(n / 28); }},
        {"sync payload", "images of one name", [](qsizetype n) { return sync_images(n, true); }},
        {"sync payload", "images of their own names", [](qsizetype n) { return sync_images(n, false); }},
        {"sync payload", "library prompts",
            [=](qsizetype n) { return repeated(n, R"({"prompts": {"prompts": [)", numbered(prompt), "]}}"); }},
        {"sync payload", "state file members", [](qsizetype n) { return members(n, R"({"ui_state": {)", "1", "}}"); }},
        {"wise reply", "elements",
            [](qsizetype n) {
                // This reply is a list at the top level, not an object with a `rates` member like
                // the other two.
                return repeated(
                    n, "[", [](int i) { return R"({"target": "C)" + QByteArray::number(i) + R"(", "rate": 1.5})"; },
                    "]");
            }},
    };
}

// Each run starts from an empty data folder, so every image is written and
// nothing an earlier run left is read.
void apply_sync(const QByteArray& bytes)
{
    const QString data_dir = QFileInfo(data_file("prompts.json")).absolutePath();
    // Deletes the whole ZORV folder below LOCALAPPDATA, so main() must have pointed that variable
    // at the temporary folder before this runs.
    QDir(data_dir).removeRecursively();
    QDir().mkpath(data_dir);
    PromptLibraryStore store(data_file("prompts.json"));
    // Input that doesn't parse is applied as an empty object. The parsing, like the clearing of
    // the folder above, is part of the time measured.
    apply_sync_payload(parse_json(bytes).value_or(Json::object()), &store, data_dir);
}

// Names without a branch of their own are taken for rate replies: the part before the space is the
// source, so "open_er reply" gives "open_er". A new kind of reader therefore needs its branch
// above that fallback.
Reader reader_for(const QByteArray& name)
{
    if (name == "sync payload")
        return apply_sync;
    if (name == "dashboard.json")
        return read_dashboard;
    if (name == "prompts.json")
        return read_prompts;
    if (name == "ui_state.json")
        return read_ui_state;
    if (name == "rates_cache.json")
        return read_rates_cache;
    if (name == "model reply")
        return read_model_reply;
    const QString source = QString::fromLatin1(name.left(name.indexOf(' ')));
    return [source](const QByteArray& bytes) { read_rate_reply(source, bytes); };
}

double time_ms(const Reader& reader, const QByteArray& input)
{
    // At least three runs and 100 ms for the small inputs; the fastest counts.
    double best = 1e300;
    QElapsedTimer total;
    total.start();
    // Other work on the machine can only add time, so the fastest run is the closest to the
    // reader's own cost. A reader of 0.05 ms stops at 1000 runs, one of 10 ms after about ten, and
    // one of 60 ms still gets its third run though 100 ms have passed.
    for (int run = 0; run < 3 || (total.elapsed() < 100 && run < 1000); ++run) {
        QElapsedTimer timer;
        timer.start();
        reader(input);
        best = std::min(best, static_cast<double>(timer.nsecsElapsed()) / 1e6);
        // A first run of 6000 ms ends the loop at once, and the value returned is over the limit,
        // which main() takes as the sign to end the row.
        if (best > STEP_LIMIT_MS)
            break;
    }
    return best;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    // Set before any reader runs, so that the files they write and read lie in the temporary
    // folder, which is removed when main() ends.
    qputenv("LOCALAPPDATA", QFile::encodeName(dir.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(QStringLiteral("config"))));
    // Needs the folder as well: "--write" alone is taken as a filter, which matches no label, and
    // only the table's head and the notes are printed.
    if (argc > 2 && QByteArray(argv[1]) == "--write") {
        const QDir out(QString::fromLocal8Bit(argv[2]));
        QDir().mkpath(out.path());
        for (const Shape& shape : shapes()) {
            QString name = QString::fromLatin1(shape.reader) + QLatin1Char('-') + QString::fromLatin1(shape.shape);
            // Spaces become underscores, giving names like dashboard.json-unknown_members.
            name.replace(QLatin1Char(' '), QLatin1Char('_'));
            write_file(out.filePath(name), shape.make(SIZES[2]));
        }
        return 0;
    }
    const QString filter = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();

    std::printf("| %-18s | %-30s | %10s | %10s | %10s | %10s | %8s |\n", "reader", "shape", "4 KiB /s", "16 KiB ms",
        "128 KiB ms", "1 MiB ms", "growth");
    std::printf("|--------------------|--------------------------------|------------|------------|------------|-------"
                "-----|----------|\n");
    for (const Shape& shape : shapes()) {
        const QString label = QString::fromLatin1(shape.reader) + QLatin1Char(' ') + QString::fromLatin1(shape.shape);
        // A case-sensitive match anywhere in reader and shape together: "model" picks all rows of
        // the model reply, while "prompts" also picks the sync payload's "library prompts".
        if (!filter.isEmpty() && !label.contains(filter))
            continue;
        const Reader reader = reader_for(shape.reader);
        // Inputs of a few kilobytes, as most files are: inputs read per second.
        const double small_ms = time_ms(reader, shape.make(4 * 1024));
        // -1 marks a size that was not run and is printed as a dash. The step that breaks the
        // limit keeps its time, since it is stored before the check.
        double times[3] = {-1, -1, -1};
        for (int i = 0; i < 3; ++i) {
            times[i] = time_ms(reader, shape.make(SIZES[i]));
            if (times[i] > STEP_LIMIT_MS)
                break;
        }
        char cells[3][16];
        for (int i = 0; i < 3; ++i) {
            if (times[i] < 0)
                std::snprintf(cells[i], sizeof cells[i], "%s", "-");
            else
                std::snprintf(cells[i], sizeof cells[i], "%.3f", times[i]);
        }
        // Uses the last two sizes when 1 MiB was run: 120 ms after 15 ms gives x8.0. When the row
        // ended at 128 KiB, the step before it is used and starred; when 16 KiB was already too
        // slow, there is nothing to compare and the dash stays.
        char growth[16] = "-";
        if (times[2] >= 0 && times[1] > 0)
            std::snprintf(growth, sizeof growth, "x%.1f", times[2] / times[1]);
        else if (times[1] > 0 && times[0] > 0)
            std::snprintf(growth, sizeof growth, "x%.1f*", times[1] / times[0]);
        // The rate follows from the time of one small input: 0.25 ms each makes 4000 per second.
        std::printf("| %-18s | %-30s | %10.0f | %10s | %10s | %10s | %8s |\n", shape.reader, shape.shape,
            1000.0 / small_ms, cells[0], cells[1], cells[2], growth);
        // A row can take many seconds, and output sent to a pipe or file is buffered, so each row
        // is pushed out as soon as it is known.
        std::fflush(stdout);
    }
    std::printf("\n4 KiB /s: inputs of 4 KiB read per second;\n"
                "growth: 1 MiB time / 128 KiB time (about x8 for a reader that grows with its input);\n"
                "x..* marks a row cut short after 128 KiB: 128 KiB time / 16 KiB time.\n");
    return 0;
}
