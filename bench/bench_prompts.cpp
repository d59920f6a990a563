// The prompts tab over a large library (offscreen): 10,000 prompts with three
// versions each (100 to 800 characters, a third of them Chinese), 20
// categories, and 1,000 prompts with a 1600 x 1200 image. Reported:
// - opening: the library's load alone, then the tab click to the first
//   painted frame with the library loaded;
// - the search bar's slide as it opens (its slowest frame), then a search
//   typed key by key ("meeting notes", Backspace to empty, then
//   "会议纪要"): GUI-thread time per key until the list, the editor and the
//   paint are done;
// - image decodes on the GUI thread meanwhile, and the time until the
//   thumbnails in view show;
// - typing in a version text: GUI-thread time per key, the longest stretch
//   the GUI thread was busy, writes included, and the library's whole-file
//   writes (how many; what handing one over costs on the GUI thread, and
//   what the write costs on the writer's worker).

#include "core/prompt_library/prompt_library_store.h"
#include "prompts/prompt_image_cache.h"
#include "prompts/prompt_library_page.h"
#include "prompts/prompt_list_view.h"
#include "prompts/prompt_row.h"
#include "prompts/prompt_text_edit.h"
#include "shell/main_window.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace zorv;
using namespace Qt::StringLiterals;

namespace {

// The loops in write_library() and make_images() and the first printed row all read these sizes.
// PROMPTS has to stay a multiple of WITH_IMAGE_EVERY, or the last prompts that want an image would
// index past the list of paths.
constexpr int PROMPTS = 10000;
constexpr int VERSIONS = 3;
constexpr int CATEGORIES = 20;
constexpr int WITH_IMAGE_EVERY = 10;  // 1,000 of 10,000
constexpr int DISTINCT_IMAGES = 8;  // copied to 1,000 files

// Plain ASCII, since random_text() reads these as Latin-1. A word listed twice, such as "review",
// is drawn twice as often.
const char* const ENGLISH[] = {"meeting", "notes", "summary", "draft", "email", "reply", "customer", "review", "plan",
    "code", "write", "the", "and", "for", "with", "translate", "report", "please", "help", "some", "time", "agenda",
    "project", "status", "update", "budget", "risk", "owner", "deadline", "decision", "action", "item", "list", "table",
    "explain", "simple", "words", "tone", "formal", "friendly", "short", "long", "article", "blog", "post", "title",
    "ideas", "brainstorm", "marketing", "product", "launch", "feature", "bug", "fix", "test", "unit", "review",
    "design", "system", "data", "query", "sql", "python", "function", "class", "refactor", "improve", "clear",
    "concise", "bullet", "points", "outline", "chapter", "story", "character", "scene", "poem", "letter", "cover",
    "resume", "interview", "questions", "answer", "teacher", "student", "lesson", "exercise", "quiz", "recipe",
    "travel", "itinerary", "hotel", "flight", "weekly", "monthly", "goals", "habit", "health"};
// UTF-8 entries of one to three characters, punctuation included; random_text() joins them without
// spaces.
const char* const CHINESE[] = {"会议", "纪要", "总结", "邮件", "回复", "客户", "方案", "代码", "翻译", "报告", "请",
    "帮我", "写", "一份", "，", "。", "项目", "进度", "预算", "风险", "负责人", "截止", "日期", "决定", "行动", "列表",
    "解释", "简单", "语气", "正式", "友好", "文章", "标题", "想法", "产品", "发布", "功能", "测试", "设计", "系统",
    "数据", "函数", "改进", "清晰", "要点", "大纲", "故事", "诗", "信", "简历", "面试", "问题", "答案", "课程", "练习",
    "旅行", "酒店", "航班", "每周", "目标", "习惯", "健康"};

// Adds words until the text is long enough, then cuts it to exactly `length`. bounded(701) gives 0
// to 700, hence 100 to 800 characters; when the cut falls just after an English word's space,
// trimming leaves one fewer, so 99 is possible. The Chinese entries hold no surrogate pairs, so
// the cut can't split a character.
QString random_text(QRandomGenerator& rng, bool chinese)
{
    const int length = 100 + int(rng.bounded(701));
    QString text;
    while (text.size() < length) {
        if (chinese) {
            text += QString::fromUtf8(CHINESE[rng.bounded(int(std::size(CHINESE)))]);
        } else {
            text += QString::fromLatin1(ENGLISH[rng.bounded(int(std::size(ENGLISH)))]) + u' ';
        }
    }
    return text.left(length).trimmed();
}

// Appends one path per image to `paths`, in order: write_library() relies on entry i belonging to
// prompt i * WITH_IMAGE_EVERY. Only the few source images are drawn and encoded; the rest are file
// copies, which keeps the setup short. The sources are removed at the end, so the folder holds
// just the images that prompts refer to.
void make_images(const QString& folder, QStringList* paths)
{
    QDir().mkpath(folder);
    QStringList sources;
    for (int i = 0; i < DISTINCT_IMAGES; ++i) {
        QImage image(1600, 1200, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y) {
            // Format_RGB32 stores a pixel in four bytes, so a scan line can be written as QRgb
            // values. This is much faster than setPixel() over almost two million pixels.
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                // `i` shifts each channel so that the sources differ: the top left pixel is (0, 0,
                // 0) in image 0 and (40, 25, 60) in image 1. The modulo wraps the gradient, as 300
                // + 40 becomes 84.
                line[x] = qRgb((x + i * 40) % 256, (y + i * 25) % 256, ((x ^ y) + i * 60) % 256);
            }
        }
        const QString path = QDir(folder).filePath(u"source_%1.jpg"_s.arg(i));
        image.save(path, "JPEG", 85);
        sources.append(path);
    }
    for (int i = 0; i < PROMPTS / WITH_IMAGE_EVERY; ++i) {
        // The number is padded to twelve hexadecimal digits: image 255 becomes
        // img_0000000000ff.jpg.
        const QString path = QDir(folder).filePath(u"img_%1.jpg"_s.arg(i, 12, 16, QLatin1Char('0')));
        // The sources are used in turn, so image 9 is a copy of source 1. QFile::copy() doesn't
        // overwrite, which is enough in a folder made for this run.
        QFile::copy(sources[i % DISTINCT_IMAGES], path);
        paths->append(path);
    }
    for (const QString& source : sources) {
        QFile::remove(source);
    }
}

