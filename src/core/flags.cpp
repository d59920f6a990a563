/*
 * Turns currency codes and city ids into flag codes through two constant tables, and renders a
 * flag's SVG resource into pixmaps. A request is reduced to two lower-case letters, looked up in
 * the pixmap cache, then among the renders a worker has in hand, and is drawn on the spot only
 * when both miss. Workers produce plain images; flag_pixmap alone turns them into pixmaps and
 * fills the cache. The cache, the pending table and the render count have no lock and rely on
 * being used from one thread. A prefetch pays off only for later calls with the same size and
 * ratio.
 */
#include "core/flags.h"

#include <QDir>
#include <QFile>
#include <QFuture>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QtConcurrent/QtConcurrentRun>
#include <array>
#include <cmath>

namespace zorv {

using namespace Qt::StringLiterals;

namespace {

// Keys must be upper case, because the currency lookups upper-case their argument and then compare
// exactly. Several keys may share a flag: GBP, GGP, IMP and JEP all lead to "gb", and a currency
// used by several countries gets one of them, such as XOF with "sn".
constexpr std::array CURRENCY_ROWS = std::to_array<FlagCodeRow>({
    {"AED"_L1, "ae"_L1},
    {"AFN"_L1, "af"_L1},
    {"ALL"_L1, "al"_L1},
    {"AMD"_L1, "am"_L1},
    {"ANG"_L1, "cw"_L1},
    {"AOA"_L1, "ao"_L1},
    {"ARS"_L1, "ar"_L1},
    {"AUD"_L1, "au"_L1},
    {"AWG"_L1, "aw"_L1},
    {"AZN"_L1, "az"_L1},
    {"BAM"_L1, "ba"_L1},
    {"BBD"_L1, "bb"_L1},
    {"BDT"_L1, "bd"_L1},
    {"BGN"_L1, "bg"_L1},
    {"BHD"_L1, "bh"_L1},
    {"BIF"_L1, "bi"_L1},
    {"BMD"_L1, "bm"_L1},
    {"BND"_L1, "bn"_L1},
    {"BOB"_L1, "bo"_L1},
    {"BRL"_L1, "br"_L1},
    {"BSD"_L1, "bs"_L1},
    {"BTN"_L1, "bt"_L1},
    {"BWP"_L1, "bw"_L1},
    {"BYN"_L1, "by"_L1},
    {"BZD"_L1, "bz"_L1},
    {"CAD"_L1, "ca"_L1},
    {"CDF"_L1, "cd"_L1},
    {"CHF"_L1, "ch"_L1},
    {"CLP"_L1, "cl"_L1},
    {"CNH"_L1, "cn"_L1},
    {"CNY"_L1, "cn"_L1},
    {"COP"_L1, "co"_L1},
    {"CRC"_L1, "cr"_L1},
    {"CUC"_L1, "cu"_L1},
    {"CUP"_L1, "cu"_L1},
    {"CVE"_L1, "cv"_L1},
    {"CZK"_L1, "cz"_L1},
    {"DJF"_L1, "dj"_L1},
    {"DKK"_L1, "dk"_L1},
    {"DOP"_L1, "do"_L1},
    {"DZD"_L1, "dz"_L1},
    {"EGP"_L1, "eg"_L1},
    {"ERN"_L1, "er"_L1},
    {"ETB"_L1, "et"_L1},
    {"EUR"_L1, "eu"_L1},
    {"FJD"_L1, "fj"_L1},
    {"FKP"_L1, "fk"_L1},
    {"GBP"_L1, "gb"_L1},
    {"GEL"_L1, "ge"_L1},
    {"GGP"_L1, "gb"_L1},
    {"GHS"_L1, "gh"_L1},
    {"GIP"_L1, "gi"_L1},
    {"GMD"_L1, "gm"_L1},
    {"GNF"_L1, "gn"_L1},
    {"GTQ"_L1, "gt"_L1},
    {"GYD"_L1, "gy"_L1},
    {"HKD"_L1, "hk"_L1},
    {"HNL"_L1, "hn"_L1},
    {"HRK"_L1, "hr"_L1},
    {"HTG"_L1, "ht"_L1},
    {"HUF"_L1, "hu"_L1},
    {"IDR"_L1, "id"_L1},
    {"ILS"_L1, "il"_L1},
    {"IMP"_L1, "gb"_L1},
    {"INR"_L1, "in"_L1},
    {"IQD"_L1, "iq"_L1},
    {"IRR"_L1, "ir"_L1},
    {"ISK"_L1, "is"_L1},
    {"JEP"_L1, "gb"_L1},
    {"JMD"_L1, "jm"_L1},
    {"JOD"_L1, "jo"_L1},
    {"JPY"_L1, "jp"_L1},
    {"KES"_L1, "ke"_L1},
    {"KGS"_L1, "kg"_L1},
    {"KHR"_L1, "kh"_L1},
    {"KMF"_L1, "km"_L1},
    {"KPW"_L1, "kp"_L1},
    {"KRW"_L1, "kr"_L1},
    {"KWD"_L1, "kw"_L1},
    {"KYD"_L1, "ky"_L1},
    {"KZT"_L1, "kz"_L1},
    {"LAK"_L1, "la"_L1},
    {"LBP"_L1, "lb"_L1},
    {"LKR"_L1, "lk"_L1},
    {"LRD"_L1, "lr"_L1},
    {"LSL"_L1, "ls"_L1},
    {"LYD"_L1, "ly"_L1},
    {"MAD"_L1, "ma"_L1},
    {"MDL"_L1, "md"_L1},
    {"MGA"_L1, "mg"_L1},
    {"MKD"_L1, "mk"_L1},
    {"MMK"_L1, "mm"_L1},
    {"MNT"_L1, "mn"_L1},
    {"MOP"_L1, "mo"_L1},
    {"MRU"_L1, "mr"_L1},
    {"MUR"_L1, "mu"_L1},
    {"MVR"_L1, "mv"_L1},
    {"MWK"_L1, "mw"_L1},
    {"MXN"_L1, "mx"_L1},
    {"MYR"_L1, "my"_L1},
    {"MZN"_L1, "mz"_L1},
    {"NAD"_L1, "na"_L1},
    {"NGN"_L1, "ng"_L1},
    {"NIO"_L1, "ni"_L1},
    {"NOK"_L1, "no"_L1},
    {"NPR"_L1, "np"_L1},
    {"NZD"_L1, "nz"_L1},
    {"OMR"_L1, "om"_L1},
    {"PAB"_L1, "pa"_L1},
    {"PEN"_L1, "pe"_L1},
    {"PGK"_L1, "pg"_L1},
    {"PHP"_L1, "ph"_L1},
    {"PKR"_L1, "pk"_L1},
    {"PLN"_L1, "pl"_L1},
    {"PYG"_L1, "py"_L1},
    {"QAR"_L1, "qa"_L1},
    {"RON"_L1, "ro"_L1},
    {"RSD"_L1, "rs"_L1},
    {"RUB"_L1, "ru"_L1},
    {"RWF"_L1, "rw"_L1},
    {"SAR"_L1, "sa"_L1},
    {"SBD"_L1, "sb"_L1},
    {"SCR"_L1, "sc"_L1},
    {"SDG"_L1, "sd"_L1},
    {"SEK"_L1, "se"_L1},
    {"SGD"_L1, "sg"_L1},
    {"SHP"_L1, "sh"_L1},
    {"SLE"_L1, "sl"_L1},
    {"SLL"_L1, "sl"_L1},
    {"SOS"_L1, "so"_L1},
    {"SRD"_L1, "sr"_L1},
    {"STN"_L1, "st"_L1},
    {"SVC"_L1, "sv"_L1},
    {"SYP"_L1, "sy"_L1},
    {"SZL"_L1, "sz"_L1},
    {"THB"_L1, "th"_L1},
    {"TJS"_L1, "tj"_L1},
    {"TMT"_L1, "tm"_L1},
    {"TND"_L1, "tn"_L1},
    {"TOP"_L1, "to"_L1},
    {"TRY"_L1, "tr"_L1},
    {"TTD"_L1, "tt"_L1},
    {"TWD"_L1, "tw"_L1},
    {"TZS"_L1, "tz"_L1},
    {"UAH"_L1, "ua"_L1},
    {"UGX"_L1, "ug"_L1},
    {"USD"_L1, "us"_L1},
    {"UYU"_L1, "uy"_L1},
    {"UZS"_L1, "uz"_L1},
    {"VEF"_L1, "ve"_L1},
    {"VES"_L1, "ve"_L1},
    {"VND"_L1, "vn"_L1},
    {"VUV"_L1, "vu"_L1},
    {"WST"_L1, "ws"_L1},
    {"XAF"_L1, "cm"_L1},
    {"XCD"_L1, "bb"_L1},
    {"XCG"_L1, "cw"_L1},
    {"XOF"_L1, "sn"_L1},
    {"XPF"_L1, "pf"_L1},
    {"YER"_L1, "ye"_L1},
    {"ZAR"_L1, "za"_L1},
    {"ZMW"_L1, "zm"_L1},
    {"ZWG"_L1, "zw"_L1},
    {"ZWL"_L1, "zw"_L1},
});

// City ids are matched exactly as written, with no case folding, so "london" has a row and
// "London" has none. Cities of one country repeat its flag code.
constexpr std::array CITY_ROWS = std::to_array<FlagCodeRow>({
    {"san_francisco"_L1, "us"_L1},
    {"new_york"_L1, "us"_L1},
    {"london"_L1, "gb"_L1},
    {"paris"_L1, "fr"_L1},
    {"tokyo"_L1, "jp"_L1},
    {"hong_kong"_L1, "hk"_L1},
    {"sydney"_L1, "au"_L1},
    {"melbourne"_L1, "au"_L1},
    {"auckland"_L1, "nz"_L1},
    {"singapore"_L1, "sg"_L1},
    {"dubai"_L1, "ae"_L1},
    {"mumbai"_L1, "in"_L1},
    {"istanbul"_L1, "tr"_L1},
    {"moscow"_L1, "ru"_L1},
    {"berlin"_L1, "de"_L1},
    {"rome"_L1, "it"_L1},
    {"madrid"_L1, "es"_L1},
    {"amsterdam"_L1, "nl"_L1},
    {"zurich"_L1, "ch"_L1},
    {"vienna"_L1, "at"_L1},
    {"warsaw"_L1, "pl"_L1},
    {"stockholm"_L1, "se"_L1},
    {"cairo"_L1, "eg"_L1},
    {"johannesburg"_L1, "za"_L1},
    {"seoul"_L1, "kr"_L1},
    {"taipei"_L1, "tw"_L1},
    {"bangkok"_L1, "th"_L1},
    {"jakarta"_L1, "id"_L1},
    {"manila"_L1, "ph"_L1},
    {"kuala_lumpur"_L1, "my"_L1},
    {"ho_chi_minh"_L1, "vn"_L1},
    {"vancouver"_L1, "ca"_L1},
    {"toronto"_L1, "ca"_L1},
    {"chicago"_L1, "us"_L1},
    {"mexico_city"_L1, "mx"_L1},
    {"sao_paulo"_L1, "br"_L1},
    {"buenos_aires"_L1, "ar"_L1},
    {"lima"_L1, "pe"_L1},
    {"beijing"_L1, "cn"_L1},
    {"shanghai"_L1, "cn"_L1},
    {"brisbane"_L1, "au"_L1},
    {"perth"_L1, "au"_L1},
    {"adelaide"_L1, "au"_L1},
    {"frankfurt"_L1, "de"_L1},
    {"munich"_L1, "de"_L1},
    {"barcelona"_L1, "es"_L1},
    {"lisbon"_L1, "pt"_L1},
    {"brussels"_L1, "be"_L1},
    {"prague"_L1, "cz"_L1},
    {"copenhagen"_L1, "dk"_L1},
    {"oslo"_L1, "no"_L1},
    {"helsinki"_L1, "fi"_L1},
    {"athens"_L1, "gr"_L1},
    {"dublin"_L1, "ie"_L1},
    {"budapest"_L1, "hu"_L1},
    {"geneva"_L1, "ch"_L1},
    {"tel_aviv"_L1, "il"_L1},
});

// A flag code is two ASCII letters; anything else never reaches the resource
// system.
QString normalized_flag_code(QAnyStringView any_code)
{
    const QString code = any_code.toString();
    // The length counts UTF-16 units, so "", "u" and "usd" all give the empty text that callers
    // take for "no flag".
    if (code.size() != 2) {
        return {};
    }
    QString out;
    for (QChar c : code) {
        const char16_t u = c.unicode();
        // Folds by arithmetic on A to Z only, so neither the locale nor a non-ASCII letter plays a
        // part: "US" and "Us" both become "us".
        if (u >= u'A' && u <= u'Z') {
            out.append(QChar(u + (u'a' - u'A')));
        } else if (u >= u'a' && u <= u'z') {
            out.append(c);
        } else {
            // One unsuitable character rejects the whole code, which keeps dots and slashes out of
            // the resource path.
            return {};
        }
    }
    return out;
}

// Whether the attribute text of a tag holds an `r` attribute (white space, "r",
// optional white space, "="). Plain code: flags are rendered on worker threads.
bool has_radius_attribute(QByteArrayView attributes)
{
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    // Starts at 1 because an attribute name needs white space before it. That check keeps the r of
    // fr="0" or of another longer name from counting.
    for (qsizetype i = 1; i < attributes.size(); ++i) {
        if (attributes[i] != 'r' || !space(attributes[i - 1])) {
            continue;
        }
        qsizetype j = i + 1;
        while (j < attributes.size() && space(attributes[j])) {
            ++j;
        }
        if (j < attributes.size() && attributes[j] == '=') {
            return true;
        }
    }
    return false;
}

// Qt SVG drops a radial gradient that has no r attribute (SVG's default is
// 50%), and with it every gradient that takes its stops from that one, so the
// shapes painted with them come out blank. Spell the default out, except where
// the gradient inherits its geometry through a reference.
void complete_radial_gradients(QByteArray& svg)
{
    static constexpr QByteArrayView tag("<radialGradient");
    qsizetype from = 0;
    while ((from = svg.indexOf(tag, from)) >= 0) {
        const qsizetype start = from + tag.size();
        const qsizetype end = svg.indexOf('>', start);
        if (end < 0) {
            return;
        }
        const QByteArrayView attributes = QByteArrayView(svg).sliced(start, end - start);
        // A plain search for "href" also finds xlink:href. The view points into the buffer of svg,
        // so it must not be used after the insert below; each pass builds a new one.
        if (!attributes.contains("href") && !has_radius_attribute(attributes)) {
            // Goes in right behind the tag name: <radialGradient id="a"> becomes <radialGradient
            // r="0.5" id="a">.
            svg.insert(start, " r=\"0.5\"");
        }
        // Moves past the tag name just handled; searching from the old position would find the
        // same tag forever.
        from = start;
    }
}

QString resource_path(const QString& code)
{
    // Expects a code that normalized_flag_code has already accepted, since resource names are
    // matched in lower case.
    return u":/flags/"_s + code + u".svg"_s;
}

// Identifies one rendering by normalized code, requested box and ratio. The box is the size asked
// for, not the fitted one, so two boxes that lead to the same picture still take two entries.
// Equality and qHash must cover the same fields.
struct CacheKey
{
    QString code;
    QSize size;
    qreal ratio = 1.0;
    bool operator==(const CacheKey&) const = default;
};

size_t qHash(const CacheKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.code, key.size.width(), key.size.height(), key.ratio);
}

// Callers ask for a handful of label sizes; the bound only guards against a
// caller that asks for a new size on every resize.
constexpr qsizetype MAX_CACHED_PIXMAPS = 2048;

QHash<CacheKey, QPixmap>& pixmap_cache()
{
    static QHash<CacheKey, QPixmap> cache;
    return cache;
}

// Goes up when flag_pixmap turns an image into a pixmap, so a prefetched flag counts when it is
// collected, and a code without a flag does not count.
int g_render_count = 0;

// The largest size with the flag's proportions that fits the box: 640x480 in 24x24 gives 24x18.
// Each side is kept at 1 or more, since a very long flag could round to zero and leave nothing to
// paint. A flag without a usable size of its own fills the box.
QSize fitted_size(QSizeF natural, const QSize& box)
{
    if (natural.isEmpty()) {
        return box;
    }
    natural.scale(QSizeF(box), Qt::KeepAspectRatio);
    return QSize(std::max(1, int(std::lround(natural.width()))), std::max(1, int(std::lround(natural.height()))));
}

}  // namespace

