// Cloud sync of a large library (offscreen): 1,000 prompts with three
// versions each (100-800 characters, a third of them Chinese) and 20 images
// of about 1 MiB, uploaded by a signed-in main window to the loopback fake
// account service, which echoes the payload back; the window then applies
// it (the images are found again under their names) and takes it in: the
// state file, the dashboard page and the prompts page on screen.
//
// The table shows, per run, the payload's size, the whole sync's time, the
// program's peak resident memory above the idle window (the echo service
// runs in a process of its own: `bench_cloud_sync --serve`), and the GUI
// thread's longest stretch without an event-loop turn in each part: reading
// the library and the files before the upload, while the upload and the
// answer are under way on the account thread, and the apply with the
// reloads. Busy is the GUI thread's own processor time in
// the stretch, wall includes what the system gave to other threads.
//
// Targets: longest busy GUI stretch under 16 ms while the upload is under
// way, under 100 ms for the apply and the reloads; after every sync, once
// it is over, the resident memory within 32 MiB of what it was before.
//
// A second table has the service pad its answer (a member the apply does not
// use) to just under the account service's answer limit, and then past it:
// the peak memory of a sync whose answer is near the limit stays within a
// small multiple of the answer, and an answer past it fails with its message
// without being read.
//
// A last row adds prompt images until the upload would be larger than the
// 128 MiB the program sends: it is refused from the sizes of its parts, so
// its peak stays within 32 MiB of the start (the images are never read and
// the body never built).

#include "compat/json_text.h"
#include "core/prompt_library/prompt_library_store.h"
#include "dashboard/dashboard_page.h"
#include "fake_http_server.h"
#include "finance/finance_db.h"
#include "finance/service/finance_service.h"
#include "platform/free_memory.h"
#include "shell/account/account_client.h"
#include "shell/account/account_store.h"
#include "shell/account/account_worker.h"
#include "shell/main_window.h"
#include "shell/settings/settings_dialog.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>

using namespace zorv;
using namespace Qt::StringLiterals;

namespace {

constexpr int PROMPTS = 1000;
constexpr int VERSIONS = 3;
constexpr int IMAGES = 20;
constexpr int IMAGE_SIDE = 512;  // 512 x 512 RGBA noise: a PNG of about 1 MiB
constexpr int RUNS = 3;

qint64 thread_cpu_ns()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

long status_kib(const char* key)
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(qsizetype(qstrlen(key)) + 1).trimmed().split(' ').first().toLong();
    }
    return -1;
}

void reset_peak_rss()
{
    QFile clear(u"/proc/self/clear_refs"_s);
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

QByteArray noise_png(std::mt19937& random)
{
    QImage image(IMAGE_SIDE, IMAGE_SIDE, QImage::Format_ARGB32);
    for (int y = 0; y < IMAGE_SIDE; ++y) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < IMAGE_SIDE; ++x)
            line[x] = random();
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG", 0);
    return bytes;
}

QString text_of_length(std::mt19937& random, int length, bool chinese)
{
    static const QString latin = u"the quick brown fox jumps over a lazy dog while notes are written "_s;
    static const QString han = u"会议纪要提示词版本图片编辑搜索分类收藏同步设置账号登录"_s;
    const QString& alphabet = chinese ? han : latin;
    QString text;
    text.reserve(length);
    for (int i = 0; i < length; ++i)
        text += alphabet[int(random() % alphabet.size())];
    return text;
}

