/*
 * Checks the small functions behind the prompt page (search terms, highlighting, dates, labels,
 * file checks, icons, layout clearing) and the turning arrow button, without building a page. Most
 * tests are table driven: Qt Test calls the slot ending in _data first, then runs the slot of the
 * same name once per row, and QFETCH reads the columns by the names given to addColumn. A column's
 * name and type must therefore agree in both slots. The tables double as the description of each
 * function's edge cases.
 */
#include "prompt_test_util.h"
#include "prompts/collapse_arrow_button.h"
#include "prompts/prompt_page_helpers.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace zorv;
using namespace Qt::StringLiterals;

namespace {

// A fixed 24 by 24 size at a device pixel ratio of 1.0 makes the images of two icons comparable
// pixel by pixel, whatever the screen scale.
QImage icon_image(const QIcon& icon)
{
    return icon.pixmap(QSize(24, 24), 1.0).toImage();
}

}  // namespace

class PromptPageHelpersTest final : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { test::pin_locale(); }

    void search_terms_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("terms");
        // Foo is dropped as a repeat of foo and the first spelling stays. Both remaining terms
        // have three letters, so they keep the order of the query.
        QTest::newRow("repeats ignoring case") << u"  foo   Foo bar "_s << QStringList {u"foo"_s, u"bar"_s};
        QTest::newRow("longest first") << u"a ab abc"_s << QStringList {u"abc"_s, u"ab"_s, u"a"_s};
        // Folding turns ß into ss, so both words become strasse and count as one term. The
        // 7-letter spelling replaces the 6-letter one although it was typed second.
        QTest::newRow("full case folding keeps the longer") << u"Straße STRASSE"_s << QStringList {u"STRASSE"_s};
        QTest::newRow("spaces only") << u"   "_s << QStringList {};
        QTest::newRow("ideographic space, equal lengths in order")
            << u"会议\u3000纪要"_s << QStringList {u"会议"_s, u"纪要"_s};
        // The no-break space separates terms like a normal one; yy (2) then comes before x (1).
        QTest::newRow("no-break space") << u"x\u00A0yy"_s << QStringList {u"yy"_s, u"x"_s};
    }
    void search_terms()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, terms);
        QCOMPARE(_search_terms(query), terms);
    }

    void highlight_html_data()
    {
        // The expected HTML is compared as a whole string, so a change to the highlight style has
        // to be made here too.
        const QString open = u"<span style=\"background:#fde047;color:#201a00;border-radius:3px;\">"_s;
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("html");
        QTest::newRow("escaped without terms") << u"a<b"_s << QString() << u"a&lt;b"_s;
        // The apostrophe must become &#x27; as well, which QString::toHtmlEscaped alone would not
        // do.
        QTest::newRow("quotes and ampersand")
            << u"\"x\" & 'y'"_s << QString() << u"&quot;x&quot; &amp; &#x27;y&#x27;"_s;
        QTest::newRow("empty text") << QString() << u"cat"_s << QString();
        // Matching ignores case and word boundaries: Cat is marked in its own spelling, and so is
        // the start of catalog.
        QTest::newRow("case kept") << u"Cat catalog"_s << u"cat"_s
                                   << open + u"Cat</span> "_s + open + u"cat</span>alog"_s;
        // Both terms match at position 0. Trying abc before ab gives one span over three letters
        // instead of ab marked and c left outside.
        QTest::newRow("longest term wins, one span") << u"abc"_s << u"ab abc"_s << open + u"abc</span>"_s;
        // The dot stands for itself and not for any character, so axb stays unmarked.
        QTest::newRow("literal dot") << u"axb a.b"_s << u"a.b"_s << u"axb "_s + open + u"a.b</span>"_s;
        // The term is found as typed, yet its characters come out escaped inside the span, while
        // the span tag itself stays markup.
        QTest::newRow("markup in a match escaped") << u"x<b>y"_s << u"<b>"_s << u"x"_s + open + u"&lt;b&gt;</span>y"_s;
    }
    void highlight_html()
    {
        QFETCH(QString, text);
        QFETCH(QString, query);
        QFETCH(QString, html);
        QCOMPARE(_highlight_html(text, query), html);
    }

    void format_updated_at_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("date");
        // Noon UTC on 5 March 2026: the same day in every time zone a test runs in.
        const QVariant noon(qint64(1772712000000));
        // Zero, negative and non-numeric values give an empty string instead of a date around
        // 1970.
        QTest::newRow("zero") << QVariant(0) << u"en"_s << QString();
        QTest::newRow("negative") << QVariant(-5) << u"en"_s << QString();
        QTest::newRow("not a number") << QVariant(u"soon"_s) << u"zh"_s << QString();
        // Each expected date ends with the space before the time. The time itself is left open
        // because it depends on the time zone of the machine.
        QTest::newRow("en") << noon << u"en"_s << u"3/5/26 "_s;
        QTest::newRow("zh") << noon << u"zh"_s << u"2026/3/5 "_s;
        QTest::newRow("de") << noon << u"de"_s << u"05.03.26 "_s;
        QTest::newRow("ja") << noon << u"ja"_s << u"2026/03/05 "_s;
    }
    void format_updated_at()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, lang);
        QFETCH(QString, date);
        // The interface language decides, not the system locale.
        const QLocale before;
        // French puts the day first with slashes, which matches none of the expected prefixes, so
        // a fall back to the default locale would show up.
        QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
        const QString text = _format_updated_at(value, lang);
        // The default locale is put back before any check, because a failing QVERIFY returns at
        // once and would leave French set for the tests that follow.
        QLocale::setDefault(before);
        // Every string starts with an empty prefix, so the rows without a date need their own
        // check.
        if (date.isEmpty()) {
            QVERIFY(text.isEmpty());
            return;
        }
        QVERIFY2(text.startsWith(date), qPrintable(text));
    }

    void version_display_label_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("shown");
        // A label of spaces counts as missing, and the id is shown in upper case instead: v2
        // becomes V2.
        QTest::newRow("blank label") << u"  "_s << u"v2"_s << u"V2"_s;
        QTest::newRow("trimmed label") << u" Intro "_s << u"v2"_s << u"Intro"_s;
    }
    void version_display_label()
    {
        QFETCH(QString, label);
        QFETCH(QString, id);
        QFETCH(QString, shown);
        PromptVersion version;
        version.id = id;
        version.label = label;
        QCOMPARE(_version_display_label(version), shown);
    }

    void is_zh_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<bool>("zh");
        // An empty language counts as Chinese. The region may follow with an underscore or a
        // hyphen.
        QTest::newRow("empty") << QString() << true;
        QTest::newRow("zh_CN") << u"zh_CN"_s << true;
        QTest::newRow("zh-TW") << u"zh-TW"_s << true;
        QTest::newRow("en") << u"en"_s << false;
        QTest::newRow("ja") << u"ja"_s << false;
    }
    void is_zh()
    {
        QFETCH(QString, lang);
        QFETCH(bool, zh);
        QCOMPARE(_is_zh(lang), zh);
    }

    void is_image_file()
    {
        QTemporaryDir dir;
        // A directory named like an image must be refused, so the suffix alone does not decide.
        QVERIFY(QDir(dir.path()).mkdir(u"x.png"_s));
        QVERIFY(!_is_image_file(dir.filePath(u"x.png"_s)));
        QVERIFY(!_is_image_file(dir.filePath(u"missing.png"_s)));
        // This file exists, but its name is nothing except the extension, and it is refused.
        QVERIFY(test::write_file(dir.filePath(u".png"_s), "x"));
        QVERIFY(!_is_image_file(dir.filePath(u".png"_s)));
        QVERIFY(test::write_file(dir.filePath(u"photo.JPG"_s), "x"));
        // The file holds a single x, so the name decides and not the content. Capitals in the
        // suffix and spaces around the path are accepted.
        QVERIFY(_is_image_file(u"  "_s + dir.filePath(u"photo.JPG"_s) + u" "_s));
        QVERIFY(test::write_file(dir.filePath(u"notes.txt"_s), "x"));
        QVERIFY(!_is_image_file(dir.filePath(u"notes.txt"_s)));
    }

    void single_line_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("line");
        QTest::newRow("runs of white space") << u"  two \n\t  words  "_s << 36 << u"two words"_s;
        QTest::newRow("at the limit") << QString(36, u'x') << 36 << QString(36, u'x');
        // 30 + 2 + 18 makes 50 characters, 49 once the two spaces become one. That is over 36, so
        // 33 are kept (30 a, a space, 2 b) and three dots fill the line to 36.
        QTest::newRow("50 characters") << QString(30, u'a') + u"  "_s + QString(18, u'b') << 36
                                       << QString(30, u'a') + u" bb..."_s;
        // The first 33 of 39 characters end in a space. It is trimmed before the dots, leaving 32
        // + 3 = 35.
        QTest::newRow("cut trimmed on the right")
            << QString(32, u'a') + u" bcdefg"_s << 36 << QString(32, u'a') + u"..."_s;
        // White space at the end does not count towards the limit, so no dots appear.
        QTest::newRow("white space after the limit") << QString(36, u'x') + u" \n "_s << 36 << QString(36, u'x');
        QTest::newRow("a space and one more after the limit")
            << QString(36, u'x') + u" y"_s << 36 << QString(33, u'x') + u"..."_s;
        // Each emoji takes two UTF-16 units but counts as one character: 33 of the 40 stay, which
        // is 66 units. Cutting at 33 units would split a surrogate pair.
        QTest::newRow("characters outside the basic plane")
            << QString(u"😀"_s).repeated(40) << 36 << QString(u"😀"_s).repeated(33) + u"..."_s;
        // With a limit of 12, nine characters remain for text, exactly "word word".
        QTest::newRow("a long text") << u"word "_s.repeated(2000) << 12 << u"word word..."_s;
    }
    void single_line()
    {
        QFETCH(QString, text);
        QFETCH(int, limit);
        QFETCH(QString, line);
        QCOMPARE(_single_line(text, limit), line);
    }

    void unknown_icon_draws_plus()
    {
        const QImage plus = icon_image(_prompt_icon(u"plus"_s));
        // Two null images compare equal, so without this check the comparison below could pass
        // with nothing drawn.
        QVERIFY(!plus.isNull());
        QCOMPARE(icon_image(_prompt_icon(u"no-such-icon"_s)), plus);
        QVERIFY(icon_image(_prompt_icon(u"trash"_s)) != plus);
        // The filled star differs from the outline one.
        QVERIFY(icon_image(_prompt_icon(u"star_filled"_s)) != icon_image(_prompt_icon(u"star"_s)));
    }

    void clear_layout_spares_the_add_version_button()
    {
        QWidget host;
        auto* layout = new QHBoxLayout(&host);
        auto* add = new QPushButton(&host);
        // _clear_layout recognises the button to spare by this object name.
        add->setObjectName(QString::fromLatin1(ADD_VERSION_BUTTON_NAME));
        // A QPointer turns null when its object is destroyed, which lets the test see the deletion
        // without touching freed memory.
        QPointer<QLabel> label = new QLabel(&host);
        auto* nested = new QHBoxLayout();
        QPointer<QLabel> inner = new QLabel(&host);
        nested->addWidget(inner);
        layout->addWidget(label);
        layout->addWidget(add);
        layout->addLayout(nested);
        // A stretch is a layout item without a widget, so clearing has to cope with that case too.
        layout->addStretch(1);
        _clear_layout(layout);
        QCOMPARE(layout->count(), 0);
        // The spared button leaves the layout and its parent. Nothing owns it from here on, hence
        // the delete at the end.
        QCOMPARE(add->parent(), nullptr);
        // Widgets handed to deleteLater go only when their DeferredDelete events are delivered.
        // Sending them by hand does this without a running event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!label);
        QVERIFY(!inner);
        delete add;
    }

    void chevron_turns()
    {
        CollapseArrowButton open;
        QCOMPARE(open.get_angle(), 90.0);
        CollapseArrowButton folded(false);
        QCOMPARE(folded.get_angle(), 0.0);
        QCOMPARE(folded.size(), QSize(28, 28));
        QCOMPARE(folded.focusPolicy(), Qt::NoFocus);
        // Without animation the angle must be final when the call returns, so it is compared
        // directly; the animated turn below is polled.
        folded.set_expanded(true, false);
        QCOMPARE(folded.get_angle(), 90.0);
        open.set_expanded(false, true);
        QTRY_COMPARE(open.get_angle(), 0.0);
        // A turn starts from where the chevron is, never jumping back first.
        open.set_angle(45.0);
        open.set_expanded(true, true);
        // Read right after the start, when an animation beginning at 0 would still be below 45.
        QVERIFY(open.get_angle() >= 45.0);
        QTRY_COMPARE(open.get_angle(), 90.0);
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the moc output has to be included after
// it.
QTEST_MAIN(PromptPageHelpersTest)
#include "test_prompt_page_helpers.moc"