// The tables hold only spans over the row arrays, which therefore need static storage. The extern
// declarations in the header give these const objects external linkage.
const FlagCodeTable CURRENCY_TO_ISO {CURRENCY_ROWS};
const FlagCodeTable CITY_TO_ISO {CITY_ROWS};

QString FlagCodeTable::value(QAnyStringView key) const
{
    // The first match wins, so a second row with the same key would never be reached. No row has
    // an empty flag, so an empty result means that the key is missing.
    for (const FlagCodeRow& row : rows_) {
        if (row.key == key) {
            return QString(row.flag);
        }
    }
    return {};
}

bool FlagCodeTable::contains(QAnyStringView key) const
{
    for (const FlagCodeRow& row : rows_) {
        if (row.key == key) {
            return true;
        }
    }
    return false;
}

bool has_flag(QAnyStringView code)
{
    const QString flag = normalized_flag_code(code);
    // Checks only that the resource exists, not that it can be parsed as SVG.
    return !flag.isEmpty() && QFile::exists(resource_path(flag));
}

QStringList flag_codes()
{
    QStringList codes;
    const QStringList files = QDir(u":/flags"_s).entryList({u"*.svg"_s}, QDir::Files, QDir::Name);
    for (const QString& file : files) {
        // Cuts off ".svg", so "us.svg" gives "us"; files whose remaining name is not two letters
        // are left out.
        const QString code = normalized_flag_code(QStringView(file).chopped(4));
        if (!code.isEmpty()) {
            codes.append(code);
        }
    }
    return codes;
}