// Builds the whole library as one JSON payload and lets the store write it, so the file has the
// form the store itself produces. The images go first because the versions need their paths.
void write_library(const QString& data_dir)
{
    // The fixed seed gives the same texts in every run, so timings of two runs compare like with
    // like.
    QRandomGenerator rng(27);
    QStringList images;
    make_images(QDir(data_dir).filePath(u"prompt_images"_s), &images);
    Json categories = Json::array();
    for (int c = 0; c < CATEGORIES; ++c) {
        categories.push_back(
            Json {{"id", u"cat_%1"_s.arg(c).toStdString()}, {"name", u"Category %1"_s.arg(c).toStdString()},
                {"order", c}, {"created_at", 1767225600000}, {"updated_at", 1767225600000}});
    }
    Json prompts = Json::array();
    for (int p = 0; p < PROMPTS; ++p) {
        Json versions = Json::array();
        const qint64 at = 1767225600000 + qint64(p) * 60000;
        QString first_text;
        for (int v = 0; v < VERSIONS; ++v) {
            // With three versions p * 3 + v leaves the remainder v, so the first version of each
            // prompt is Chinese and the other two are English. The prompt's own text and the end
            // of its title come from that first version and are Chinese as well.
            const QString text = random_text(rng, (p * VERSIONS + v) % 3 == 0);
            if (v == 0) {
                first_text = text;
            }
            Json version = {{"id", u"v%1"_s.arg(v + 1).toStdString()}, {"label", u"V%1"_s.arg(v + 1).toStdString()},
                {"text", text.toStdString()}, {"image_paths", Json::array()}, {"created_at", at},
                {"updated_at", at + v}};
            // Only the first version of every tenth prompt gets an image: prompt 20 takes
            // images[2], and prompt 9990 takes the last one, images[999].
            if (v == 0 && p % WITH_IMAGE_EVERY == 0) {
                version["image_paths"].push_back(images[p / WITH_IMAGE_EVERY].toStdString());
            }
            versions.push_back(version);
        }
        // Categories are dealt out in turn, which puts 500 prompts in each. `text` repeats the
        // text of the first version, so the two agree from the start.
        prompts.push_back(Json {{"id", u"prompt_%1"_s.arg(p).toStdString()},
            {"category_id", u"cat_%1"_s.arg(p % CATEGORIES).toStdString()},
            {"title", (u"Prompt %1 "_s.arg(p) + first_text.left(20)).trimmed().toStdString()},
            {"text", first_text.toStdString()}, {"text_en", ""}, {"versions", versions}, {"is_favorite", p % 7 == 0},
            {"created_at", at}, {"updated_at", at}});
    }
    // main() reads the file's size as soon as this function returns, so the payload has to be on
    // disk by the time this local store is gone.
    PromptLibraryStore store(QDir(data_dir).filePath(u"prompts.json"_s));
    store.replace_from_payload(Json {{"version", 1}, {"categories", categories}, {"prompts", prompts}});
}

