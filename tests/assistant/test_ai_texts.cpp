/*
 * Checks which text a language code gets from the lookup _tr(lang, zh, en), and that the tables
 * behind it are complete. The rows of lookup_data() pass through lookup() one at a time and fix
 * the order of choice: Chinese or English directly, then the language's table keyed by the English
 * text, then the two patterns for numbered and connected names, and last the English text
 * unchanged. The final test reads AI_I18N() itself, so a translation missing from one language
 * fails even when no row asks for it.
 */
#include "assistant/ai_texts.h"

#include <QTest>

using namespace zorv;

class TestAiTexts : public QObject
{
    Q_OBJECT

private slots:
    void lookup_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("zh");
        QTest::addColumn<QString>("en");
        QTest::addColumn<QString>("shown");
        QTest::newRow("zh even for a table key") << "zh"
                                                 << "新对话"
                                                 << "New Chat"
                                                 << "新对话";
        QTest::newRow("en for a table key") << "en"
                                            << "新对话"
                                            << "New Chat"
                                            << "New Chat";
        // The English text comes back as given for en. The Chinese argument differs here, so
        // returning the wrong argument would show.
        QTest::newRow("en never applies patterns") << "en"
                                                   << "自定义 3"
                                                   << "Custom 3"
                                                   << "Custom 3";
        // The name and the ending both stay, although the same text is rewritten for ko further
        // down.
        QTest::newRow("en connected stays") << "en"
                                            << "x"
                                            << "DeepSeek connected"
                                            << "DeepSeek connected";
        QTest::newRow("es table") << "es"
                                  << ""
                                  << "New Chat"
                                  << "Nuevo chat";
        QTest::newRow("ja table") << "ja"
                                  << ""
                                  << "Start a new chat"
                                  << "新しい会話を開始";
        QTest::newRow("fr table") << "fr"
                                  << ""
                                  << "Request failed."
                                  << "Échec de la requête.";
        // The digits are carried over behind the translated word: "Custom 3" becomes
        // "Benutzerdefiniert 3". No table entry per number is needed.
        QTest::newRow("de custom pattern") << "de"
                                           << ""
                                           << "Custom 3"
                                           << "Benutzerdefiniert 3";
        // A number of more than one digit must be carried over whole, 12 and not 1.
        QTest::newRow("ko custom pattern") << "ko"
                                           << ""
                                           << "Custom 12"
                                           << "사용자 지정 12";
        QTest::newRow("de custom without digits") << "de"
                                                  << ""
                                                  << "Custom x"
                                                  << "Custom x";
        // The pattern has to cover the whole text. A match at the start alone would turn a name
        // the user typed into a half-translated one.
        QTest::newRow("de custom with a tail") << "de"
                                               << ""
                                               << "Custom 3 copy"
                                               << "Custom 3 copy";
        QTest::newRow("de custom alone") << "de"
                                         << ""
                                         << "Custom "
                                         << "Custom ";
        // Here the variable part stands in front: the name is kept and only the ending is
        // translated.
        QTest::newRow("ko connected") << "ko"
                                      << ""
                                      << "DeepSeek connected"
                                      << "DeepSeek 연결됨";
        QTest::newRow("ja connected") << "ja"
                                      << ""
                                      << "Local connected"
                                      << "Local 接続成功";
        // Only the ending changes. The "Custom 3" inside the name must not be translated as well,
        // since it is part of what the user called it.
        QTest::newRow("fr connected keeps the name") << "fr"
                                                     << ""
                                                     << "My Custom 3 connected"
                                                     << "My Custom 3 connecté";
        QTest::newRow("connected needs a name") << "es"
                                                << ""
                                                << " connected"
                                                << " connected";
        // In common regex dialects a plain $ also matches just before a final line feed, so a
        // pattern anchored that way would accept this text. It has to come back with its line
        // feed.
        QTest::newRow("a trailing line feed is not the pattern") << "de"
                                                                 << ""
                                                                 << "Custom 3\n"
                                                                 << "Custom 3\n";
        // A language without a table falls back to English, not to the Chinese argument, which is
        // filled in here to tell the two apart.
        QTest::newRow("pt has no table") << "pt"
                                         << "中文"
                                         << "New Chat"
                                         << "New Chat";
        QTest::newRow("pt has no patterns") << "pt"
                                            << ""
                                            << "Custom 3"
                                            << "Custom 3";
        QTest::newRow("empty code") << ""
                                    << "中文"
                                    << "Settings"
                                    << "Settings";
        // Keys match exactly. The fr row above finds "Request failed." with its full stop; without
        // it the lookup misses and returns the English text.
        QTest::newRow("key without its full stop") << "de"
                                                   << ""
                                                   << "Request failed"
                                                   << "Request failed";
        QTest::newRow("key in another case") << "es"
                                             << ""
                                             << "new chat"
                                             << "new chat";
        // A language that has a table still shows English for a text that is no key in it.
        QTest::newRow("text outside the table") << "ja"
                                                << ""
                                                << "Restore Preset"
                                                << "Restore Preset";
    }
    void lookup()
    {
        QFETCH(QString, lang);
        QFETCH(QString, zh);
        QFETCH(QString, en);
        QFETCH(QString, shown);
        QCOMPARE(_tr(lang, zh, en), shown);
    }

    void every_language_has_every_key()
    {
        const auto& table = AI_I18N();
        // Together with the loop below this means that zh and en have no table of their own. A new
        // language needs this number and the list below changed.
        QCOMPARE(table.keys().size(), 5);
        for (const char* lang : {"es", "de", "fr", "ja", "ko"}) {
            const auto map = table.value(QString::fromLatin1(lang));
            // A language missing from the table yields an empty map and fails here. Adding a key
            // means raising this number and translating it for all five languages.
            QCOMPARE(map.size(), 27);
            // The count alone would let a misspelt key through: 27 entries, one of them under a
            // name the lookup never asks for.
            QCOMPARE(map.keys(), table.value(QStringLiteral("es")).keys());
            for (const QString& value : map)
                QVERIFY(!value.isEmpty());
        }
    }
};

// The guiless main creates no GUI application, which is enough because the lookup works on strings
// alone.
QTEST_GUILESS_MAIN(TestAiTexts)
#include "test_ai_texts.moc"