// Reads the resource afresh on each call and touches no shared state, which lets the worker
// threads use it too. The result may differ from the stored file, because missing gradient radii
// are filled in.
QByteArray flag_svg(QAnyStringView code)
{
    const QString flag = normalized_flag_code(code);
    if (flag.isEmpty()) {
        return {};
    }
    QFile file(resource_path(flag));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QByteArray svg = file.readAll();
    complete_radial_gradients(svg);
    return svg;
}

QSize flag_default_size(QAnyStringView code)
{
    const QByteArray svg = flag_svg(code);
    if (svg.isEmpty()) {
        return {};
    }
    QSvgRenderer renderer(svg);
    return renderer.isValid() ? renderer.defaultSize() : QSize();
}

namespace {

// The flag rendered into an image: plain data, safe on any thread. A null
// image when the code has no (valid) flag.
QImage render_flag_image(const QString& code, const QSize& size, qreal device_pixel_ratio)
{
    const QByteArray svg = flag_svg(code);
    if (svg.isEmpty()) {
        return {};
    }
    QSvgRenderer renderer(svg);
    if (!renderer.isValid()) {
        return {};
    }
    const QSize logical = fitted_size(QSizeF(renderer.defaultSize()), size);
    // The box is fitted in logical pixels first and scaled afterwards, with rounding at both
    // steps: 24x18 at ratio 1.25 is 30x22.5 and becomes 30x23 device pixels.
    const QSize pixels(std::max(1, int(std::lround(logical.width() * device_pixel_ratio))),
        std::max(1, int(std::lround(logical.height() * device_pixel_ratio))));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialized pixels, which would show wherever the flag does not paint.
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is changed further and returned.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixels)));
    }
    // Set only after painting: until then the ratio is 1, so the target rectangle above is in
    // device pixels.
    image.setDevicePixelRatio(device_pixel_ratio);
    return image;
}