// prompts.json and the images in the data folder; returns the image bytes in all.
qint64 write_library(const QString& data_dir)
{
    std::mt19937 random(20250301);
    const QString image_dir = QDir(data_dir).filePath(u"prompt_images"_s);
    QDir().mkpath(image_dir);
    qint64 image_bytes = 0;
    QStringList images;
    for (int i = 0; i < IMAGES; ++i) {
        const QByteArray png = noise_png(random);
        const QString path = QDir(image_dir).filePath(u"img_%1.png"_s.arg(i, 4, 10, QChar(u'0')));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(png);
        image_bytes += png.size();
        images << path;
    }
    Json prompts = Json::array();
    for (int p = 0; p < PROMPTS; ++p) {
        Json versions = Json::array();
        for (int v = 0; v < VERSIONS; ++v) {
            Json version = Json::object();
            version["id"] = to_std(u"v%1"_s.arg(v + 1));
            version["label"] = to_std(u"V%1"_s.arg(v + 1));
            version["text"] = to_std(text_of_length(random, 100 + int(random() % 701), (p + v) % 3 == 0));
            version["image_paths"] = Json::array();
            if (v == 0 && p < IMAGES)
                version["image_paths"].push_back(to_std(images[p]));
            version["created_at"] = 1700000000000 + p;
            version["updated_at"] = 1700000000000 + p;
            versions.push_back(version);
        }
        Json prompt = Json::object();
        prompt["id"] = to_std(u"prompt_%1"_s.arg(p, 12, 16, QChar(u'0')));
        prompt["category_id"] = "default";
        prompt["title"] = to_std(u"Prompt %1"_s.arg(p));
        prompt["versions"] = versions;
        prompt["created_at"] = 1700000000000 + p;
        prompt["updated_at"] = 1700000000000 + p;
        prompts.push_back(prompt);
    }
    Json library = Json::object();
    library["version"] = 1;
    library["categories"] = Json::array({Json::object({{"id", "default"}, {"name", "Default"}, {"order", 0}})});
    library["prompts"] = prompts;
    QFile file(QDir(data_dir).filePath(u"prompts.json"_s));
    file.open(QIODevice::WriteOnly);
    file.write(dump_json_bytes(library));
    return image_bytes;
}

// Large image files (a PNG signature and noise, just under the 5 MiB an
// image may have) on the window's own prompts until the images alone would
// make an upload far past its limit; returns their bytes in all.
qint64 add_large_images(PromptLibraryStore& store, const QString& data_dir)
{
    constexpr qint64 SIZE = 5'000'000;
    constexpr int COUNT = 28;  // about 187 MiB as base64
    std::mt19937 random(7);
    const QString image_dir = QDir(data_dir).filePath(u"prompt_images"_s);
    qint64 total = 0;
    for (int i = 0; i < COUNT && IMAGES + i < store.prompts.size(); ++i) {
        QByteArray bytes("\x89PNG\r\n\x1a\n", 8);
        bytes.resize(SIZE);
        for (qint64 at = 8; at < SIZE; ++at)
            bytes[at] = char(random());
        const QString path = QDir(image_dir).filePath(u"large_%1.png"_s.arg(i, 2, 10, QChar(u'0')));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        total += SIZE;
        store.prompts[IMAGES + i].versions[0].image_paths.append(path);
    }
    return total;
}

// Bytes of padding the echo adds to its answer ("PAD <n>" on its standard input).
std::atomic<qint64> answer_padding {0};

// The sync service: echoes the uploaded payload back without looking inside.
void serve_echo(test::FakeHttpServer& server)
{
    server.route("POST", u"/api/zorv/sync"_s, [](const test::FakeRequest& request) {
        if (request.header("Authorization") != "Bearer tok-bench")
            return test::FakeResponse::json(R"({"error": "invalid_token"})", 401);
        const qint64 padding = answer_padding.load();
        QByteArray body;
        body.reserve(request.body.size() + padding + 64);
        body += R"({"ok": true, )";
        if (padding > 0)
            body += R"("padding": ")" + QByteArray(padding, 'x') + R"(", )";
        body += R"("payload": )";
        body += request.body;
        body += '}';
        std::printf(
            "SYNC %lld %lld\n", static_cast<long long>(request.body.size()), static_cast<long long>(body.size()));
        std::fflush(stdout);
        return test::FakeResponse::json(body);
    });
}

