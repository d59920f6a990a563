/*
 * Tests the readers that turn loose JSON into category, version and prompt records. A row gives a
 * kind, a position, a JSON entry and the members expected in the result; readers() passes the
 * entry to the matching reader, converts the record back to JSON and compares those members. An
 * entry that cannot become a record gives an empty optional, written as "dropped". The remaining
 * tests cover new ids, version numbers in labels, the cleaning of texts and the completion of a
 * prompt's version list.
 */
#include "core/prompt_library/prompt_records.h"

#include <QRegularExpression>
#include <QTest>

using namespace zorv;
using namespace Qt::StringLiterals;

namespace {

// Passed to the readers as the current time, so that records without times get a value the rows
// can spell out.
constexpr qint64 NOW = 1767225600000;  // 2026-01-01T00:00:00Z

Json parse(const char* text)
{
    auto value = parse_json(std::string_view(text));
    Q_ASSERT(value);
    return *value;
}

// Every member of `expected` must be in `actual` with the same value.
bool has_members(const Json& actual, const Json& expected, QString* mismatch)
{
    // Members of the record that a row does not name are ignored. A named member is compared
    // whole, so nested version lists have to be written out completely.
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        // Stops at the first difference, and that is the one described in mismatch.
        if (!actual.contains(it.key()) || actual.at(it.key()) != it.value()) {
            *mismatch = QString::fromStdString(it.key() + ": got "
                + (actual.contains(it.key()) ? actual.at(it.key()).dump() : "nothing") + ", want " + it.value().dump());
            return false;
        }
    }
    return true;
}

}  // namespace

