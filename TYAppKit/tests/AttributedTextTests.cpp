// Formatted text: links and fonts on the first occurrence or the whole text, replacement keeping the attributes
// around it, paragraph styles that replace each other, attribute updates and removals over ranges, HTML import.
#include "TYAppKit/AttributedText.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace vlm;

namespace {

// Looks at a single character, so a test can tell a link over part of a text from one over all of
// it.
bool linked(const AttributedText& t, qsizetype at) { return t.attributesAt(at).isAnchor(); }

} // namespace

TEST(AttributedText, PlainWithAndWithoutALink) {
    const AttributedText plain("Velmora");
    EXPECT_EQ(plain.text(), "Velmora");
    // A range is a start and a length, here seven characters from 0.
    EXPECT_EQ(plain.fullRange(), (TextRange{0, 7}));
    EXPECT_FALSE(linked(plain, 0));
    const AttributedText link("Help", QString("https://example.com/help"));
    // Walks all four characters of "Help", as a link on the first one alone would pass a single
    // check; the streamed index names the position that failed.
    for (qsizetype i = 0; i < 4; ++i)
        EXPECT_EQ(link.attributesAt(i).anchorHref(), "https://example.com/help") << i;
}

TEST(AttributedText, LinkAndFontTouchTheFirstOccurrenceOrTheWholeText) {
    AttributedText text("one two one");
    // "three" does not occur in the text, so the call must report false and leave all eleven
    // characters without a link.
    EXPECT_FALSE(text.setLink("https://example.com", QString("three")));
    for (qsizetype i = 0; i < 11; ++i)
        EXPECT_FALSE(linked(text, i)) << "unchanged at " << i;

    QFont bold("DejaVu Sans", 20);
    bold.setBold(true);
    EXPECT_TRUE(text.setFont(bold, QString("one")));
    // "one" stands at 0 to 2 and again at 8 to 10; bold is expected on the first three characters
    // and nowhere else.
    for (qsizetype i = 0; i < 11; ++i)
        EXPECT_EQ(text.attributesAt(i).fontWeight() == QFont::Bold, i < 3) << i;

    // Without a part to look for, the link covers the whole text, spaces included.
    EXPECT_TRUE(text.setLink("https://example.com"));
    for (qsizetype i = 0; i < 11; ++i)
        EXPECT_TRUE(linked(text, i)) << i;
    EXPECT_EQ(text.attributesAt(0).fontWeight(), QFont::Bold) << "the link leaves the font";
}

TEST(AttributedText, ReplacementsKeepTheAttributesOfWhatTheyReplace) {
    AttributedText text("Hello NAME, bye NAME");
    QFont bold("DejaVu Sans", 12);
    bold.setBold(true);
    // Makes just the first NAME bold, at 6 to 9, so the two replacements below can be told apart
    // by their weight.
    text.setFont(bold, QString("NAME"));
    text.replaceOccurrences("NAME", "Ada");
    EXPECT_EQ(text.text(), "Hello Ada, bye Ada");
    EXPECT_EQ(text.attributesAt(6).fontWeight(), QFont::Bold);
    // The second name now starts at 15 instead of 16, because the first "Ada" is one character
    // shorter than "NAME". It must not pick up the bold of the first.
    EXPECT_NE(text.attributesAt(15).fontWeight(), QFont::Bold);
    // "ada" matches the text's "Ada" only when case is ignored, so this fails if the option is not
    // honoured.
    text.replaceOccurrences("ada", "Grace", Qt::CaseInsensitive);
    EXPECT_EQ(text.text(), "Hello Grace, bye Grace");
}

TEST(AttributedText, ParagraphStylesReplaceEachOther) {
    AttributedText text("first\nsecond");
    text.setLineSpacing(4);
    // Position 0 lies in the first paragraph and 8 in the second, which starts at 6 after the line
    // break, so the style has to reach both.
    for (qsizetype at : {0, 8}) {
        const auto style = text.paragraphStyleAt(at);
        EXPECT_EQ(style.lineHeight(), 4);
        EXPECT_EQ(style.bottomMargin(), 4) << "the paragraph spacing follows the line spacing";
    }
    // A second argument sets the paragraph spacing apart from the line spacing, 10 against 4.
    text.setLineSpacing(4, 10);
    EXPECT_EQ(text.paragraphStyleAt(0).bottomMargin(), 10);
    // Alignment is set over a style that already carries spacing; the checks below expect the 4
    // and the 10 to be gone, not merged with the centring.
    text.setAlignment(Qt::AlignHCenter);
    const auto style = text.paragraphStyleAt(8);
    EXPECT_EQ(style.alignment(), Qt::AlignHCenter);
    EXPECT_EQ(style.bottomMargin(), 0) << "a fresh style: the spacing is the default again";
    EXPECT_EQ(style.lineHeightType(), int(QTextBlockFormat::SingleHeight));
    // The same holds the other way round: setting the line spacing drops the centring.
    text.setLineSpacing(2);
    EXPECT_NE(text.paragraphStyleAt(0).alignment(), Qt::AlignHCenter);
}

