/*
 * Tests hotkey parsing and the manager that registers a parsed combination with a platform
 * backend. The parser tests are table driven; the manager tests use a recording backend that can
 * refuse combinations, keeps a log of grabs and releases, and plays key presses. A text passes
 * through the parser first, then the manager asks the backend to hold it, and backend key events
 * come back as the activated signal. One last test uses the real backend factory where there is no
 * X11.
 */
#include "fake_hotkey_backend.h"
#include "shell/global_hotkey.h"

#include <QSignalSpy>
#include <QTest>

using zorv::GlobalHotkeyManager;
using zorv::HotkeyError;
using zorv::parse_hotkey;
using zorv::platform::HotkeyCombination;
using zorv::test::RecordingHotkeyBackend;

namespace {

// The fields are the modifier mask and the key code. Alt is 1, Ctrl 2, Shift 4 and Win 8, so
// Ctrl+Shift is 2 + 4 = 6; function key n has the code 111 + n, so F8 is 119.
constexpr HotkeyCombination F8 {0, 119};
constexpr HotkeyCombination CTRL_SHIFT_F8 {6, 119};

// The backend is declared before the manager because members are initialised in order and the
// manager's initialiser copies the shared pointer. Keeping it here also lets a test inspect or
// steer what the manager uses.
struct Managed
{
    std::shared_ptr<RecordingHotkeyBackend> backend = std::make_shared<RecordingHotkeyBackend>();
    GlobalHotkeyManager manager {nullptr, backend};
};

}  // namespace

