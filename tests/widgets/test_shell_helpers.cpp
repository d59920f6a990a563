/*
 * Exercises free functions and small widgets around the main window: reading title tab settings,
 * formatting and parsing amounts, keeping windows on the screen, drawing tinted SVG icons, and a
 * few input controls. Qt Test calls a slot ending in _data first, then runs its namesake without
 * the suffix once per row, with QFETCH reading that row's columns by name. The slots share no
 * members, so each builds its own widgets and can be run alone. Slots that depend on focus,
 * pointer input or real window positions show a window and wait until it is exposed first.
 */
#include "widgets/drag_handle_button.h"
#include "widgets/focus_line_edit.h"
#include "widgets/shell_helpers.h"
#include "widgets/stay_on_top.h"
#include "widgets/tinted_svg_icon.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <limits>

using namespace zorv;

class ShellHelpersTest final : public QObject
{
    Q_OBJECT
private slots:
    // Rows pair a JSON text with the order and the hidden tabs it must come out as. Known names
    // keep the order given, repeats and unknown names drop out, and tabs left unmentioned follow
    // in the default order: prompts, rate, prompts, weather becomes prompts, rate, and then clock
    // and dashboard.
    void title_tabs_normalise_data()
    {
        QTest::addColumn<QString>("config");
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<QString>("hidden");  // comma-separated
        QTest::newRow("none") << "null" << QStringList {"clock", "rate", "dashboard", "prompts"} << "";
        QTest::newRow("a list") << "[1, 2]" << QStringList {"clock", "rate", "dashboard", "prompts"} << "";
        QTest::newRow("a text") << "\"rate\"" << QStringList {"clock", "rate", "dashboard", "prompts"} << "";
        QTest::newRow("duplicates and unknown") << R"({"order": ["prompts", "rate", "prompts", "weather"]})"
                                                << QStringList {"prompts", "rate", "clock", "dashboard"} << "";
        QTest::newRow("order not a list")
            << R"({"order": "rate"})" << QStringList {"clock", "rate", "dashboard", "prompts"} << "";
        // One tab has to stay visible, so when the map hides all four, rate is shown against its
        // own false.
        QTest::newRow("all hidden shows rate")
            << R"({"visibility": {"clock": false, "rate": false, "dashboard": false, "prompts": false}})"
            << QStringList {"clock", "rate", "dashboard", "prompts"} << "clock,dashboard,prompts";
        // Values are judged by truthiness rather than by type: 0 and the empty text hide a tab,
        // the non-empty text "no" shows it. rate has no entry and so stays visible.
        QTest::newRow("zero hides") << R"({"visibility": {"dashboard": 0, "clock": "", "prompts": "no"}})"
                                    << QStringList {"clock", "rate", "dashboard", "prompts"} << "clock,dashboard";
        QTest::newRow("visibility not a map")
            << R"({"visibility": [false]})" << QStringList {"clock", "rate", "dashboard", "prompts"} << "";
    }
    void title_tabs_normalise()
    {
        QFETCH(QString, config);
        QFETCH(QStringList, order);
        QFETCH(QString, hidden);
        const std::optional<Json> json = parse_json(config.toUtf8());
        QVERIFY(json);
        const Json before = *json;
        const TitleTabConfig result = _normalize_title_tab_config(*json);
        QVERIFY(*json == before);
        QCOMPARE(result.order, order);
        const QStringList hidden_tabs = hidden.isEmpty() ? QStringList() : hidden.split(',');
        // value() gives false for a missing key, so a hidden tab without an entry would pass in
        // this loop; the size check after it is what asks for four entries, hidden ones included.
        for (const QString& tab : order)
            QCOMPARE(result.visibility.value(tab), !hidden_tabs.contains(tab));
        QCOMPARE(result.visibility.size(), 4);
        QCOMPARE(_normalize_title_tab_config(result.to_json()), result);
    }