// Flags being rendered ahead on a worker thread: each key points at the batch
// it is rendered in and its place there. Only the GUI thread touches this
// table and the pixmap cache; the worker only fills its future.
struct PendingRender
{
    // Copies of a QFuture share one result, so all entries of a batch refer to the same list of
    // images.
    QFuture<QList<QImage>> batch;
    qsizetype index = 0;
};

// An entry stays here until flag_pixmap collects it, and meanwhile keeps a further prefetch from
// rendering the same key again.
QHash<CacheKey, PendingRender>& pending_renders()
{
    static QHash<CacheKey, PendingRender> pending;
    return pending;
}

bool valid_request(const QString& code, const QSize& size, qreal device_pixel_ratio)
{
    // NaN fails the comparison with zero, and infinity needs the separate check. Rejecting them
    // here also keeps NaN out of the cache keys, where it would never equal itself.
    return !code.isEmpty() && !size.isEmpty() && device_pixel_ratio > 0.0 && std::isfinite(device_pixel_ratio);
}

}  // namespace

QPixmap flag_pixmap(QAnyStringView iso, const QSize& size, qreal device_pixel_ratio)
{
    const QString code = normalized_flag_code(iso);
    if (!valid_request(code, size, device_pixel_ratio)) {
        return {};
    }
    auto& cache = pixmap_cache();
    const CacheKey key {code, size, device_pixel_ratio};
    // A stored null pixmap is a hit as well, so a code without a flag is looked for in the
    // resources only once per key.
    if (const auto it = cache.constFind(key); it != cache.constEnd()) {
        return it.value();
    }

    QImage image;
    // Takes over a prefetched image instead of drawing it again. The result is that of the whole
    // batch, so the first flag asked for may wait for the others in its batch too.
    if (auto pending = pending_renders().find(key); pending != pending_renders().end()) {
        image = pending->batch.result().value(pending->index);  // waits only while the worker is not done
        pending_renders().erase(pending);
    } else {
        image = render_flag_image(code, size, device_pixel_ratio);
    }
    QPixmap result;
    if (!image.isNull()) {
        ++g_render_count;
        // The conversion happens here and not in the worker because QPixmap belongs to the GUI
        // thread.
        result = QPixmap::fromImage(std::move(image));
        result.setDevicePixelRatio(device_pixel_ratio);
    }
    // A full cache is emptied as a whole instead of tracking which entries are old. Pixmaps
    // already handed out stay valid, as QPixmap shares its data by reference count.
    if (cache.size() >= MAX_CACHED_PIXMAPS) {
        cache.clear();
    }
    cache.insert(key, result);
    return result;
}

