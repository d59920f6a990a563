// Flag rendering: the first render of a flag at label size (a cache miss), a
// cached lookup, and the largest documents, at the sizes the rows ask for.

#include "core/flags.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <algorithm>
#include <cstdio>

namespace {

// Returns -1 for a null pixmap, so a failed render can't pass for a fast one. The time is taken
// before that check.
double render_ms(const QString& code, const QSize& size, qreal ratio)
{
    QElapsedTimer timer;
    timer.start();
    const QPixmap pixmap = zorv::flag_pixmap(code, size, ratio);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    return pixmap.isNull() ? -1.0 : ms;
}

}  // namespace

int main(int argc, char** argv)
{
    // Keeps a platform the caller has chosen and otherwise renders without a display. It has to
    // run before QGuiApplication is constructed, which is when Qt picks its platform plugin.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);

    const QStringList codes = zorv::flag_codes();
    std::printf("%-34s %10s\n", "case", "ms");

    QElapsedTimer all;
    all.start();
    double slowest = 0.0;
    QString slowest_code;
    for (const QString& code : codes) {
        const double ms = render_ms(code, QSize(24, 18), 2.0);
        // Starting from 0 means a failed render's -1 never counts as the slowest.
        if (ms > slowest) {
            slowest = ms;
            slowest_code = code;
        }
    }
    // This is the wall time of the whole loop, failed renders included, and not a sum of the
    // single timings.
    std::printf("%-34s %10.2f\n", qPrintable(QStringLiteral("all %1 flags, 24x18 @2x").arg(codes.size())),
        double(all.nsecsElapsed()) / 1e6);
    std::printf("%-34s %10.2f\n", qPrintable(QStringLiteral("slowest (%1)").arg(slowest_code)), slowest);

    QElapsedTimer cached;
    cached.start();
    constexpr int rounds = 10000;
    // One lookup is too short to time alone, so the mean of 10000 is printed; a miss on the first
    // would be spread over them all.
    for (int i = 0; i < rounds; ++i) {
        zorv::get_currency_flag_pixmap(u"usd", QSize(24, 18), 2.0);
    }
    std::printf("%-34s %10.5f\n", "cached currency lookup", double(cached.nsecsElapsed()) / 1e6 / rounds);

    // A code that yields no pixmap shows up here as -1.00.
    for (const char* code : {"do", "rs", "mx", "sv"}) {
        std::printf("%-34s %10.2f\n", qPrintable(QStringLiteral("%1 at 96x72 @1x").arg(QLatin1StringView(code))),
            render_ms(QString::fromLatin1(code), QSize(96, 72), 1.0));
    }
    return 0;
}
