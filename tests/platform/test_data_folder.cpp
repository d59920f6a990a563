/*
 * Checks how the environment decides the folders that user_data_root() and user_config_root()
 * return. Each data row gives the values of the variables and the expected path; the test sets
 * them for its own duration, calls the function and compares.
 */
#include "platform/data_folder.h"
#include "test_env.h"

#include <QDir>
#include <QTest>

using zorv::test::ScopedEnv;

// Where the data and config roots come from, for every combination of the
// variables that matter.
class DataFolderTest final : public QObject
{
    Q_OBJECT
private slots:
    // LOCALAPPDATA comes before XDG_DATA_HOME, and the folder under home is the last resort. An
    // empty variable counts as unset, a relative XDG path is passed over, and a trailing slash is
    // dropped.
    void user_data_root_data()
    {
        QTest::addColumn<QVariant>("local_app_data");  // invalid = unset
        QTest::addColumn<QVariant>("xdg_data_home");
        QTest::addColumn<QString>("expected");  // "~" stands for the home folder
        const QVariant unset;
        QTest::newRow("local app data wins") << QVariant("/srv/local") << QVariant("/srv/xdg") << "/srv/local";
        QTest::newRow("local app data trailing slash") << QVariant("/srv/local/") << unset << "/srv/local";
        QTest::newRow("empty local app data is unset") << QVariant("") << QVariant("/srv/xdg") << "/srv/xdg";
        QTest::newRow("xdg data home") << unset << QVariant("/srv/xdg") << "/srv/xdg";
        QTest::newRow("empty xdg data home") << unset << QVariant("") << "~/.local/share";
        QTest::newRow("relative xdg data home ignored") << unset << QVariant("rel/dir") << "~/.local/share";
        QTest::newRow("nothing set") << unset << unset << "~/.local/share";
    }
    void user_data_root()
    {
        QFETCH(QVariant, local_app_data);
        QFETCH(QVariant, xdg_data_home);
        QFETCH(QString, expected);
        // Keeps unset apart from set but empty. Converting an invalid QVariant directly would give
        // an empty string and merge the two cases.
        auto value = [](const QVariant& v) -> std::optional<QByteArray> {
            if (!v.isValid())
                return std::nullopt;
            return v.toString().toUtf8();
        };
        // Both objects must stay in scope until the comparison, since they hold the variables at
        // the row's values.
        ScopedEnv local("LOCALAPPDATA", value(local_app_data));
        ScopedEnv xdg("XDG_DATA_HOME", value(xdg_data_home));
        // The home folder differs between machines, so it is filled in at run time.
        expected.replace(QLatin1Char('~'), QDir::homePath());
        QCOMPARE(zorv::platform::user_data_root(), expected);
    }

    void user_config_root_data()
    {
        QTest::addColumn<QVariant>("xdg_config_home");
        QTest::addColumn<QString>("expected");
        QTest::newRow("set") << QVariant("/srv/conf") << "/srv/conf";
        QTest::newRow("empty") << QVariant("") << "~/.config";
        QTest::newRow("relative ignored") << QVariant("conf") << "~/.config";
        // An invalid QVariant, which the test turns into nullopt, unlike the empty string two rows
        // up.
        QTest::newRow("unset") << QVariant() << "~/.config";
    }
    void user_config_root()
    {
        QFETCH(QVariant, xdg_config_home);
        QFETCH(QString, expected);
        ScopedEnv xdg("XDG_CONFIG_HOME",
            xdg_config_home.isValid() ? std::optional<QByteArray>(xdg_config_home.toString().toUtf8()) : std::nullopt);
        expected.replace(QLatin1Char('~'), QDir::homePath());
        QCOMPARE(zorv::platform::user_config_root(), expected);
    }
};

QTEST_GUILESS_MAIN(DataFolderTest)
#include "test_data_folder.moc"