void prefetch_flag_pixmaps(const QStringList& iso_codes, const QSize& size, qreal device_pixel_ratio)
{
    auto& pending = pending_renders();
    QStringList batch;
    for (const QString& iso : iso_codes) {
        const QString code = normalized_flag_code(iso);
        // Codes are compared after normalization, so "US" and "us" in one list are rendered once.
        if (!valid_request(code, size, device_pixel_ratio) || batch.contains(code)) {
            continue;
        }
        const CacheKey key {code, size, device_pixel_ratio};
        if (!pixmap_cache().contains(key) && !pending.contains(key)) {
            batch.append(code);
        }
    }
    if (batch.isEmpty()) {
        return;
    }
    // One task for the whole batch: starting a thread per flag costs the GUI
    // thread more than the worker saves it.
    const QFuture<QList<QImage>> future = QtConcurrent::run([batch, size, device_pixel_ratio] {
        // The lambda works on its own copies of the arguments, because it may still run after this
        // function has returned.
        QList<QImage> images;
        for (const QString& code : batch) {
            // A failed flag adds a null image rather than being skipped; otherwise the later
            // images would no longer match their index in the batch.
            images.append(render_flag_image(code, size, device_pixel_ratio));
        }
        return images;
    });
    // The keys must be built just as flag_pixmap builds them, or the images are never found. For
    // the batch "us", "jp" the entries get the indexes 0 and 1 of one shared future.
    for (qsizetype i = 0; i < batch.size(); ++i) {
        pending.insert(CacheKey {batch[i], size, device_pixel_ratio}, PendingRender {future, i});
    }
}