TEST(AttributedText, UpdatesAndRemovalsOverARangeOrTheWhole) {
    AttributedText text("colour me");
    QTextCharFormat red;
    red.setForeground(QColor(Qt::red));
    text.updateAttributes(red);
    for (qsizetype i = 0; i < 9; ++i)
        EXPECT_EQ(text.attributesAt(i).foreground().color(), QColor(Qt::red)) << i;
    QTextCharFormat blue;
    blue.setForeground(QColor(Qt::blue));
    // Covers 7 and 8, the word "me". The space at 6 is the last character before the range and
    // must stay red, which catches a start that is off by one.
    text.updateAttributes(blue, TextRange{7, 2});
    EXPECT_EQ(text.attributesAt(6).foreground().color(), QColor(Qt::red));
    EXPECT_EQ(text.attributesAt(7).foreground().color(), QColor(Qt::blue));
    // Clears 0 to 5, the word "colour"; position 7 lies outside and must keep its brush.
    text.removeAttributes({QTextFormat::ForegroundBrush}, TextRange{0, 6});
    EXPECT_FALSE(text.attributesAt(0).hasProperty(QTextFormat::ForegroundBrush));
    EXPECT_TRUE(text.attributesAt(7).hasProperty(QTextFormat::ForegroundBrush));

    // An empty text has no character to carry the format, yet the update must still leave the text
    // empty and its range at zero length.
    AttributedText empty;
    empty.updateAttributes(red);
    EXPECT_EQ(empty.text(), "");
    EXPECT_EQ(empty.fullRange(), (TextRange{0, 0}));
}

TEST(AttributedText, FromHtml) {
    const auto made = AttributedText::fromHtml("<p>Read <a href=\"https://example.com/docs\">the docs</a></p>");
    // Stops the test here when nothing was parsed, since the lines below dereference the result.
    ASSERT_TRUE(made);
    // The exact comparison also shows that the paragraph tags add no line break at the end. The
    // link text starts at 5, after "Read ".
    EXPECT_EQ(made->text(), "Read the docs");
    EXPECT_FALSE(linked(*made, 0));
    EXPECT_EQ(made->attributesAt(5).anchorHref(), "https://example.com/docs");
    // 0xD800 is a high surrogate and needs a low one after it; followed by 'x' the string is not
    // valid UTF-16, and the import must give nothing. The length is passed explicitly because the
    // array has no terminator.
    const QChar unpaired[] = {QChar(0xD800), QChar('x')};
    EXPECT_FALSE(AttributedText::fromHtml(QString(unpaired, 2)));
}

// What a Qt Quick label shows: the markup of the attributes only, the text's own characters as they are.
TEST(AttributedText, StyledTextKeepsTheAttributesAndEscapesTheText) {
    // make builds the text on demand, so a case can be used again after the loop.
    struct Case {
        const char* name;
        std::function<AttributedText()> make;
        QString styled;
    };
    // The read-back below the loop picks its text as cases[1], so an entry inserted before that
    // one changes what is checked there.
    const std::vector<Case> cases{
        {"plain", [] { return AttributedText("Ada Lovelace"); }, "Ada Lovelace"},
        {"markup in the text", [] { return AttributedText("<i>Tom</i> & \"Jerry\""); },
         "&lt;i&gt;Tom&lt;/i&gt; &amp; &quot;Jerry&quot;"},
        {"bold label",
         [] {
             // The bold tag in this string is typed text. The format covers the first six
             // characters, "Name: ", so the result must hold one real pair of tags and one escaped
             // tag.
             AttributedText t("Name: <b>Zoe");
             QTextCharFormat bold;
             bold.setFontWeight(QFont::Bold);
             t.updateAttributes(bold, TextRange{0, 6});
             return t;
         },
         "<b>Name: </b>&lt;b&gt;Zoe"},
        {"link with a quote in its address",
         [] {
             AttributedText t("Updated on the website");
             // Unescaped, the quote would end the href attribute early, and the ampersand would
             // read as the start of an entity.
             t.setLink("https://example.com/a\"b?x=1&y=2", QString("the website"));
             return t;
         },
         "Updated on <a href=\"https://example.com/a&quot;b?x=1&amp;y=2\">the website</a>"},
        {"two lines", [] { return AttributedText("Not editable here!\nAsk the administrator."); },
         "Not editable here!<br>Ask the administrator."},
        {"italic and underline",
         [] {
             AttributedText t("a b");
             QTextCharFormat f;
             f.setFontItalic(true);
             f.setFontUnderline(true);
             // Formats just the "b". The expected string also fixes the nesting, with italic
             // outside underline.
             t.updateAttributes(f, TextRange{2, 1});
             return t;
         },
         "a <i><u>b</u></i>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.make().toStyledText(), c.styled);
    }
    // Read back as HTML, the styled text gives the same characters.
    const auto back = AttributedText::fromHtml(cases[1].make().toStyledText());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->text(), "<i>Tom</i> & \"Jerry\"");
}

TEST(AttributedText, LinkedStyledTextLinksThePartOrTheWhole) {
    // The part is found inside the text, so the words before it stay outside the link.
    EXPECT_EQ(linkedStyledText("See the Velmora website", "the Velmora website", "https://example.com/dz"),
              "See <a href=\"https://example.com/dz\">the Velmora website</a>");
    // Here the part is the whole text. Its ampersand is escaped in the result but given plain in
    // both arguments, so callers pass unescaped text.
    EXPECT_EQ(linkedStyledText("Filming & Editing", "Filming & Editing", "https://example.com/f"),
              "<a href=\"https://example.com/f\">Filming &amp; Editing</a>");
    // "elsewhere" does not occur, and then the whole text becomes the link; setLink on a missing
    // part reports false instead.
    EXPECT_EQ(linkedStyledText("example.com/settings", "elsewhere", "https://example.com/settings"),
              "<a href=\"https://example.com/settings\">example.com/settings</a>");
}