struct RunResult
{
    bool ok = false;
    qint64 payload_bytes = 0;
    qint64 answer_bytes = 0;
    QString status;  // the account tab's status line after the sync
    double seconds = 0;
    double before_ms = 0;  // the synchronous part of the sync call: library, files
    double upload_busy_ms = 0;
    double upload_wall_ms = 0;
    double apply_busy_ms = 0;
    double apply_wall_ms = 0;
    double peak_growth_mib = 0;
    double after_growth_mib = 0;  // resident memory once the sync is over, above the start
};

void settle(int ms = 200)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

RunResult run_once(MainWindow& window, QProcess& service)
{
    RunResult result;
    settle();
    const long baseline_kib = status_kib("VmRSS:");
    reset_peak_rss();
    service.readAllStandardOutput();

    QElapsedTimer clock;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    qint64 last_ns = 0;
    qint64 last_cpu = 0;
    bool was_running = false;
    long peak_kib = 0;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        const qint64 cpu = thread_cpu_ns();
        const double gap = double(now - last_ns) / 1e6;
        const double busy = double(cpu - last_cpu) / 1e6;
        const bool running = window.cloud_sync_running();
        const bool answered = window.account_worker()->pending() == 0;
        // Once the account thread has answered, what the GUI thread does
        // until the sync ends is the apply and the reloads.
        if (answered && (running || was_running)) {
            result.apply_busy_ms = std::max(result.apply_busy_ms, busy);
            result.apply_wall_ms = std::max(result.apply_wall_ms, gap);
        } else if (running) {
            result.upload_busy_ms = std::max(result.upload_busy_ms, busy);
            result.upload_wall_ms = std::max(result.upload_wall_ms, gap);
        }
        was_running = running;
        last_ns = now;
        last_cpu = cpu;
        peak_kib = std::max(peak_kib, status_kib("VmRSS:"));
    });

    clock.start();
    tick.start();
    const qint64 before_cpu = thread_cpu_ns();
    window._sync_cloud_now(false);
    result.before_ms = double(thread_cpu_ns() - before_cpu) / 1e6;
    last_ns = clock.nsecsElapsed();
    last_cpu = thread_cpu_ns();
    was_running = window.cloud_sync_running();
    while ((window.cloud_sync_running() || was_running || window.account_worker()->pending() > 0)
        && clock.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    tick.stop();
    result.seconds = double(clock.nsecsElapsed()) / 1e9;
    peak_kib = std::max(peak_kib, status_kib("VmHWM:"));
    result.peak_growth_mib = double(peak_kib - baseline_kib) / 1024.0;
    // Once the freed memory has gone back (the account thread does it a
    // second after the sync).
    settle(1500);
    while (window.account_worker()->pending() > 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    result.after_growth_mib = double(status_kib("VmRSS:") - baseline_kib) / 1024.0;
    service.waitForReadyRead(1000);
    for (const QByteArray& line : service.readAllStandardOutput().split('\n')) {
        if (line.startsWith("SYNC ")) {
            const QList<QByteArray> sizes = line.mid(5).split(' ');
            result.payload_bytes = sizes.value(0).toLongLong();
            result.answer_bytes = sizes.value(1).toLongLong();
        }
    }
    if (window.settings_dialog)
        result.status = window.settings_dialog->account_sync_label->text();
    result.ok = window._account_state.last_sync_at.size() > 0 && result.payload_bytes > 0;
    return result;
}

}  // namespace

// The echo service: runs until its standard input closes.
int serve(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    test::FakeHttpServer server;
    if (!server.is_listening())
        return 1;
    serve_echo(server);
    std::printf("PORT %d\n", int(server.port()));
    std::fflush(stdout);
    char line[64];
    while (std::fgets(line, sizeof line, stdin)) {
        if (std::strncmp(line, "PAD ", 4) == 0)
            answer_padding.store(std::atoll(line + 4));
    }
    return 0;
}