void prefetch_currency_flag_pixmaps(const QStringList& currency_codes, const QSize& size, qreal device_pixel_ratio)
{
    QStringList flags;
    for (const QString& code : currency_codes) {
        // Different currencies can share a flag, so the list is made unique by flag: GBP and JEP
        // ask for "gb" once. Unknown currencies are passed over.
        const QString flag = CURRENCY_TO_ISO.value(code.toUpper());
        if (!flag.isEmpty() && !flags.contains(flag)) {
            flags.append(flag);
        }
    }
    prefetch_flag_pixmaps(flags, size, device_pixel_ratio);
}

QPixmap get_currency_flag_pixmap(QAnyStringView code, const QSize& size, qreal device_pixel_ratio)
{
    const QString flag = CURRENCY_TO_ISO.value(code.toString().toUpper());
    // An unknown currency ends here with a null pixmap and leaves no cache entry.
    return flag.isEmpty() ? QPixmap() : flag_pixmap(flag, size, device_pixel_ratio);
}

QPixmap get_city_flag_pixmap(QAnyStringView city_id, const QSize& size, qreal device_pixel_ratio)
{
    const QString flag = CITY_TO_ISO.value(city_id);
    return flag.isEmpty() ? QPixmap() : flag_pixmap(flag, size, device_pixel_ratio);
}

QString get_currency_flag(QAnyStringView)
{
    return {};
}

QString get_city_flag(QAnyStringView)
{
    return {};
}

int flag_render_count()
{
    return g_render_count;
}

}  // namespace zorv