// A key press and release as the keyboard sends them.
void press_key(QWidget* widget, int key, const QString& text)
{
    // sendEvent() runs the widget's handlers before it returns and doesn't take ownership, so the
    // events can live on the stack and the key's direct work falls inside the caller's timing.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(widget, &release);
}

// Sends one character with a matching key code where there is a simple one: 'm' is Key_A + 12,
// which is Key_M. isLetter() is also true for Chinese characters, so the test for codes below 128
// keeps them out of that sum. They and the full stop go as Key_unknown, and the event's text alone
// carries the character.
void type_char(QWidget* widget, QChar c)
{
    const int key = c.isLetter() && c.unicode() < 128 ? Qt::Key_A + (c.toLower().unicode() - u'a')
        : c == u' '                                   ? Qt::Key_Space
                                                      : Qt::Key_unknown;
    press_key(widget, key, QString(c));
}

// `at` is in the widget's own coordinates. On the release the left button is still the one that
// caused the event, but no button is held any more, hence NoButton in the second place.
void click(QWidget* widget, const QPoint& at)
{
    const QPointF global = widget->mapToGlobal(QPointF(at));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &release);
}

// Runs what a key (or a click) left behind: deferred work, layouts and the paint.
void settle()
{
    // Handling an event can post further ones, so one pass may leave a layout or a paint behind.
    // The fixed number of passes also ends while an animation keeps posting. A timer that isn't
    // due yet is not waited for.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

// Times in milliseconds, kept in the order they were added; main() uses a time's index to look up
// the key it belongs to. With no times at all both results are 0, so a run without batched writes
// still prints its rows.
struct Stats
{
    std::vector<double> ms;
    void add(double value) { ms.push_back(value); }
    double mean() const
    {
        double sum = 0;
        for (double v : ms) {
            sum += v;
        }
        return ms.empty() ? 0 : sum / double(ms.size());
    }
    double worst() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
};

void print_row(const char* what, const QString& value, const char* target)
{
    // printf pads by bytes, not characters: "会议纪要" in its quotes takes 14 bytes and fills the
    // column although it shows only six characters.
    std::printf("| %-58s | %14s | %-18s |\n", what, value.toUtf8().constData(), target);
}

double elapsed_ms(const QElapsedTimer& timer)
{
    // Taken from nanoseconds because elapsed() gives whole milliseconds, too coarse for keys that
    // are held against a 16 ms frame.
    return double(timer.nsecsElapsed()) / 1e6;
}

// Counts the paints of one widget tree's window.
class PaintCounter final : public QObject
{
public:
    int paints = 0;

protected:
    // Installed on the application, so it sees the paint events of all widgets on the GUI thread,
    // just before they are delivered. Returning false lets the event go on to its widget; true
    // would stop the painting.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            ++paints;
        }
        return false;
    }
};