class PromptRecordsTest final : public QObject
{
    Q_OBJECT
private slots:
    void readers_data()
    {
        QTest::addColumn<QString>("kind");
        // Stands in for the place of the entry in its list. It starts at 0 for categories and at 1
        // for versions, and is not used for prompts.
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("expected");  // members of the record, or "dropped"

        // Categories (position is 0-based).
        QTest::newRow("category: order 0 takes the position")
            << "category" << 3 << R"({"id":"c","name":"Work","order":0})"
            << R"({"order":3})";
        QTest::newRow("category: order kept") << "category" << 3 << R"({"id":"c","name":"W","order":9})"
                                              << R"({"order":9})";
        // A number written as text is accepted for the order.
        QTest::newRow("category: order as digits") << "category" << 1 << R"({"id":"c","name":"W","order":"7"})"
                                                   << R"({"order":7})";
        QTest::newRow("category: no name") << "category" << 0 << R"({"id":"c"})"
                                           << "dropped";
        QTest::newRow("category: blank name") << "category" << 0 << R"({"id":"c","name":" \u3000 "})"
                                              << "dropped";
        QTest::newRow("category: not an object") << "category" << 0 << R"("Work")"
                                                 << "dropped";
        QTest::newRow("category: trimmed") << "category" << 0 << R"({"id":" c1 ","name":"  Work\u00a0"})"
                                           << R"({"id":"c1","name":"Work"})";
        // "abc" is not a time, so the next key is tried. With no update time at all, updated_at
        // takes the creation time.
        QTest::newRow("category: createdAt text falls back to created_at")
            << "category" << 0 << R"({"id":"c","name":"W","createdAt":"abc","created_at":1000})"
            << R"({"created_at":1000,"updated_at":1000})";
        // The fraction is cut and not rounded: 1234.9 becomes 1234.
        QTest::newRow("category: createdAt fraction cut")
            << "category" << 0 << R"({"id":"c","name":"W","createdAt":1234.9,"updatedAt":"2000"})"
            << R"({"created_at":1234,"updated_at":2000})";
        QTest::newRow("category: missing times are now")
            << "category" << 0 << R"({"id":"c","name":"W"})"
            << R"({"created_at":1767225600000,"updated_at":1767225600000})";

        // Versions (position is 1-based).
        QTest::newRow("version: no label key") << "version" << 2 << R"({"id":"v2","text":"x"})"
                                               << R"({"label":"V2","text":"x"})";
        // A label that is present but null counts as empty. The default "V2", built from the
        // position, is used when the key is missing.
        QTest::newRow("version: null label") << "version" << 2 << R"({"id":"v2","label":null})"
                                             << R"({"label":""})";
        QTest::newRow("version: empty label") << "version" << 2 << R"({"id":"v2","label":""})"
                                              << R"({"label":""})";
        // A missing id is made from the position, so the third version becomes v3.
        QTest::newRow("version: no id") << "version" << 3 << R"({"label":"L"})"
                                        << R"({"id":"v3"})";
        // An empty text counts as missing, and content is then taken and trimmed.
        QTest::newRow("version: content fallback") << "version" << 1 << R"({"text":"","content":" c "})"
                                                   << R"({"text":"c"})";
        // Blanks are removed before the limit applies: eight entries leave six, a to f, and the
        // first five are kept.
        QTest::newRow("version: first five non-blank images")
            << "version" << 1 << R"({"image_paths":["a"," ","b","c","","d","e","f"]})"
            << R"({"image_paths":["a","b","c","d","e"]})";
        QTest::newRow("version: images key") << "version" << 1 << R"({"images":["x"]})"
                                             << R"({"image_paths":["x"]})";
        // A plain text under image_paths is not a list and is passed over, so the single image key
        // decides.
        QTest::newRow("version: image_paths a text, image set")
            << "version" << 1 << R"({"image_paths":"p.png","image":"one.png"})"
            << R"({"image_paths":["one.png"]})";
        QTest::newRow("version: image_path before image")
            << "version" << 1 << R"({"image_path":"a.png","image":"b.png"})"
            << R"({"image_paths":["a.png"]})";
        QTest::newRow("version: no image") << "version" << 1 << R"({"image":"  "})"
                                           << R"({"image_paths":[]})";
        QTest::newRow("version: not an object") << "version" << 1 << R"([1])"
                                                << "dropped";

        // Prompts.
        QTest::newRow("prompt: empty title kept") << "prompt" << 0 << R"({"id":"p","title":"","text":"hello"})"
                                                  << R"({"title":""})";
        // A title that is present stays as it is, even when empty or null; one is derived from the
        // text only when the key is missing.
        QTest::newRow("prompt: null title is empty") << "prompt" << 0 << R"({"id":"p","title":null,"text":"hello"})"
                                                     << R"({"title":""})";
        QTest::newRow("prompt: title from 40 code points")
            << "prompt" << 0 << R"({"id":"p","text":"0123456789012345678901234567890123456789abc"})"
            << R"({"title":"0123456789012345678901234567890123456789"})";
        // The text starts with 39 digits and an emoji, which makes 40 code points but 41 UTF-16
        // units. Cutting after 40 units would leave half a surrogate pair.
        QTest::newRow("prompt: title cut keeps a surrogate pair whole")
            << "prompt" << 0 << R"({"id":"p","text":"012345678901234567890123456789012345678\ud83d\ude00xyz"})"
            << R"({"title":"012345678901234567890123456789012345678\ud83d\ude00"})";
        QTest::newRow("prompt: title from textEn") << "prompt" << 0 << R"({"id":"p","textEn":"English"})"
                                                   << R"({"title":"English","text":"","text_en":"English"})";
        // An empty versions array is enough to keep a prompt without any text, and with nothing to
        // derive a title from it becomes "Untitled".
        QTest::newRow("prompt: Untitled") << "prompt" << 0 << R"({"id":"p","versions":[]})"
                                          << R"({"title":"Untitled"})";
        QTest::newRow("prompt: no text, no versions") << "prompt" << 0 << R"({"id":"p","text":"  "})"
                                                      << "dropped";
        // An object is not accepted as a version list, so this prompt has neither text nor
        // versions and is dropped.
        QTest::newRow("prompt: versions not an array") << "prompt" << 0 << R"({"id":"p","versions":{}})"
                                                       << "dropped";
        QTest::newRow("prompt: not an object") << "prompt" << 0 << R"(null)"
                                               << "dropped";
        // The version made for an empty list takes its times from the prompt and not from the
        // clock.
        QTest::newRow("prompt: empty versions give v1")
            << "prompt" << 0 << R"({"id":"p","versions":[],"created_at":5,"updated_at":6})"
            << R"({"versions":[{"id":"v1","label":"V1","text":"","image_paths":[],"created_at":5,"updated_at":6}]})";
        // For a prompt image goes before image_path, the reverse of the order used for a version.
        // The generated v1 takes the English text because the main text is empty.
        QTest::newRow("prompt: v1 from the English text and image")
            << "prompt" << 0 << R"({"id":"p","text_en":"E","image":"i.png","image_path":"j.png","createdAt":7})"
            << R"({"image_path":"i.png","versions":[{"id":"v1","label":"V1","text":"E","image_paths":["i.png"],"created_at":7,"updated_at":7}]})";
        // Positions count the raw entries: "bad" uses up number 2 although it is dropped, so the
        // third entry stays v3 and is not renumbered.
        QTest::newRow("prompt: dropped versions leave gaps")
            << "prompt" << 0 << R"({"id":"p","text":"t","versions":[{"text":"a"},"bad",{"text":"c"}]})"
            << R"({"versions":[{"id":"v1","label":"V1","text":"a","image_paths":[],"created_at":1767225600000,"updated_at":1767225600000},{"id":"v3","label":"V3","text":"c","image_paths":[],"created_at":1767225600000,"updated_at":1767225600000}]})";
        // When both spellings are present the camelCase key wins. The favourite flag goes by
        // emptiness and not by meaning, so the text "no" counts as true.
        QTest::newRow("prompt: camelCase keys")
            << "prompt" << 0
            << R"({"id":"p","categoryId":"c1","category_id":"c2","text":"t","isFavorite":"no","createdAt":10,"updatedAt":20})"
            << R"({"category_id":"c1","is_favorite":true,"created_at":10,"updated_at":20})";
        // An empty id, false and a time of 0 all count as not given, so the snake_case key is
        // consulted for each of them.
        QTest::newRow("prompt: snake_case fallbacks")
            << "prompt" << 0
            << R"({"id":"p","categoryId":"","category_id":"c2","text":"t","isFavorite":false,"is_favorite":1,"createdAt":0,"created_at":"30"})"
            << R"({"category_id":"c2","is_favorite":true,"created_at":30,"updated_at":30})";
        QTest::newRow("prompt: not a favourite") << "prompt" << 0 << R"({"id":"p","text":"t","is_favorite":0})"
                                                 << R"({"is_favorite":false})";
        QTest::newRow("prompt: numbers as text") << "prompt" << 0 << R"({"id":42,"text":12.5})"
                                                 << R"({"id":"42","text":"12.5","title":"12.5"})";
    }
    // A kind other than category or version goes to the prompt reader, which takes no position.
    void readers()
    {
        QFETCH(QString, kind);
        QFETCH(int, position);
        QFETCH(QString, entry);
        QFETCH(QString, expected);
        const Json raw = parse(entry.toUtf8().constData());
        std::optional<Json> record;
        if (kind == u"category") {
            if (auto c = _category_from_raw(raw, position, NOW)) {
                record = to_json(*c);
            }
        } else if (kind == u"version") {
            if (auto v = _version_from_raw(raw, position, NOW)) {
                record = to_json(*v);
            }
        } else if (auto p = _prompt_from_raw(raw, NOW)) {
            record = to_json(*p);
        }
        // "dropped" is a marker and not JSON, so it has to be handled before expected is parsed
        // below.
        if (expected == u"dropped") {
            QVERIFY2(!record, record ? record->dump().c_str() : "");
            return;
        }
        QVERIFY(record);
        QString mismatch;
        QVERIFY2(has_members(*record, parse(expected.toUtf8().constData()), &mismatch), qPrintable(mismatch));
    }