    // Rows for rounding, grouping and the limits on places. The count of places is held to 1
    // through 8, so asking for 0 gives "1.0" and asking for 12 gives "1.00000000".
    void format_amount_table_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("places");
        QTest::addColumn<QString>("expected");
        // 0.125 is exact in binary, which makes it a real tie between 0.12 and 0.13; the even last
        // digit wins.
        QTest::newRow("tie to even") << 0.125 << 2 << "0.12";
        QTest::newRow("grouped") << 43200.125 << 2 << "43,200.12";
        QTest::newRow("negative") << -43200.5 << 1 << "-43,200.5";
        QTest::newRow("zero places clamps to one") << 1.0 << 0 << "1.0";
        QTest::newRow("twelve places clamp to eight") << 1.0 << 12 << "1.00000000";
        QTest::newRow("millions") << 1234567.891 << 3 << "1,234,567.891";
    }
    void format_amount_table()
    {
        QFETCH(double, value);
        QFETCH(int, places);
        QFETCH(QString, expected);
        QCOMPARE(zorv::format_amount(value, places), expected);
        // The way back is compared with the rounded text, not with value: 43200.125 prints as
        // "43,200.12" and must parse to 43200.12. std::stod does not understand group separators,
        // so the commas are taken out for it.
        QCOMPARE(*parse_amount(expected), std::stod(expected.remove(',').toStdString()));
    }

    void parse_amount_table_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<double>("value");
        QTest::newRow("grouped") << "1,234.5" << true << 1234.5;
        QTest::newRow("exponent") << "1e3" << true << 1000.0;
        QTest::newRow("empty") << "" << true << 0.0;
        QTest::newRow("blanks") << "   " << true << 0.0;
        QTest::newRow("lone point") << "." << true << 0.0;
        QTest::newRow("signed") << " -12.5 " << true << -12.5;
        QTest::newRow("lone minus") << "-" << false << 0.0;
        QTest::newRow("two points") << "1.2.3" << false << 0.0;
        QTest::newRow("word") << "abc" << false << 0.0;
        QTest::newRow("infinity") << "inf" << false << 0.0;
        QTest::newRow("Infinity") << "Infinity" << false << 0.0;
        QTest::newRow("nan") << "nan" << false << 0.0;
        // Well formed, but above the largest double of about 1.8e308, so the answer is an empty
        // optional and not infinity.
        QTest::newRow("overflow") << "1e999" << false << 0.0;
    }
    void parse_amount_table()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(double, value);
        const std::optional<double> parsed = zorv::parse_amount(text);
        QCOMPARE(parsed.has_value(), valid);
        if (valid)
            QCOMPARE(*parsed, value);
    }

    void currency_name_falls_back_to_code()
    {
        const QMap<QString, QString> catalog {{"USD", "US Dollar"}};
        QCOMPARE(currency_name("USD", catalog), QStringLiteral("US Dollar"));
        QCOMPARE(currency_name("XYZ", catalog), QStringLiteral("XYZ"));
    }

    void clamp_window_into_available_area_data()
    {
        QTest::addColumn<QPoint>("proposed");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPoint>("expected");  // relative to the area's top-left; (-1,-1) = right/bottom edge
        QTest::newRow("left of the area") << QPoint(-300, 40) << QSize(200, 100) << QPoint(0, 40);
        QTest::newRow("inside") << QPoint(50, 60) << QSize(200, 100) << QPoint(50, 60);
        QTest::newRow("past bottom right") << QPoint(5000, 5000) << QSize(200, 100) << QPoint(-1, -1);
        // When the window cannot fit, its top-left corner wins: the excess runs out to the right
        // and below.
        QTest::newRow("larger than the area") << QPoint(30, 30) << QSize(5000, 4000) << QPoint(0, 0);
    }
    // Runs each row through both functions: the first only computes a corner for a proposed one,
    // the second moves a window that has already been shown. Both have to reach the same point.
    void clamp_window_into_available_area()
    {
        QFETCH(QPoint, proposed);
        QFETCH(QSize, size);
        QFETCH(QPoint, expected);
        // Without a frame, frameGeometry() and the size set here agree; a title bar or border
        // would shift the expected corners.
        QWidget window(nullptr, Qt::FramelessWindowHint);
        window.resize(size);
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QPoint want = area.topLeft() + expected;
        // The marker stands for the far corner. QRect::right() is left + width - 1, hence the + 1:
        // an area 800 wide from 0 has right() 799, and a window 200 wide goes to 799 - 200 + 1 =
        // 600.
        if (expected == QPoint(-1, -1))
            want = QPoint(area.right() - size.width() + 1, area.bottom() - size.height() + 1);
        QCOMPARE(clamp_window_top_left_for_move(&window, area.topLeft() + proposed), want);

        window.move(area.topLeft() + proposed);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Showing can let the platform adjust the size, so the row's size is set again before
        // clamping; want was worked out from it.
        window.resize(size);
        clamp_window_to_available_geometry(&window);
        QCOMPARE(window.frameGeometry().topLeft(), want);
    }

    void maximised_window_is_left_alone()
    {
        QWidget window;
        window.showMaximized();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QPoint p(-500, -500);
        QCOMPARE(clamp_window_top_left_for_move(&window, p), p);
    }

    void lucide_icon_is_coloured_and_sharp()
    {
        const QIcon icon = _load_lucide_icon(18, QColor(0x86, 0xef, 0xac), "download");
        QVERIFY(!icon.isNull());
        const QPixmap pixmap = icon.pixmap(QSize(18, 18), 4.0);
        QCOMPARE(pixmap.devicePixelRatio(), 4.0);
        QCOMPARE(pixmap.size(), QSize(72, 72));
        const QImage image = pixmap.toImage();
        bool found = false;
        for (int y = 0; y < image.height() && !found; ++y) {
            for (int x = 0; x < image.width() && !found; ++x) {
                const QColor c = image.pixelColor(x, y);
                // Only full alpha counts: pixels at the edge of a stroke are partly covered by
                // antialiasing, and their colour can be off by rounding. One exact match ends both
                // loops.
                found = c.alpha() == 255 && c.red() == 0x86 && c.green() == 0xef && c.blue() == 0xac;
            }
        }
        QVERIFY2(found, "no pixel in the requested colour");
        QVERIFY(_load_lucide_icon(18, Qt::white, "no-such-icon").isNull());
    }

    void lucide_icon_needs_a_file_and_a_size_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("null");
        QTest::newRow("icon name") << "close" << 18 << false;
        QTest::newRow("file name") << "minus" << 14 << false;
        QTest::newRow("missing file") << "no-such-icon" << 18 << true;
        QTest::newRow("no name") << "" << 18 << true;
        QTest::newRow("zero size") << "close" << 0 << true;
        QTest::newRow("negative size") << "close" << -4 << true;
    }
    void lucide_icon_needs_a_file_and_a_size()
    {
        QFETCH(QString, name);
        QFETCH(int, size);
        QFETCH(bool, null);
        const QIcon icon = _load_lucide_icon(size, Qt::white, name);
        QCOMPARE(icon.isNull(), null);
        if (!null)
            QVERIFY(!icon.pixmap(QSize(size, size), 2.0).isNull());
    }

    void icon_of_broken_svg_is_null()
    {
        // QIcon takes ownership of the engine it is given, so nothing here deletes it.
        const QIcon icon(new TintedSvgIconEngine("<svg><g>not closed", QSize(18, 18)));
        QVERIFY(icon.isNull());
        QVERIFY(icon.pixmap(QSize(18, 18), 2.0).isNull());
        QVERIFY(QIcon(new TintedSvgIconEngine(QByteArray(), QSize(18, 18))).isNull());
    }

    // device is size times ratio, rounded to whole pixels: 14 × 1.25 = 17.5 becomes 18, while 18 ×
    // 1.5 = 27 is exact. The rows at 32 and 10 leave the 18 the icon is made with.
    void lucide_icon_renders_at_the_device_size_asked_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<QSize>("device");
        QTest::newRow("1x") << 18 << 1.0 << QSize(18, 18);
        QTest::newRow("2x") << 18 << 2.0 << QSize(36, 36);
        QTest::newRow("1.5x") << 18 << 1.5 << QSize(27, 27);
        QTest::newRow("1.25x rounds") << 14 << 1.25 << QSize(18, 18);
        QTest::newRow("4x") << 18 << 4.0 << QSize(72, 72);
        QTest::newRow("larger than made") << 32 << 3.0 << QSize(96, 96);
        QTest::newRow("smaller than made") << 10 << 1.0 << QSize(10, 10);
    }
    void lucide_icon_renders_at_the_device_size_asked()
    {
        QFETCH(int, size);
        QFETCH(qreal, ratio);
        QFETCH(QSize, device);
        const QIcon icon = _load_lucide_icon(18, QColor(0xc4, 0xc4, 0xc4), "x");
        const QPixmap pixmap = icon.pixmap(QSize(size, size), ratio);
        QCOMPARE(pixmap.size(), device);
        QCOMPARE(pixmap.devicePixelRatio(), ratio);
    }

    void lucide_icon_stroke_has_the_colour_data()
    {
        QTest::addColumn<QColor>("color");
        QTest::newRow("update green") << QColor(0x86, 0xef, 0xac);
        QTest::newRow("tab grey") << QColor(0x60, 0x65, 0x70);
        QTest::newRow("white") << QColor(Qt::white);
        QTest::newRow("red") << QColor(0xff, 0x00, 0x00);
    }
    void lucide_icon_stroke_has_the_colour()
    {
        QFETCH(QColor, color);
        // "minus" is one stroke 2/24 of the height thick across the middle:
        // at 48 device pixels rows 22..25 are fully covered.
        const QImage image = _load_lucide_icon(24, color, "minus").pixmap(QSize(24, 24), 2.0).toImage();
        QCOMPARE(image.size(), QSize(48, 48));
        const QColor stroke = image.pixelColor(24, 24);
        QCOMPARE(stroke.alpha(), 255);
        QCOMPARE(stroke.rgb(), color.rgb());
        QCOMPARE(image.pixelColor(24, 6).alpha(), 0);
    }

    void lucide_icon_keeps_what_it_rendered_data()
    {
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<QIcon::Mode>("mode");
        QTest::newRow("normal 1x") << 1.0 << QIcon::Normal;
        QTest::newRow("normal 2x") << 2.0 << QIcon::Normal;
        QTest::newRow("normal 1.5x") << 1.5 << QIcon::Normal;
        QTest::newRow("disabled 2x") << 2.0 << QIcon::Disabled;
        QTest::newRow("selected 1x") << 1.0 << QIcon::Selected;
    }
    // Equal cache keys mean the very same pixmap data, not merely equal pixels, so these checks
    // tell a stored rendering from a repeated one.
    void lucide_icon_keeps_what_it_rendered()
    {
        QFETCH(qreal, ratio);
        QFETCH(QIcon::Mode, mode);
        const QIcon icon = _load_lucide_icon(18, QColor(0x86, 0xef, 0xac), "gear");
        const QPixmap first = icon.pixmap(QSize(18, 18), ratio, mode);
        QVERIFY(!first.isNull());
        QCOMPARE(icon.pixmap(QSize(18, 18), ratio, mode).cacheKey(), first.cacheKey());
        QCOMPARE(icon.pixmap(QSize(18, 18), ratio, mode, QIcon::On).cacheKey(), first.cacheKey());
        // A copied QIcon shares its engine until it is detached, so it finds the same stored
        // pixmap.
        const QIcon copy = icon;
        QCOMPARE(copy.pixmap(QSize(18, 18), ratio, mode).cacheKey(), first.cacheKey());
        QVERIFY(icon.pixmap(QSize(24, 24), ratio, mode).cacheKey() != first.cacheKey());
    }

    void lucide_icon_in_other_modes_looks_different_data()
    {
        QTest::addColumn<QIcon::Mode>("mode");
        QTest::newRow("disabled") << QIcon::Disabled;
        QTest::newRow("selected") << QIcon::Selected;
    }
    void lucide_icon_in_other_modes_looks_different()
    {
        QFETCH(QIcon::Mode, mode);
        const QIcon icon = _load_lucide_icon(18, QColor(0x86, 0xef, 0xac), "download");
        const QPixmap normal = icon.pixmap(QSize(18, 18), 2.0);
        const QPixmap other = icon.pixmap(QSize(18, 18), 2.0, mode);
        QCOMPARE(other.size(), normal.size());
        QCOMPARE(other.devicePixelRatio(), 2.0);
        // Images of different formats can compare as unequal even when they look alike; converting
        // both leaves the pixel values to decide.
        QVERIFY(other.toImage().convertToFormat(QImage::Format_ARGB32)
            != normal.toImage().convertToFormat(QImage::Format_ARGB32));
    }

    // Rectangles are chosen to land on whole device pixels. At ratio 1.5, x is 2 because 2 × 1.5 =
    // 3, where 3 × 1.5 = 4.5 would fall between pixels.
    void lucide_icon_paints_device_pixels_data()
    {
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<QRect>("rect");
        QTest::newRow("1x") << 1.0 << QRect(3, 4, 18, 18);
        QTest::newRow("2x") << 2.0 << QRect(3, 4, 18, 18);
        QTest::newRow("1.5x") << 1.5 << QRect(2, 4, 18, 18);
        // The icon keeps its square shape and is centred: (24 - 18) / 2 = 3 logical pixels in from
        // the left, 6 device pixels.
        QTest::newRow("wide rect centres") << 2.0 << QRect(0, 4, 24, 18);
    }
    void lucide_icon_paints_device_pixels()
    {
        // What paint() puts on a canvas is the pixmap of the same device size,
        // copied pixel for pixel: no scaling of a rendering made for another size.
        QFETCH(qreal, ratio);
        QFETCH(QRect, rect);
        const QIcon icon = _load_lucide_icon(18, QColor(0x86, 0xef, 0xac), "download");
        QPixmap canvas(QSize(30, 30) * ratio);
        canvas.setDevicePixelRatio(ratio);
        canvas.fill(Qt::transparent);
        QPainter painter(&canvas);
        icon.paint(&painter, rect);
        painter.end();
        const QImage direct = icon.pixmap(QSize(18, 18), ratio).toImage().convertToFormat(QImage::Format_ARGB32);
        const QPoint at((rect.x() + (rect.width() - 18) / 2) * ratio, rect.y() * ratio);
        const QImage painted = canvas.toImage().convertToFormat(QImage::Format_ARGB32).copy(QRect(at, direct.size()));
        QCOMPARE(painted, direct);
    }

    void lucide_icon_copy_and_sizes()
    {
        const QIcon icon = _load_lucide_icon(14, QColor(0xc4, 0xc4, 0xc4), "refresh");
        QCOMPARE(icon.availableSizes(), QList<QSize> {QSize(14, 14)});
        QCOMPARE(icon.actualSize(QSize(40, 20)), QSize(20, 20));
        QIcon copy = icon;
        // detach() parts the copy from the shared engine by cloning it; a clone has to draw the
        // same image. Images are compared here, since a clone may hold a pixmap of its own.
        copy.detach();
        QVERIFY(!copy.isNull());
        QCOMPARE(copy.pixmap(QSize(14, 14), 2.0).toImage(), icon.pixmap(QSize(14, 14), 2.0).toImage());
    }

    void flag_on_label_fits_and_clears()
    {
        QLabel label;
        label.resize(34, 26);
        QPixmap flag(640, 480);
        flag.fill(Qt::red);
        _apply_flag_pixmap_to_label(&label, flag);
        const QPixmap shown = label.pixmap();
        QVERIFY(!shown.isNull());
        const qreal dpr = label.devicePixelRatioF();
        // The limits are in device pixels, as QPixmap::width() counts those and not logical ones:
        // 34 becomes 68 at ratio 2.
        QVERIFY(shown.width() <= std::lround(34 * dpr) && shown.height() <= std::lround(26 * dpr));
        QCOMPARE(shown.devicePixelRatio(), dpr);
        _apply_flag_pixmap_to_label(&label, std::nullopt);
        QVERIFY(label.pixmap().isNull());
        // The flag is put back first, otherwise the label would already be empty and the null
        // pixmap would prove nothing.
        _apply_flag_pixmap_to_label(&label, flag);
        _apply_flag_pixmap_to_label(&label, QPixmap());
        QVERIFY(label.pixmap().isNull());
    }

    void focus_click_selects_all_and_next_click_places_caret()
    {
        QWidget host;
        auto* other = new QLineEdit(&host);
        auto* edit = new FocusLineEdit(&host);
        edit->move(0, 50);
        edit->resize(200, 36);
        edit->setText("1,234.50");
        host.resize(300, 120);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // The focus starts elsewhere so that the click on edit is what brings it in; the spy is
        // made afterwards and counts from there.
        other->setFocus();
        QSignalSpy focused(edit, &FocusLineEdit::focused);
        QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(20, 18));
        QCOMPARE(focused.count(), 1);
        QCOMPARE(edit->selectedText(), edit->text());
        QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(20, 18));
        QVERIFY(!edit->hasSelectedText());
        // Tabbing in selects all too, once the queued select-all runs.
        other->setFocus();
        edit->deselect();
        edit->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(edit->selectedText(), edit->text());
    }

    // The press position is the origin, and a drag starts once the pointer has moved the
    // platform's start distance from it. With a distance of 10 and a press at x = 2, a move to 11
    // is silent and a move to 12 emits once.
    void drag_handle_needs_the_start_drag_distance()
    {
        DragHandleButton handle;
        QCOMPARE(handle.objectName(), QStringLiteral("HandleButton"));
        QCOMPARE(handle.text(), QStringLiteral("≡"));
        handle.resize(22, 22);
        handle.show();
        QVERIFY(QTest::qWaitForWindowExposed(&handle));
        QSignalSpy spy(&handle, &DragHandleButton::drag_requested);
        const int d = QApplication::startDragDistance();
        QTest::mousePress(&handle, Qt::LeftButton, {}, QPoint(2, 2));
        // Built by hand because a drag needs a held button: a move event has no button of its own,
        // so button is NoButton and buttons is LeftButton. QTest::mouseMove offers no way to say
        // that.
        QMouseEvent short_move(QEvent::MouseMove, QPointF(2 + d - 1, 2), handle.mapToGlobal(QPointF(2 + d - 1, 2)),
            Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&handle, &short_move);
        QCOMPARE(spy.count(), 0);
        QMouseEvent long_move(QEvent::MouseMove, QPointF(2 + d, 2), handle.mapToGlobal(QPointF(2 + d, 2)), Qt::NoButton,
            Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&handle, &long_move);
        QCOMPARE(spy.count(), 1);
        QTest::mouseRelease(&handle, Qt::LeftButton, {}, QPoint(2 + d, 2));
        QMouseEvent hover(QEvent::MouseMove, QPointF(20, 2), handle.mapToGlobal(QPointF(20, 2)), Qt::NoButton,
            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&handle, &hover);
        QCOMPARE(spy.count(), 1);
    }

    void dialogs_take_stay_on_top_only_from_an_on_top_window()
    {
        QWidget on_top(nullptr, Qt::Window | Qt::WindowStaysOnTopHint);
        QWidget plain(nullptr, Qt::Window);
        QWidget child(&on_top);

        QDialog from_child;
        // The flag is taken from the window that holds the given widget, which is why a plain
        // child serves as the parent here.
        _inherit_stay_on_top_from_parent(&from_child, &child);
        QVERIFY(from_child.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        // Setting window flags replaces them all, so adding one must keep the dialog type.
        QVERIFY(from_child.windowFlags().testFlag(Qt::Dialog));

        QDialog from_plain;
        const Qt::WindowFlags before = from_plain.windowFlags();
        _inherit_stay_on_top_from_parent(&from_plain, &plain);
        QCOMPARE(from_plain.windowFlags(), before);

        QDialog orphan;
        _inherit_stay_on_top_from_parent(&orphan, nullptr);
        QCOMPARE(orphan.windowFlags(), before);
    }
};

// Defines main() and creates the QApplication that widgets need, which makes this file a program
// of its own. The moc include has to follow the class because Q_OBJECT stands in a .cpp file.
QTEST_MAIN(ShellHelpersTest)
#include "test_shell_helpers.moc"