int main(int argc, char** argv)
{
    if (argc >= 2 && QByteArray(argv[1]) == "--serve")
        return serve(argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    platform::limit_kept_free_memory();  // as the program's start does
    QTemporaryDir dir;
    QTemporaryDir config;
    qputenv("LOCALAPPDATA", dir.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    for (const char* name : {"ZORV_OPEN_ER_BASE_URL", "ZORV_FRANKFURTER_BASE_URL", "ZORV_WISE_BASE_URL",
             "ZORV_UPDATE_FEED_URL", "ZORV_IPAPI_BASE_URL", "ZORV_IPWHOIS_BASE_URL"})
        qputenv(name, "http://127.0.0.1:9");
    QApplication app(argc, argv);
    QProcess service;
    service.start(QCoreApplication::applicationFilePath(), {u"--serve"_s});
    QByteArray port;
    while (!port.contains('\n') && service.waitForReadyRead(10000))
        port += service.readAllStandardOutput();
    if (!port.startsWith("PORT ")) {
        std::fprintf(stderr, "bench_cloud_sync: the echo service did not start\n");
        return 1;
    }
    qputenv("ZORV_WEBSITE_BASE_URL", "http://127.0.0.1:" + port.mid(5).trimmed());

    const QString data_dir = QDir(dir.path()).filePath(u"ZORV"_s);
    QDir().mkpath(data_dir);
    std::fprintf(stderr, "writing the library...\n");
    const qint64 image_bytes = write_library(data_dir);
    AccountStore(QDir(data_dir).filePath(u"account.json"_s))
        .save({u"tok-bench"_s, u"ada@example.com"_s, u"Ada"_s, {}, {}});

    finance::FinanceService ledger(std::make_unique<finance::FinanceDB>(QDir(data_dir).filePath(u"finance.db"_s)),
        QDir(data_dir).filePath(u"finance_backups"_s));
    MainWindowOptions options;
    options.tray_available = false;
    options.quit = [] {};
    MainWindow window(u"en"_s, &ledger, options);
    window.resize(800, 1104);
    window.show();
    window._ensure_dashboard_page();
    window._switch_tab(u"prompts"_s);
    settle(1500);

    std::printf("Cloud sync, offscreen: %d prompts x %d versions, %d images of about 1 MiB (%.1f MiB in all), "
                "echoed by a loopback service\n\n",
        PROMPTS, VERSIONS, IMAGES, double(image_bytes) / (1024.0 * 1024.0));
    std::printf("| run | payload (MiB) | sync (s) | peak memory growth (MiB) | memory after, above before (MiB) | "
                "GUI before upload (ms) | GUI during upload, busy / wall (ms) | GUI apply and reload, busy / wall "
                "(ms) |\n");
    std::printf("|-----|---------------|----------|--------------------------|----------------------------------|"
                "------------------------|-------------------------------------|"
                "----------------------------------------|\n");
    double worst_upload = 0;
    double worst_apply = 0;
    double worst_after = 0;
    for (int run = 1; run <= RUNS; ++run) {
        const RunResult r = run_once(window, service);
        if (!r.ok) {
            std::fprintf(stderr, "bench_cloud_sync: run %d did not complete\n", run);
            return 1;
        }
        std::printf("| %3d | %13.1f | %8.2f | %24.1f | %32.1f | %22.1f | %17.1f / %-15.1f | %18.1f / %-17.1f |\n", run,
            double(r.payload_bytes) / (1024.0 * 1024.0), r.seconds, r.peak_growth_mib, r.after_growth_mib, r.before_ms,
            r.upload_busy_ms, r.upload_wall_ms, r.apply_busy_ms, r.apply_wall_ms);
        worst_upload = std::max(worst_upload, r.upload_busy_ms);
        worst_apply = std::max(worst_apply, r.apply_busy_ms);
        worst_after = std::max(worst_after, r.after_growth_mib);
    }
    std::printf("\nTargets: busy GUI stretch during the upload under 16 ms (worst %.1f: %s), apply and reload "
                "under 100 ms (worst %.1f: %s)\n",
        worst_upload, worst_upload < 16 ? "met" : "missed", worst_apply, worst_apply < 100 ? "met" : "missed");

    // The answer padded to near the limit, then past it.
    window.show_settings(u"account"_s);
    settle(300);
    const RunResult plain = run_once(window, service);
    const qint64 envelope = plain.answer_bytes;  // the echo without padding
    const qint64 mib = 1024 * 1024;
    std::printf("\nAnswers near the account service's limit of %lld MiB (the same upload, the answer padded):\n\n",
        static_cast<long long>(MAX_ACCOUNT_ANSWER_BYTES / mib));
    std::printf("| answer | answer (MiB) | sync (s) | peak memory growth (MiB) | growth / answer | memory after, above "
                "before (MiB) | status |\n");
    std::printf("|--------|--------------|----------|--------------------------|-----------------|------------------"
                "----------------|--------|\n");
    const struct
    {
        const char* name;
        qint64 answer;
    } cases[] = {
        {"echo", envelope},
        {"1 MiB under the limit", MAX_ACCOUNT_ANSWER_BYTES - mib},
        {"1 MiB past the limit", MAX_ACCOUNT_ANSWER_BYTES + mib},
    };
    double worst_ratio = 0;
    for (const auto& c : cases) {
        const qint64 padding = std::max<qint64>(0, c.answer - envelope - 16);
        service.write("PAD " + QByteArray::number(padding) + "\n");
        service.waitForBytesWritten(1000);
        settle(300);
        const RunResult r = run_once(window, service);
        const double answer_mib = double(r.answer_bytes) / double(mib);
        const double ratio = answer_mib > 0 ? r.peak_growth_mib / answer_mib : 0;
        if (r.answer_bytes <= MAX_ACCOUNT_ANSWER_BYTES)
            worst_ratio = std::max(worst_ratio, ratio);
        worst_after = std::max(worst_after, r.after_growth_mib);
        std::printf("| %s | %12.1f | %8.2f | %24.1f | %15.2f | %32.1f | %s |\n", c.name, answer_mib, r.seconds,
            r.peak_growth_mib, ratio, r.after_growth_mib, r.status.toUtf8().constData());
    }
    std::printf("\nTarget: peak memory of a sync within 4 x its answer (worst %.2f: %s)\n", worst_ratio,
        worst_ratio <= 4 ? "met" : "missed");

    // An upload past the limit: images of just under the 5 MiB an image may
    // have, until the upload would be far past 128 MiB.
    service.write("PAD 0\n");
    service.waitForBytesWritten(1000);
    const qint64 added = add_large_images(*window._prompt_store(), data_dir);
    settle(300);
    const RunResult refused = run_once(window, service);
    worst_after = std::max(worst_after, refused.after_growth_mib);
    std::printf("\nAn upload past the %lld MiB the program sends (%.1f MiB of images added):\n\n",
        static_cast<long long>(MAX_SYNC_UPLOAD_BYTES / mib), double(added) / double(mib));
    std::printf("| upload | peak memory growth (MiB) | memory after, above before (MiB) | status |\n");
    std::printf("|--------|--------------------------|----------------------------------|--------|\n");
    std::printf("| refused | %24.1f | %32.1f | %s |\n", refused.peak_growth_mib, refused.after_growth_mib,
        refused.status.toUtf8().constData());
    const bool was_refused = refused.status.contains(u"too large to upload"_s) && refused.payload_bytes == 0;
    std::printf("\nTargets: the refused upload sends nothing (%s) and peaks within 32 MiB of the start (%.1f: %s); "
                "memory after every sync within 32 MiB of before (worst %.1f: %s)\n",
        was_refused ? "met" : "missed", refused.peak_growth_mib, refused.peak_growth_mib <= 32 ? "met" : "missed",
        worst_after, worst_after <= 32 ? "met" : "missed");
    service.closeWriteChannel();
    service.waitForFinished(5000);
    return 0;
}