class TestGlobalHotkey final : public QObject {
    Q_OBJECT
private slots:
    void parses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("normalized");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("vk");
        QTest::newRow("lower case with blanks") << QStringLiteral("ctrl + shift + f8") << QStringLiteral("Ctrl+Shift+F8") << 6 << 119;
        // The full-width plus separates parts just like the ASCII one. The mask is Ctrl 2 + Alt 1
        // = 3, and 75 is the ASCII code of K.
        QTest::newRow("full-width plus") << QStringLiteral("Ctrl＋Alt＋K") << QStringLiteral("Ctrl+Alt+K") << 3 << 75;
        QTest::newRow("blank inside a part") << QStringLiteral("Page Up") << QStringLiteral("PgUp") << 0 << 33;
        // A repeated modifier is merged, not added up: the mask stays 2 rather than becoming 4,
        // and the normalized text names Ctrl once.
        QTest::newRow("repeated modifier") << QStringLiteral("Ctrl+Ctrl+A") << QStringLiteral("Ctrl+A") << 2 << 65;
        QTest::newRow("digit") << QStringLiteral("Alt+7") << QStringLiteral("Alt+7") << 1 << 55;
        QTest::newRow("F24") << QStringLiteral("F24") << QStringLiteral("F24") << 0 << 135;
        QTest::newRow("meta is win") << QStringLiteral("Meta+Space") << QStringLiteral("Win+Space") << 8 << 32;
        QTest::newRow("editor Ins") << QStringLiteral("Ctrl+Ins") << QStringLiteral("Ctrl+Insert") << 2 << 45;
        QTest::newRow("editor Del") << QStringLiteral("Shift+Del") << QStringLiteral("Shift+Delete") << 4 << 46;
        QTest::newRow("editor PgDown") << QStringLiteral("Ctrl+PgDown") << QStringLiteral("Ctrl+PgDn") << 2 << 34;
    }
    void parses()
    {
        QFETCH(QString, text);
        QFETCH(QString, normalized);
        QFETCH(int, modifiers);
        QFETCH(int, vk);
        const zorv::ParsedHotkey parsed = parse_hotkey(text);
        QCOMPARE(parsed.normalized, normalized);
        QCOMPARE(parsed.modifiers, modifiers);
        QCOMPARE(parsed.vk, vk);
    }

    void refuses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << QStringLiteral("  ") << QStringLiteral("empty hotkey");
        // The parts between the plus signs are blank and do not count, so nothing is left and the
        // error is the same as for blank text.
        QTest::newRow("only plus signs") << QStringLiteral("+ +") << QStringLiteral("empty hotkey");
        // Every part is valid here; the limit of three parts is what refuses it.
        QTest::newRow("four parts") << QStringLiteral("Ctrl+Alt+Shift+A") << QStringLiteral("too many keys");
        QTest::newRow("two keys") << QStringLiteral("A+B") << QStringLiteral("only one non-modifier key is supported");
        QTest::newRow("modifier alone") << QStringLiteral("Alt") << QStringLiteral("unsupported key: Alt");
        // F25 and F0 lie just outside the accepted range, whose upper end, F24, is in the table
        // above.
        QTest::newRow("F25") << QStringLiteral("F25") << QStringLiteral("unsupported key: F25");
        QTest::newRow("F0") << QStringLiteral("F0") << QStringLiteral("unsupported key: F0");
        QTest::newRow("word") << QStringLiteral("Ctrl+Hello") << QStringLiteral("unsupported key: Hello");
    }
    void refuses()
    {
        QFETCH(QString, text);
        QFETCH(QString, message);
        try {
            parse_hotkey(text);
            // QFAIL records the failure and returns instead of throwing, so the handler below sees
            // only errors from the parser.
            QFAIL("expected an error");
        } catch (const HotkeyError& e) {
            QCOMPARE(QString::fromStdString(e.what()), message);
        }
    }

    void registers_the_parsed_combination()
    {
        Managed m;
        // The result pairs success with the normalized text, and 42 is a window id that must reach
        // the backend unchanged.
        const auto [ok, text] = m.manager.register_hotkey(42, QStringLiteral("ctrl + shift + f8"));
        QVERIFY(ok);
        QCOMPARE(text, QStringLiteral("Ctrl+Shift+F8"));
        QCOMPARE(m.manager.current_text(), QStringLiteral("Ctrl+Shift+F8"));
        QVERIFY(m.backend->held == CTRL_SHIFT_F8);
        QCOMPARE(m.backend->windows, QList<quintptr>({42}));
        m.manager.unregister();
        QVERIFY(!m.backend->held);
        QVERIFY(!m.manager.is_registered());
        QCOMPARE(m.manager.current_text(), QString());
    }

    void a_refused_combination_keeps_the_previous_one()
    {
        Managed m;
        QVERIFY(m.manager.register_hotkey(1, QStringLiteral("F8")).first);
        m.backend->refused = {CTRL_SHIFT_F8};
        // The returned text names the refused combination, while current_text() goes back to F8,
        // the one really held. Callers need both to report the refusal and show the hotkey in
        // force.
        const auto [ok, text] = m.manager.register_hotkey(1, QStringLiteral("Ctrl+Shift+F8"));
        QVERIFY(!ok);
        QCOMPARE(text, QStringLiteral("Ctrl+Shift+F8"));
        // F8 was given back, Ctrl+Shift+F8 tried, then F8 taken again.
        QCOMPARE(m.backend->grabs, QList<HotkeyCombination>({F8, CTRL_SHIFT_F8, F8}));
        QVERIFY(m.backend->held == F8);
        QCOMPARE(m.manager.current_text(), QStringLiteral("F8"));
        QSignalSpy activated(&m.manager, &GlobalHotkeyManager::activated);
        // A press must still activate, so the fallback has to restore a working registration and
        // not just the text.
        m.backend->press(10);
        QCOMPARE(activated.size(), 1);
    }

    void a_refusal_with_nothing_before_holds_nothing()
    {
        Managed m;
        m.backend->refuse_all = true;
        QVERIFY(!m.manager.register_hotkey(1, QStringLiteral("F8")).first);
        QVERIFY(!m.manager.is_registered());
        // With no earlier combination there is nothing to take back, so the refused grab stays the
        // only one.
        QCOMPARE(m.backend->grabs.size(), 1);
    }

    void a_text_that_does_not_parse_changes_nothing()
    {
        Managed m;
        QVERIFY(m.manager.register_hotkey(1, QStringLiteral("F8")).first);
        // Parsing comes before any backend call, so the exception leaves F8 held: still one grab
        // and no release.
        QVERIFY_THROWS_EXCEPTION(HotkeyError, m.manager.register_hotkey(1, QStringLiteral("Ctrl+Alt")));
        QCOMPARE(m.backend->grabs.size(), 1);
        QCOMPARE(m.backend->releases, 0);
        QCOMPARE(m.manager.current_text(), QStringLiteral("F8"));
    }

    void released_when_the_manager_goes()
    {
        auto backend = std::make_shared<RecordingHotkeyBackend>();
        {
            // The inner scope destroys the manager while the test keeps its own pointer to the
            // backend, so the release can be observed afterwards.
            GlobalHotkeyManager manager(nullptr, backend);
            QVERIFY(manager.register_hotkey(1, QStringLiteral("F8")).first);
        }
        QVERIFY(!backend->held);
        QCOMPARE(backend->releases, 1);
    }

    // Each step: 'p' press, 'r' release, with the event's time.
    void one_toggle_per_press_data()
    {
        QTest::addColumn<QString>("events");
        QTest::addColumn<int>("activations");
        QTest::newRow("one press") << QStringLiteral("p1 r2") << 1;
        // p1 activates, p2 and p3 are ignored as the key is still down, r4 ends the hold and p5
        // activates again: 2.
        QTest::newRow("held: repeats come as presses") << QStringLiteral("p1 p2 p3 r4 p5") << 2;
        // A release followed by a press with the same time is a repeat, so r5 p5 and r9 p9 keep
        // the hold going. r12 is a real release because the next press comes at 20, which makes
        // the second activation.
        QTest::newRow("held: repeats come as release and press at one time")
            << QStringLiteral("p1 r5 p5 r9 p9 r12 p20") << 2;
        // Time 0 means that no time is known, so equal zeros must not be taken for a repeat: both
        // presses count.
        QTest::newRow("presses without times") << QStringLiteral("p0 r0 p0 r0") << 2;
        QTest::newRow("a release alone") << QStringLiteral("r1 r2") << 0;
    }
    void one_toggle_per_press()
    {
        QFETCH(QString, events);
        QFETCH(int, activations);
        Managed m;
        QVERIFY(m.manager.register_hotkey(1, QStringLiteral("F8")).first);
        QSignalSpy activated(&m.manager, &GlobalHotkeyManager::activated);
        for (const QString& event : events.split(QLatin1Char(' '))) {
            const quint32 time = event.mid(1).toUInt();
            if (event.startsWith(QLatin1Char('p')))
                m.backend->press(time);
            else
                m.backend->lift(time);
        }
        QCOMPARE(activated.size(), activations);
    }

    void nothing_registered_nothing_activated()
    {
        Managed m;
        QVERIFY(m.manager.register_hotkey(1, QStringLiteral("F8")).first);
        m.manager.unregister();
        QSignalSpy activated(&m.manager, &GlobalHotkeyManager::activated);
        // Emitted straight from the backend, so that a press reaches the manager even though
        // nothing is held, like an event arriving late.
        emit m.backend->pressed(5);
        QCOMPARE(activated.size(), 0);
    }

    void desktop_without_x11_refuses()
    {
        // Tests run on the offscreen platform (or with no GUI at all).
        const auto backend = zorv::platform::make_global_hotkey_backend();
        QVERIFY(!backend->grab(0, F8));
        // Releasing after a failed grab must be harmless.
        backend->release();
    }
};

// Only signals and a core application are needed, so no GUI is started.
QTEST_GUILESS_MAIN(TestGlobalHotkey)
#include "test_global_hotkey.moc"