// True once each row in view whose prompt has an image also has a row widget with a thumbnail.
// Rows scrolled out of the viewport and prompts without an image don't count. When the list has no
// row widgets yet the answer is true as well, so ask only after the list has been laid out and
// painted.
bool thumbnails_in_view_shown(PromptLibraryPage* page)
{
    for (int row : page->prompt_list->rows_with_widgets()) {
        const QRect rect = page->prompt_list->visualRect(page->prompt_list->prompt_model()->index(row));
        if (!page->prompt_list->viewport()->rect().intersects(rect)) {
            continue;
        }
        const PromptItem prompt = page->prompt_list->prompt_model()->prompt_at(row);
        if (!prompt.first_image_path().isEmpty() && (!page->prompt_row(row) || !page->prompt_row(row)->thumbnail)) {
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    // Qt reads the platform name while the QApplication is constructed, so this has to be set
    // before it. The data folder likewise has to be set before the window exists.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir dir;
    qputenv("LOCALAPPDATA", dir.path().toUtf8());
    // No rate source is reachable: the window starts on its cached defaults.
    for (const char* name : {"ZORV_OPEN_ER_BASE_URL", "ZORV_FRANKFURTER_BASE_URL", "ZORV_WISE_BASE_URL"}) {
        qputenv(name, "http://127.0.0.1:9");
    }
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QString data_dir = QDir(dir.path()).filePath(u"ZORV"_s);
    QDir().mkpath(data_dir);
    std::fprintf(stderr, "writing the library...\n");
    write_library(data_dir);
    const qint64 file_bytes = QFileInfo(QDir(data_dir).filePath(u"prompts.json"_s)).size();

    std::printf("| %-58s | %14s | %-18s |\n", "measure", "value", "target");
    std::printf("|%s|%s|%s|\n", "------------------------------------------------------------", "----------------",
        "--------------------");
    print_row("library: prompts x versions", u"%1 x %2"_s.arg(PROMPTS).arg(VERSIONS), "");
    print_row("prompts.json size (MB)", QString::number(double(file_bytes) / 1e6, 'f', 1), "");

    MainWindow window(u"en"_s);
    window.resize(800, 1104);
    window.show();
    settle();

    // ---- Opening
    QElapsedTimer timer;
    timer.start();
    // Has to come before the tab switch: otherwise the load would fall into the time to the first
    // frame.
    PromptLibraryStore* store = window._prompt_store();
    const double load_ms = elapsed_ms(timer);
    print_row("open: library load alone (ms)", QString::number(load_ms, 'f', 1), "");

    PaintCounter counter;
    // Installed only after the window has been shown and settled, so the paints of its start don't
    // end the wait below at once.
    app.installEventFilter(&counter);
    timer.restart();
    window._switch_tab(u"prompts"_s);
    // A paint alone could belong to another part of the window, so the wait also needs the page to
    // exist. The time is read after settle() and so includes the work that the first frame left
    // queued.
    while (counter.paints == 0 || !window._prompt_page) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    settle();
    const double open_ms = elapsed_ms(timer);
    print_row("open: tab click to first painted frame (ms)", QString::number(open_ms, 'f', 1), "< 100");
    PromptLibraryPage* page = window._prompt_page;

    timer.restart();
    // Counted from the end of the opening, not from the click. The thumbnails come in through the
    // event loop, so it has to keep turning; after ten seconds the wait gives up and the row shows
    // about 10000.
    while (!thumbnails_in_view_shown(page) && timer.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    print_row("thumbnails in view shown after (ms)", QString::number(elapsed_ms(timer), 'f', 1), "");

    // The page folds the search texts in idle time; a user takes that long to reach for the keyboard.
    timer.restart();
    // The keys are timed only after this reports true or the ten seconds are over; otherwise the
    // first keys would also pay for folding that is still going on.
    while (!store->warm_search_index(0) && timer.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    print_row("search texts folded in idle time after (ms)", QString::number(elapsed_ms(timer), 'f', 1), "");

    // ---- A typed search
    PromptImageCache* cache = PromptImageCache::instance();
    // The cache's counter runs from the start of the process, so the decodes during the search are
    // the difference to this value.
    const int gui_decodes_before = cache->gui_thread_decode_count();
    // The search bar opens by a click on its button and slides open; the
    // hand is on the keyboard only after that, so the slide's frames are
    // timed on their own and the keys after it.
    page->search_toggle->click();
    double slowest_slide_frame = 0;
    int slide_frames = 0;
    timer.restart();
    // Each turn of the event loop is timed as one frame. The 5 ms limit doesn't interrupt a
    // handler, so a paint of 20 ms shows in full.
    while (page->search_animation->state() == QAbstractAnimation::Running && timer.elapsed() < 5000) {
        QElapsedTimer frame;
        frame.start();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        const double frame_ms = elapsed_ms(frame);
        // Turns of half a millisecond or less only polled and drew nothing worth counting; with
        // them the number of frames would mostly tell how often the loop went round.
        if (frame_ms > 0.5) {
            ++slide_frames;
            slowest_slide_frame = std::max(slowest_slide_frame, frame_ms);
        }
    }
    settle();
    print_row("search bar slide: frames drawn", QString::number(slide_frames), "");
    print_row("search bar slide: slowest frame (ms)", QString::number(slowest_slide_frame, 'f', 2), "< 16");
    Stats search;
    QStringList typed_so_far;  // the field's text after each key
    // Times one key together with all it sets off. The text is read after the clock has stopped,
    // and each call adds one entry to both lists, so the same index in `search.ms` and
    // `typed_so_far` means the same key.
    const auto type_key = [&](const std::function<void()>& key) {
        QElapsedTimer key_timer;
        key_timer.start();
        key();
        settle();
        search.add(elapsed_ms(key_timer));
        typed_so_far.append(page->search_input->text());
    };
    for (const QChar c : u"meeting notes"_s) {
        type_key([&] { type_char(page->search_input, c); });
    }
    // Deleting is timed too: the shorter query matches more prompts, so the list grows back with
    // each key. With 13 characters typed, 13 deleted and 4 Chinese ones after that, 30 keys are
    // timed.
    while (!page->search_input->text().isEmpty()) {
        type_key([&] { press_key(page->search_input, Qt::Key_Backspace, QString()); });
    }
    for (const QChar c : u"会议纪要"_s) {
        type_key([&] { type_char(page->search_input, c); });
    }
    print_row("search: keys typed", QString::number(search.ms.size()), "");
    print_row("search: GUI time per key, mean (ms)", QString::number(search.mean(), 'f', 2), "");
    print_row("search: GUI time per key, slowest (ms)", QString::number(search.worst(), 'f', 2), "< 16");
    // The first one wins among equal times. Index 12 is the last letter of "meeting notes", and
    // index 13 is the first Backspace, which left "meeting note".
    const auto slowest = std::max_element(search.ms.begin(), search.ms.end()) - search.ms.begin();
    print_row("search: the slowest key left the field at", u"\"%1\""_s.arg(typed_so_far.value(slowest)), "");
    for (std::size_t i = 0; i < search.ms.size(); ++i) {
        std::fprintf(stderr, "key %2zu %-14s %6.2f ms\n", i, typed_so_far.value(qsizetype(i)).toUtf8().constData(),
            search.ms[i]);
    }
    print_row("image decodes on the GUI thread meanwhile",
        QString::number(cache->gui_thread_decode_count() - gui_decodes_before), "0");
    print_row("image decodes on workers in all", QString::number(cache->decode_count()), "");
    // Brings the unfiltered list back before a version block is picked; the time for this is not
    // part of the search figures.
    page->search_input->clear();
    settle();

    // ---- Typing in a version text
    VersionBlock* block = page->version_blocks().value(0);
    if (!block) {
        std::fprintf(stderr, "no version block\n");
        return 1;
    }
    page->activateWindow();
    // A text edit takes mouse events on its viewport, while the keys below go to the edit itself.
    // The click sets the caret where the typing starts.
    click(block->text_edit->viewport(), QPoint(20, 12));
    settle();
    int writes = 0;
    QObject::connect(page, &PromptLibraryPage::data_changed, [&writes] { ++writes; });
    Stats typing;
    Stats coalesced;  // the writes that fell due between keys, as the GUI thread spent them
    QElapsedTimer typing_time;
    typing_time.start();
    const QString typed = u"Add a closing line that thanks the team for the meeting. "_s;
    for (const QChar c : typed) {
        // The key and the paint it causes; the batched write is timed apart.
        QElapsedTimer key_timer;
        key_timer.start();
        type_char(block->text_edit, c);
        // Delivers posted events, such as a repaint request, but fires no timers. settle() would
        // also run a batched write that has fallen due and charge it to this key.
        QCoreApplication::sendPostedEvents();
        typing.add(elapsed_ms(key_timer));
        // About a key every 60 ms; the coalesced writes happen in between.
        QElapsedTimer pause;
        pause.start();
        // The signal tells which turn of the loop contained a write, and that turn counts as a
        // whole, with the list update it brought. The 57 keys at 60 ms each make the typing last
        // at least 3.4 seconds.
        while (pause.elapsed() < 60) {
            const int before = writes;
            QElapsedTimer turn;
            turn.start();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (writes != before) {
                coalesced.add(elapsed_ms(turn));
            }
        }
    }
    const double typing_seconds = double(typing_time.elapsed()) / 1000.0;
    // Called after the typing time has been read, so the flush doesn't lengthen it. A write
    // signalled here still counts in `writes`, printed below, but not in `coalesced`, which only
    // the loop above fills.
    page->flush_pending_edits();
    print_row("typing: keys typed", QString::number(typing.ms.size()), "");
    print_row("typing: GUI time per key, mean (ms)", QString::number(typing.mean(), 'f', 2), "");
    print_row("typing: GUI time per key, slowest (ms)", QString::number(typing.worst(), 'f', 2), "< 16");
    print_row("typing: library writes while typing", u"%1 in %2 s"_s.arg(writes).arg(typing_seconds, 0, 'f', 1),
        "<= 1 per 500 ms");
    print_row("typing: one batched write with its list update (ms)", QString::number(coalesced.mean(), 'f', 1), "");
    // Keys and writes were timed apart, so the longest stretch is the slower of the two worst
    // cases, not their sum.
    print_row("typing: GUI thread's longest stretch, writes included (ms)",
        QString::number(std::max(typing.worst(), coalesced.worst()), 'f', 2), "< 16");
    Stats handed;
    Stats written;
    for (int i = 0; i < 5; ++i) {
        // A change of one prompt, as typing makes it, then the save.
        store->update_prompt_version(store->prompts[i].id, u"v1"_s, u"changed %1"_s.arg(i), std::nullopt);
        // Empties the writer's queue first, so that save() below is timed with the worker idle and
        // the second wait covers only this save.
        store->flush_writes();
        QElapsedTimer save_timer;
        save_timer.start();
        store->save();
        handed.add(elapsed_ms(save_timer));
        save_timer.restart();
        // Waits for the worker. The time from the end of save() to here stands for the write
        // itself.
        store->flush_writes();
        written.add(elapsed_ms(save_timer));
    }
    print_row(
        "library save handed to the writer, GUI thread (ms, mean of 5)", QString::number(handed.mean(), 'f', 2), "");
    print_row("library whole-file write on the worker (ms, mean of 5)", QString::number(written.mean(), 'f', 1), "");
    app.removeEventFilter(&counter);
    return 0;
}
