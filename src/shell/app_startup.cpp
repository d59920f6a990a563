#include "shell/app_startup.h"

#include "core/constants.h"
#include "core/data_folder.h"
#include "finance/finance_db.h"
#include "finance/service/finance_service.h"
#include "finance/service/legacy_migration.h"
#include "platform/desktop_identity.h"
#include "platform/free_memory.h"
#include "platform/quit_signals.h"
#include "shell/launch_language.h"
#include "shell/main_window.h"
#include "shell/single_instance.h"
#include "widgets/app_dialog.h"

#include <QApplication>
#include <QDir>
#include <QFutureWatcher>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <cstdio>
#include <memory>

namespace zorv {

LedgerHandles::LedgerHandles() = default;
LedgerHandles::~LedgerHandles()
{
    // The service works on the database: it goes first.
    service.reset();
    db.reset();
}
LedgerHandles::LedgerHandles(LedgerHandles&&) noexcept = default;
LedgerHandles& LedgerHandles::operator=(LedgerHandles&&) noexcept = default;

LedgerHandles open_ledger(const QString& data_dir)
{
    // One connection serves the legacy migration and then the service.
    LedgerHandles ledger;
    const QDir folder(data_dir);
    try {
        ledger.db = std::make_unique<finance::FinanceDB>(folder.filePath(QString::fromLatin1(LEDGER_FILENAME)));
    } catch (const std::exception& error) {
        ledger.open_error = QString::fromUtf8(error.what());
        return ledger;
    }
    try {
        ledger.migrated
            = finance::migrate_from_dashboard_json(*ledger.db, folder.filePath(QStringLiteral("dashboard.json")));
    } catch (const std::exception& error) {
        ledger.migration_error = QString::fromUtf8(error.what());
    }
    try {
        ledger.service = std::make_unique<finance::FinanceService>(
            *ledger.db, folder.filePath(QString::fromLatin1(LEDGER_BACKUP_DIRNAME)));
    } catch (const std::exception& error) {
        ledger.open_error = QString::fromUtf8(error.what());
        ledger.service.reset();
        ledger.db.reset();
    }
    return ledger;
}

namespace {

struct ProblemTexts
{
    const char* title;
    const char* migration;  // %1: the reason
    const char* ledger;  // %1: the reason
};

ProblemTexts problem_texts(const QString& lang)
{
    if (lang == u"zh")
        return {"启动时出现问题", "dashboard.json 中的旧订阅列表未能迁入账本：%1\n没有做任何更改，下次启动时会再试。",
            "财务账本（finance.db）无法打开：%1\n程序将在没有账本的情况下运行，文件保持原样。"};
    if (lang == u"es")
        return {"Problema al iniciar",
            "La lista antigua de suscripciones de dashboard.json no se pudo pasar al libro contable: %1\nNo se "
            "cambió nada; el próximo inicio lo intentará de nuevo.",
            "No se pudo abrir el libro contable (finance.db): %1\nEl programa funciona sin él; el archivo se dejó "
            "tal como estaba."};
    if (lang == u"de")
        return {"Problem beim Start",
            "Die alte Abo-Liste aus dashboard.json konnte nicht ins Kassenbuch übernommen werden: %1\nNichts wurde "
            "geändert; der nächste Start versucht es erneut.",
            "Das Kassenbuch (finance.db) konnte nicht geöffnet werden: %1\nDas Programm läuft ohne es weiter; die "
            "Datei bleibt unverändert."};
    if (lang == u"fr")
        return {"Problème au démarrage",
            "L'ancienne liste d'abonnements de dashboard.json n'a pas pu être reprise dans le registre : %1\nRien "
            "n'a été modifié ; le prochain démarrage réessaiera.",
            "Le registre financier (finance.db) n'a pas pu être ouvert : %1\nLe programme fonctionne sans lui ; le "
            "fichier est laissé tel quel."};
    if (lang == u"ja")
        return {"起動時の問題",
            "dashboard.json "
            "の古いサブスクリプション一覧を台帳に移せませんでした：%"
            "1\n何も変更していません。次回の起動時に再試行します。",
            "財務台帳（finance.db）を開けませんでした：%1\n台帳なしで起動します。ファイルはそのまま残してあります。"};
    if (lang == u"ko")
        return {"시작 중 문제",
            "dashboard.json의 이전 구독 목록을 장부로 옮기지 못했습니다: %1\n아무것도 바뀌지 않았으며 다음 시작 때 "
            "다시 시도합니다.",
            "재무 장부(finance.db)를 열 수 없습니다: %1\n장부 없이 실행되며 파일은 그대로 두었습니다."};
    return {"Start-up problem",
        "The old subscription list in dashboard.json could not be moved into the ledger: %1\nNothing was changed; the "
        "next start tries again.",
        "The finance ledger (finance.db) could not be opened: %1\nThe program runs without it; the file was left as "
        "it is."};
}

}  // namespace

QString startup_problem_title(const QString& lang)
{
    return QString::fromUtf8(problem_texts(lang).title);
}

QString startup_problem_message(const LedgerHandles& ledger, const QString& lang)
{
    const ProblemTexts texts = problem_texts(lang);
    QStringList parts;
    // A ledger that cannot be opened also fails the migration; one report is enough then.
    if (!ledger.migration_error.isEmpty() && ledger.open_error.isEmpty())
        parts << QString::fromUtf8(texts.migration).arg(ledger.migration_error);
    if (!ledger.open_error.isEmpty())
        parts << QString::fromUtf8(texts.ledger).arg(ledger.open_error);
    return parts.join(QStringLiteral("\n\n"));
}

int run_app(const QStringList& args, const StartupHooks& hooks)
{
    // What large work (a cloud sync) frees goes back to the system.
    platform::limit_kept_free_memory();
    // The application object: an existing one is used as it is; Qt's own
    // command-line options are not read.
    std::unique_ptr<QApplication> owned_app;
    if (!QApplication::instance()) {
        static int argc = 1;
        static char program_name[] = "zorv";
        static char* argv[] = {program_name, nullptr};
        owned_app = std::make_unique<QApplication>(argc, argv);
    }
    auto* app = qobject_cast<QApplication*>(QApplication::instance());
    QApplication::setApplicationName(QString::fromLatin1(APP_NAME));
    QApplication::setQuitOnLastWindowClosed(false);
    platform::set_desktop_identity();

    // One instance per user.
    auto* instance = new SingleInstanceManager(app);
    switch (instance->acquire()) {
    case SingleInstanceManager::AcquireResult::HandedOver:
        return 0;
    case SingleInstanceManager::AcquireResult::Failed: {
        // Started from a menu nobody reads standard error: the dialog says it too.
        const QString problem
            = QStringLiteral("cannot reach a running instance or start a new one: %1").arg(instance->error_text());
        std::fprintf(stderr, "zorv: %s\n", qPrintable(problem));
        app_message(nullptr, QStringLiteral("ZORV"), QStringLiteral("ZORV cannot start: %1").arg(problem),
            QStringLiteral("OK"));
        return 1;
    }
    case SingleInstanceManager::AcquireResult::Primary:
        break;
    }

    const LaunchLanguage launch = parse_launch_language(args);
    if (!launch.ok()) {
        std::fputs(qPrintable(launch_language_usage(QStringLiteral("zorv"), launch.error)), stderr);
        instance->close();
        return LAUNCH_USAGE_EXIT_STATUS;
    }

    QString data_dir;
    try {
        data_dir = app_data_dir();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "zorv: %s\n", error.what());
        app_message(nullptr, QStringLiteral("ZORV"), QString::fromUtf8(error.what()), QStringLiteral("OK"));
        instance->close();
        return 1;
    }

