// A window showing the dashboard's shared pieces as the cards use them: the
// painted tool-button icons, rich and simple collapsible sections, the date
// field with its calendar open, and the instant info popup beside a row.
// For looking at them (and screenshots) while the cards are being built.
//
//   dashboard_gallery [--lang zh|en]

#include "dashboard/collapsible_section.h"
#include "dashboard/dashboard_icons.h"
#include "dashboard/instant_info_popup.h"
#include "dashboard/iso_date_picker.h"
#include "widgets/look.h"

#include <QApplication>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

using namespace zorv;

namespace {

// Builds one name and amount line, owned by the given parent. The caller still has to add it to a
// section's layout.
QWidget* plan_row(const QString& name, const QString& amount, QWidget* parent)
{
    auto* row = new QFrame(parent);
    row->setObjectName(QStringLiteral("GalleryRow"));
    row->setProperty("sort_key", name);
    // The rule selects by object name because QLabel is itself a QFrame: a plain QFrame rule would
    // also give both labels the background and rounded corners.
    row->setStyleSheet(QStringLiteral("QFrame#GalleryRow { background: #1c1c1c; border-radius: 6px; }"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(10, 4, 10, 4);
    auto* label = new QLabel(name, row);
    label->setStyleSheet(QStringLiteral("color: #b0aca6; font-size: 13px;"));
    auto* value = new QLabel(amount, row);
    value->setStyleSheet(QStringLiteral("color: #8f8f8c; font-size: 13px;"));
    // The name takes all the spare width, which pushes the amount to the right edge.
    layout->addWidget(label, 1);
    layout->addWidget(value);
    return row;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    const int lang_at = int(args.indexOf(QStringLiteral("--lang")));
    // The language is Chinese when the option is absent or is the last argument with no value
    // after it. Any other value is handed to the widgets as typed, while the gallery's own
    // headings turn English: "--lang de" gives "Icon buttons".
    const QString lang = lang_at >= 0 && lang_at + 1 < args.size() ? args[lang_at + 1] : QStringLiteral("zh");
    const bool zh = lang == u"zh";

    QWidget window;
    window.setWindowTitle(QStringLiteral("ZORV dashboard pieces"));
    // The gallery's rules are appended to the shared stylesheet and select by object name, so they
    // reach just this window and its headings.
    window.setStyleSheet(QString::fromUtf8(WINDOW_STYLESHEET)
        + QStringLiteral("QWidget#Gallery { background: #1f1f1f; } QLabel#GalleryTitle { color: #d4d4d0; "
                         "font-size: 13px; font-weight: 600; }"));
    window.setObjectName(QStringLiteral("Gallery"));
    window.setAttribute(Qt::WA_StyledBackground, true);
    window.resize(560, 720);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(10);

    // Appends a heading at the layout's current end, so it must be called just before the widgets
    // it introduces are added.
    auto title = [&](const QString& text) {
        auto* label = new QLabel(text, &window);
        label->setObjectName(QStringLiteral("GalleryTitle"));
        layout->addWidget(label);
    };

    title(zh ? QStringLiteral("图标按钮") : QStringLiteral("Icon buttons"));
    auto* icons = new QHBoxLayout;
    icons->setSpacing(8);
    struct Icon
    {
        const char* kind;
        int size;
        int icon_size;
    };
    // "plus" comes twice, at 24 and 20 pixels, to compare the same drawing at two button sizes.
    for (const Icon& icon : {Icon {"plus", 24, 14}, Icon {"plus", 20, 12}, Icon {"edit", 22, 12},
             Icon {"trash", 22, 12}, Icon {"list", 24, 14}, Icon {"close", 24, 14}, Icon {"other", 24, 14}}) {
        auto* button = new QPushButton(&window);
        button->setObjectName(QStringLiteral("InlineRefreshButton"));
        _make_icon_button(
            button, QString::fromLatin1(icon.kind), QString::fromLatin1(icon.kind), icon.size, icon.icon_size);
        icons->addWidget(button);
    }
    for (const char* kind : {"plus", "edit", "trash", "list", "other"}) {
        auto* big = new QLabel(&window);
        // Enlarged without smoothing so that the painted pixels can be inspected: a 16 pixel
        // pixmap at 48 shows each pixel as a 3 by 3 block.
        big->setPixmap(_dashboard_icon_pixmap(QString::fromLatin1(kind), QColor(DASHBOARD_ICON_COLOR), 16)
                           .scaled(48, 48, Qt::KeepAspectRatio, Qt::FastTransformation));
        big->setStyleSheet(QStringLiteral("background: #262626; border-radius: 6px;"));
        icons->addWidget(big);
    }
    icons->addStretch(1);
    layout->addLayout(icons);

    title(zh ? QStringLiteral("分组") : QStringLiteral("Sections"));
    auto* living = new CollapsibleSection(QStringLiteral("生活"), &window, QStringLiteral("生活"),
        QStringLiteral("8,642 CNY"), lang, QStringLiteral("cost:生活"));
    // Kept in a variable because the info popup is later shown beside this row. Its name contains
    // & and < to show how such characters come out on screen.
    QWidget* anchor_row = plan_row(QStringLiteral("房租 & <水电>"), QStringLiteral("CNY 3,000"), living);
    living->add_widget(anchor_row);
    living->add_widget(plan_row(QStringLiteral("Netflix"), QStringLiteral("USD 15.49"), living));
    // Opened so that the anchor row is on view when the popup appears.
    living->set_expanded(true);
    layout->addWidget(living);
    auto* domains = new CollapsibleSection(QStringLiteral("域名"), &window, QStringLiteral("域名"),
        QStringLiteral("120 USD"), lang, QStringLiteral("cost:域名"));
    domains->add_widget(plan_row(QStringLiteral("example.org"), QStringLiteral("USD 12"), domains));
    layout->addWidget(domains);
    // A title with markup characters, an empty third argument and no rows, in contrast to the two
    // sections before it.
    auto* mine = new CollapsibleSection(
        QStringLiteral("R&D <lab>"), &window, QString(), QStringLiteral("0 USD"), lang, QStringLiteral("cost:R&D"));
    layout->addWidget(mine);
    // The short constructor gives the simple kind of section, with a title but no total, language
    // or key.
    auto* cancelled
        = new CollapsibleSection(zh ? QStringLiteral("已取消 (1)") : QStringLiteral("Cancelled (1)"), &window);
    cancelled->add_widget(plan_row(QStringLiteral("Old VPS"), QStringLiteral("USD 5"), cancelled));
    cancelled->set_expanded(true);
    layout->addWidget(cancelled);
    auto* unsettled = new CollapsibleSection(zh ? QStringLiteral("未结算") : QStringLiteral("Unsettled"), &window);
    layout->addWidget(unsettled);

    title(zh ? QStringLiteral("日期") : QStringLiteral("Date"));
    auto* picker = new IsoDateLinePicker(&window, zh, lang);
    picker->set_iso(QStringLiteral("2026-03-14"));
    layout->addWidget(picker);
    layout->addStretch(1);

    window.move(40, 40);
    window.show();
    // Delayed until the event loop has had time to lay out and show the window, since the popup
    // needs the row in its final place. The references it captures are locals of main, which stay
    // alive until exec returns.
    QTimer::singleShot(400, &window, [&] {
        // This is HTML, so the & and < of the name are written as entities. The wording is fixed,
        // and matches the picker's date: from 14 March to 1 April is 17 + 1 = 18 days.
        const QString html = zh ? QStringLiteral("<b style=\"color:#f5f5f4\">房租 &amp; &lt;水电&gt;</b><br>"
                                                 "下次续费：2026-04-01 · 还有 18 天")
                                : QStringLiteral("<b style=\"color:#f5f5f4\">Rent &amp; &lt;power&gt;</b><br>"
                                                 "Next renewal: 2026-04-01 · in 18 days");
        _subrow_info_popup()->show_html(anchor_row, anchor_row->findChild<QLabel*>(), html);
    });
    // The calendar opens beside the window rather than over it.
    picker->set_calendar_runner([](QDialog& dialog) {
        // The window starts at x 40 and is 560 wide, ending near 600, so 640 leaves a small gap.
        dialog.move(640, 40);
        // Blocks in a nested event loop until the dialog closes, and reports true only when a date
        // was accepted.
        return dialog.exec() == QDialog::Accepted;
    });
    // Fires 400 ms after the popup's timer, so the popup is already up when the calendar opens.
    // The runner must be set by then, or the dialog would not be placed beside the window.
    QTimer::singleShot(800, picker, [picker] { picker->open_calendar(); });
    return QApplication::exec();
}
