// Pictures of every settings tab in Chinese and English (the general tab in
// Japanese too, the rates tab with the Wise token panel both editable and
// supplied by the environment). Run under Xvfb with ZORV_SHOT_DIR set to
// keep the PNGs; without it the test still builds and draws each tab.

#include "core/constants.h"
#include "shell/settings/settings_dialog.h"
#include "test_env.h"
#include "widget_fit.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>

using namespace zorv;
using namespace Qt::StringLiterals;

namespace {

SettingsDialogArgs shot_args(const QString& lang)
{
    SettingsDialogArgs args;
    args.catalog = build_localized_catalog({}, lang);
    args.added_codes = {u"USD"_s, u"CNY"_s, u"EUR"_s};
    args.language_code = lang;
    args.hotkey_enabled = true;
    args.hotkey_text = u"Ctrl+Shift+F8"_s;
    args.clock_city_ids = {u"shanghai"_s, u"london"_s, u"new_york"_s, u"tokyo"_s, u"utc_plus_08"_s};
    args.dashboard_visibility = {{u"finance_group"_s, false}, {u"timeline"_s, false}};
    return args;
}

const char* const TAB_NAMES[] = {"general", "rates", "clock", "prompts", "dashboard", "ai", "account"};

}  // namespace

class TestSettingsDialogShots final : public QObject
{
    Q_OBJECT

private:
    // Opens a tab (the account one signed in) and takes its picture.
    void shoot_tab(SettingsDialog& dialog, const QString& lang, int tab, const QString& suffix = {},
        const QSize& size = QSize(560, 820))
    {
        dialog.set_active_tab(tab);
        if (tab == SettingsDialog::AccountTab)
            dialog.set_account_state({u"t"_s, u"ann@example.org"_s, u"Ann"_s, {}, u"2026-03-05 14:07:00"_s});
        shoot(dialog, lang + u"_"_s + QString::fromLatin1(TAB_NAMES[tab]) + suffix, size);
    }

    void shoot(SettingsDialog& dialog, const QString& name, const QSize& size = QSize(560, 820))
    {
        dialog.resize(size);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTest::qWait(50);
        const QPixmap picture = dialog.grab();
        QVERIFY(!picture.isNull());
        const QString dir = qEnvironmentVariable("ZORV_SHOT_DIR");
        if (!dir.isEmpty()) {
            QDir().mkpath(dir);
            QVERIFY(picture.save(QDir(dir).filePath(name + u".png"_s)));
        }
    }

private slots:
    void every_tab_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<int>("tab");
        for (const QString& lang : {u"zh"_s, u"en"_s}) {
            for (int tab = 0; tab < SettingsDialog::TabCount; ++tab)
                QTest::addRow("%s_%s", qPrintable(lang), TAB_NAMES[tab]) << lang << tab;
        }
        QTest::addRow("ja_general") << u"ja"_s << int(SettingsDialog::GeneralTab);
    }

    void every_tab()
    {
        QFETCH(QString, lang);
        QFETCH(int, tab);
        test::TempDataDir data;
        SettingsDialog dialog(shot_args(lang));
        shoot_tab(dialog, lang, tab);
    }

    void wise_panel_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<bool>("from_env");
        for (const QString& lang : {u"zh"_s, u"en"_s}) {
            QTest::addRow("%s_editable", qPrintable(lang)) << lang << false;
            QTest::addRow("%s_env", qPrintable(lang)) << lang << true;
        }
    }

    void wise_panel()
    {
        QFETCH(QString, lang);
        QFETCH(bool, from_env);
        test::TempDataDir data;
        SettingsDialogArgs args = shot_args(lang);
        args.rate_source_id = u"wise"_s;
        args.wise_token_from_env = from_env;
        SettingsDialog dialog(args);
        dialog.set_active_tab(SettingsDialog::RateTab);
        shoot(dialog, lang + (from_env ? u"_rates_wise_env"_s : u"_rates_wise_editable"_s));
    }

    // At the dialog's smallest size every tab shows all of its content in
    // every language: texts wrap or end in "…", nothing is pushed out of
    // view or behind a sideways scroll bar.
    void every_tab_fits_at_the_smallest_size_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<int>("tab");
        for (const char* lang : LANGUAGE_CODES) {
            for (int tab = 0; tab < SettingsDialog::TabCount; ++tab)
                QTest::addRow("%s_%s", lang, TAB_NAMES[tab]) << QString::fromLatin1(lang) << tab;
        }
    }

    void every_tab_fits_at_the_smallest_size()
    {
        QFETCH(QString, lang);
        QFETCH(int, tab);
        test::TempDataDir data;
        SettingsDialogArgs args = shot_args(lang);
        args.rate_source_id = u"wise"_s;
        SettingsDialog dialog(args);
        // The account tab while a sign-in waits: its longest status, with the
        // page and the code to open by hand.
        const QString sign_in = u"https://zorv.example/device?code=WDJB-MJHT"_s;
        dialog.set_account_state({},
            u"等待浏览器完成 Google 登录...\n"_s
                + translate(lang, u"account_open_by_hand"_s).arg(sign_in, u"WDJB-MJHT"_s));
        shoot_tab(dialog, lang, tab, u"_smallest"_s, dialog.minimumSize());
        auto* page = qobject_cast<QScrollArea*>(dialog.settings_tabs->currentWidget());
        QVERIFY(page);
        QVERIFY2(!page->horizontalScrollBar()->isVisible(), "the tab scrolls sideways");
        const QStringList overflows = test::overflowing_widgets(&dialog) + test::overflowing_widgets(page->viewport());
        QVERIFY2(overflows.isEmpty(), qPrintable(overflows.join(u'\n')));
    }

    void smallest_size_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::newRow("en") << u"en"_s;
        QTest::newRow("de") << u"de"_s;
    }

    void smallest_size()
    {
        QFETCH(QString, lang);
        test::TempDataDir data;
        SettingsDialog dialog(shot_args(lang));
        shoot(dialog, lang + u"_general_smallest"_s, dialog.minimumSize());
        QCOMPARE(dialog.size(), QSize(SettingsDialog::MIN_WIDTH, SettingsDialog::MIN_HEIGHT));
    }
};

QTEST_MAIN(TestSettingsDialogShots)
#include "test_settings_dialog_shots.moc"