    // The ledger opens (and migrates) on a worker thread while the window is
    // built; the window gets it, or the report of why it could not be
    // opened, as soon as it is ready.
    LedgerHandles ledger;
    bool ledger_taken = false;
    QFutureWatcher<LedgerHandles> ledger_watcher;
    ledger_watcher.setFuture(QtConcurrent::run([data_dir] { return open_ledger(data_dir); }));

    MainWindow window(launch.code, nullptr);
    // A logout, `kill` or Ctrl+C quits as the tray's Quit does, so every
    // file the window still holds is written and the snapshot under way is
    // waited for. So does an event loop that ends some other way.
    auto quit_signals = std::make_unique<platform::QuitSignalWatcher>();
    const auto quit_once = [&window] {
        if (!window.is_quitting())
            window.quit_app();
    };
    QObject::connect(quit_signals.get(), &platform::QuitSignalWatcher::quit_requested, &window, quit_once);
    QObject::connect(app, &QCoreApplication::aboutToQuit, &window, quit_once);
#if QT_CONFIG(sessionmanager)
    // Once the session is over the session manager may end the program
    // without a word: its request to save comes first.
    QObject::connect(app, &QGuiApplication::commitDataRequest, &window, [&window] { window.save_everything_now(); });
#endif
    QApplication::setWindowIcon(window.windowIcon());
    instance->set_activate_callback([&window] { window.show_from_tray(); });
    QObject::connect(app, &QCoreApplication::aboutToQuit, instance, &SingleInstanceManager::close);
    QObject::connect(&ledger_watcher, &QFutureWatcherBase::finished, &window, [&] {
        ledger = ledger_watcher.future().takeResult();
        ledger_taken = true;
        window.set_finance_service(ledger.service.get());
        const QString problem = startup_problem_message(ledger, window.language_code);
        if (!problem.isEmpty()) {
            std::fprintf(stderr, "zorv: %s\n", qPrintable(problem));
            app_message(&window, startup_problem_title(window.language_code), problem, window._dialog_ok_text());
        }
    });
    window.start();
    if (hooks.window_started)
        hooks.window_started(window);

    // A quit asked for before the event loop ran (in a dialog of the start) has already happened.
    const int status = window.is_quitting() ? 0 : QApplication::exec();
    // From here a second signal ends the program at once.
    quit_signals.reset();
    instance->close();
    // A quit before the ledger was handed over still waits for it, so the
    // worker never outlives the window. (Taking the result resets the future:
    // it is not waited on again then.)
    if (!ledger_taken)
        ledger_watcher.waitForFinished();
    return status;
}

}  // namespace zorv