    void new_ids_have_their_form()
    {
        const QRegularExpression form(u"^(cat|prompt)_[0-9a-f]{12}$"_s);
        // Position and time are left to their defaults here, and the missing id is generated from
        // the prefix and twelve hex digits.
        const auto category = _category_from_raw(parse(R"({"name":"n"})"));
        QVERIFY(category);
        QVERIFY2(form.match(category->id).hasMatch(), qPrintable(category->id));
        QVERIFY(category->id.startsWith(u"cat_"));
        const auto prompt = _prompt_from_raw(parse(R"({"text":"t"})"));
        QVERIFY(prompt);
        QVERIFY2(form.match(prompt->id).hasMatch(), qPrintable(prompt->id));
        QVERIFY(prompt->id.startsWith(u"prompt_"));
        // Two calls with the same prefix must differ, since ids serve as keys in the library.
        QVERIFY(_new_id(u"img"_s) != _new_id(u"img"_s));
    }

    void version_numbers_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<qint64>("number");
        QTest::newRow("V3") << u"V3"_s << qint64(3);
        QTest::newRow("v12") << u"v12"_s << qint64(12);
        // The digits are joined across other characters, so "V1.2" reads as 12 and not as 1.
        QTest::newRow("V1.2") << u"V1.2"_s << qint64(12);
        QTest::newRow("Release 7") << u"Release 7"_s << qint64(7);
        QTest::newRow("no digits") << u"draft"_s << qint64(0);
        QTest::newRow("empty") << QString() << qint64(0);
        // Too many digits stop at a tenth of the largest qint64, 922337203685477580, instead of
        // overflowing. Adding one to the result is still within range.
        QTest::newRow("huge saturates") << u"v99999999999999999999999"_s
                                        << qint64(std::numeric_limits<qint64>::max() / 10);
    }
    void version_numbers()
    {
        QFETCH(QString, label);
        QFETCH(qint64, number);
        QCOMPARE(_version_number(label), number);
    }

    void clean_str_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("text");
        // null becomes an empty string and not the word "null", while numbers and booleans become
        // their JSON text.
        QTest::newRow("null") << "null" << QString();
        QTest::newRow("trimmed") << R"("  a b\u3000")" << u"a b"_s;
        QTest::newRow("integer") << "12" << u"12"_s;
        QTest::newRow("real") << "12.5" << u"12.5"_s;
        QTest::newRow("true") << "true" << u"true"_s;
    }
    void clean_str()
    {
        QFETCH(QString, json);
        QFETCH(QString, text);
        QCOMPARE(_clean_str(parse(json.toUtf8().constData())), text);
    }

    void version_list_completes_a_prompt()
    {
        PromptItem prompt;
        prompt.text_en = u"English"_s;
        prompt.image_path = u"/x.png"_s;
        prompt.created_at = 11;
        // On a prompt without versions this builds v1 from the prompt's own text and image and
        // returns a reference to the prompt's list.
        QList<PromptVersion>& versions = prompt.version_list(NOW);
        QCOMPARE(versions.size(), 1);
        QCOMPARE(versions[0].id, u"v1"_s);
        QCOMPARE(versions[0].label, u"V1"_s);
        QCOMPARE(versions[0].text, u"English"_s);
        QCOMPARE(versions[0].image_paths, QStringList {u"/x.png"_s});
        // The creation time comes from the prompt; NOW would be used if the prompt had none.
        QCOMPARE(versions[0].created_at, 11);
        QCOMPARE(prompt.first_image_path(), u"/x.png"_s);

        PromptItem numbered;
        // Two versions without an id surround one that has its own.
        numbered.versions = {PromptVersion {}, PromptVersion {u"v7"_s}, PromptVersion {}};
        // Called for its effect on the prompt: blank ids are filled in place by position, giving
        // v1 and v3, while v7 in the middle is kept.
        numbered.version_list(NOW);
        QCOMPARE(numbered.versions[0].id, u"v1"_s);
        QCOMPARE(numbered.versions[2].id, u"v3"_s);
        QCOMPARE(numbered.version(u"v7"_s).id, u"v7"_s);
        // An unknown id gives the first version and not an error, the same as a call without an
        // id.
        QCOMPARE(numbered.version(u"nope"_s).id, u"v1"_s);
        QCOMPARE(numbered.version().id, u"v1"_s);
        QCOMPARE(numbered.first_image_path(), QString());
    }
};

QTEST_GUILESS_MAIN(PromptRecordsTest)
#include "test_prompt_library_records.moc"
