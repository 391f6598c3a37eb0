/*
 * Drives MarkdownParser with short texts and compares what it built: its elements, its header, its
 * error message or its HTML. Most tests go through Parsed, which sets a text on a new parser, and
 * describe, which flattens the elements to a string that one comparison can cover. Many tests are
 * tables of cases, so a new rule usually needs only a new row. Further tests put stub resolvers, a
 * replaced browser launcher or a fake opener around the parser to see which links are asked for or
 * opened, and one compares the allocations for a page with those for a page eight times as long.
 */
#include "widgets/markdown/MarkdownParser.h"

#include "core/ids/Typefaces.h"
#include "tests/support/FakeOpener.h"
#include "tests/support/LinearWork.h"
#include "widgets/markdown/MarkdownDatabaseHolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace taiv::test
{
namespace
{

using P = MarkdownParser;

/** One line per element: its kind and its text. */
juce::String describe (const MarkdownParser& p)
{
    juce::StringArray lines;

    for (auto* e : p.elements)
    {
        // The last branch labels every element the chain does not name as "P", so a new element
        // type shows up as a paragraph until it gets a branch here. Line breaks inside an element
        // become "/", because a real one separates two elements in the result. List markers are
        // removed wherever they stand in the text and only for the numbers 1 to 3, so a case with
        // a fourth item would keep its "4. ".
        if (auto* h = dynamic_cast<P::Headline*> (e))
            lines.add ("H" + juce::String (h->level) + ":" + h->getRawText());
        else if (auto* l = dynamic_cast<P::EnumerationList*> (e))
            lines.add ("OL:" + l->getRawText().trimEnd().replace ("\n", "/").replace ("1. ", "").replace ("2. ", "").replace ("3. ", ""));
        else if (auto* b = dynamic_cast<P::BulletPointList*> (e))
            lines.add ("UL:" + b->getRawText().trimEnd().replace ("\n", "/").replace ("- ", ""));
        else if (auto* c = dynamic_cast<P::Comment*> (e))
            lines.add ("C:" + c->getRawText());
        else if (auto* code = dynamic_cast<P::CodeBlock*> (e))
            lines.add ("CODE" + juce::String (code->language) + ":" + code->code.replace ("\n", "/"));
        else if (auto* i = dynamic_cast<P::ImageElement*> (e))
            lines.add ("IMG:" + i->imageName + ":" + i->imageURL.toString (DocLink::Complete));
        else if (auto* btn = dynamic_cast<P::ActionButton*> (e))
            lines.add ("BTN:" + btn->text + ":" + btn->url.getSourceText());
        else if (auto* t = dynamic_cast<P::MarkdownTable*> (e))
        {
            juce::StringArray rows;

            // The header is one row and not a list of rows; putting its address in a braced list
            // lets it take the same loop shape as the body rows. It comes first in the result, so
            // "TABLE:a/c" is header a and body row c.
            for (const auto* r : { &t->header })
            {
                juce::StringArray cells;

                for (const auto& c : r->cells)
                    cells.add (c.content.getText());

                rows.add (cells.joinIntoString ("|"));
            }

            for (const auto& r : t->rows)
            {
                juce::StringArray cells;

                for (const auto& c : r.cells)
                    cells.add (c.content.getText());

                rows.add (cells.joinIntoString ("|"));
            }

            lines.add ("TABLE:" + rows.joinIntoString ("/"));
        }
        else if (dynamic_cast<P::ContentFooter*> (e) != nullptr)
            lines.add ("FOOTER");
        else
            lines.add ("P:" + e->getRawText());
    }

    return lines.joinIntoString ("\n");
}

struct Parsed
{
    // The constructor of MarkdownParser only stores its text, while setMarkdownText also parses
    // it, so a Parsed holds finished elements as soon as it exists.
    explicit Parsed (const juce::String& text) : p ({}) { p.setMarkdownText (text); }
    MarkdownParser p;
};

TEST (MarkdownParser, StartsWithNothingParsedAndAnEmptyTextIsOk)
{
    // The text is not empty, yet there are no elements and the result is an error: nothing is
    // parsed until parse or setMarkdownText is called.
    MarkdownParser p ("some text");
    EXPECT_EQ (p.getParseResult().getErrorMessage(), "Nothing parsed yet");
    EXPECT_TRUE (p.elements.isEmpty());

    p.setMarkdownText ({});
    EXPECT_TRUE (p.getParseResult().wasOk());
    EXPECT_TRUE (p.elements.isEmpty());

    p.createFooter = true;
    p.setMarkdownText ({});
    EXPECT_EQ (describe (p), "FOOTER");
    p.parse();
    EXPECT_EQ (p.elements.size(), 1) << "parsing twice adds one footer only";

    // One image provider and the default resolver come with every parser.
    MarkdownParser fresh ({});
    EXPECT_EQ (fresh.getNumImageProviders(), 1);
    EXPECT_EQ (fresh.getImageProvider (0)->getId().toString(), "EmptyImageProvider");
    ASSERT_EQ (fresh.getNumLinkResolvers(), 1);
    EXPECT_EQ (fresh.getLinkResolver (0)->getId().toString(), "DefaultLinkResolver");
}

TEST (MarkdownParser, ReadsTheYamlHeaderAndItsTitle)
{
    // The page has no "#" line; its first headline is made from the header's keywords, and the
    // header's icon becomes that headline's image.
    Parsed a ("---\nkeywords: Intro\nicon: /images/icon_start\n---\nText");
    EXPECT_TRUE (a.p.getParseResult().wasOk());
    ASSERT_EQ (a.p.getHeader().size(), 2);
    EXPECT_EQ (a.p.getHeaderValue ("icon"), "/images/icon_start");
    EXPECT_EQ (describe (a.p), "H1:Intro\nP:Text");
    auto* title = dynamic_cast<P::Headline*> (a.p.elements[0]);
    EXPECT_TRUE (title->isFirst);
    EXPECT_EQ (title->imageURL.getType(), DocLink::IconRef);

    // Items under a key without a value of its own are collected as that key's values, so this is
    // one header entry with two values. Only the first of them becomes the title.
    Parsed list ("---\nkeywords:\n- First\n- Second\n---\n");
    ASSERT_EQ (list.p.getHeader().size(), 1);
    EXPECT_EQ (list.p.getHeader()[0].values.joinIntoString (","), "First,Second");
    EXPECT_EQ (describe (list.p), "H1:First");

    // Only the first colon parts key from value; the second one stays in "10:30".
    Parsed time ("---\ntime: 10:30\n---\n");
    EXPECT_EQ (time.p.getHeaderValue ("time"), "10:30");

    Parsed open ("---\nkeywords: A\n");
    EXPECT_TRUE (open.p.getParseResult().wasOk()) << "a header may run to the end";
    EXPECT_EQ (describe (open.p), "H1:A");

    // A page without header keeps the last one.
    open.p.setMarkdownText ("plain");
    EXPECT_EQ (open.p.getHeaderValue ("keywords"), "A");
}

TEST (MarkdownParser, ReportsErrorsAndKeepsWhatCameBefore)
{
    const struct { const char* text; const char* error; const char* kept; } cases[] = {
        { "---\n- orphan\n---\n", "Error at YAML Header parsing: no item for list", "" },
        { "---\nkeywords: A\njust text\n---\n", "Error at YAML Header parsing: no value", "" },
        { "--- \n", "Line 1 - Error at '\n': Expected: \n, Actual:  ", "" },
        { "# Head\n\n```cpp\nint x;", "end tag ``` missing", "H1:Head" },
        { "| A |\n|-x-|\n| 1 |", "Table lines illegal text: -x-", "" },
        { "| A |", "Table lines needed", "" },
        { "| A |\n", "Table lines needed", "" },
        { "| A |\n|---|\n", "No table rows defined", "" },
        { "text\n\n$5 coffee", "Line 3 - Error at ' coffee': Expected: [, Actual: 5", "P:text" },
        { "# !Important", "Line 1 - Error at 'mportant': Expected: [, Actual: I", "" },
    };

    for (const auto& c : cases)
    {
        Parsed p (c.text);
        EXPECT_EQ (p.p.getParseResult().getErrorMessage(), c.error) << c.text;
        EXPECT_EQ (describe (p.p), c.kept) << c.text;
    }

    // The empty line inside the header is the third, and the error is reported on the one after
    // it. Only the start of the message is compared, so the rest of its wording is not pinned.
    Parsed blank ("---\na: b\n\nc: d\n---\n");
    EXPECT_TRUE (blank.p.getParseResult().getErrorMessage().startsWith ("Line 4 - Error at '"));
}

TEST (MarkdownParser, ReadsBlocks)
{
    // Some rows pin rules that are easy to break. A single line break inside a paragraph leaves
    // nothing in the raw text ("Helloworld"), and six "#" are held at level 4. Digits start a list
    // item only with their dot, so "2019 was good" ends the list and "3D audio" is a paragraph. A
    // code language is matched as a prefix, which leaves "Extra" as code after "javascript", and
    // an unknown one stays in the code as its first line. A header cell beyond the last width
    // column is dropped: "|a|b|" over one "---" keeps only a.
    const struct { const char* text; const char* elements; } cases[] = {
        { "Hello\nworld\n\nNext", "P:Helloworld\nP:Next" },
        { "Price:\n$[Buy](/shop)", "P:Price:$Buy" },
        { "# One\n## Two\n### Three\n#### Four\n###### Six", "H1:One\nH2:Two\nH3:Three\nH4:Four\nH4:Six" },
        { "#\nText", "H1:Text" },
        { "- a\n- b\nc", "UL:a/b\nP:c" },
        { "1. one\n2. two\nmore\n3. three", "OL:one/twomore/three" },
        { "1. one\n2019 was good", "OL:one\nP:2019 was good" },
        { "3D audio", "P:3D audio" },
        { "> note\n> more", "C:note\nC:more" },
        { "```cpp\nint x;\n```", "CODE1:int x;" },
        { "```other\nint x;\n```", "CODE0:other/int x;" },
        { "```javascriptExtra\n```", "CODE2:Extra" },
        { "```scriptcontent\n[]\n```", "CODE8:[]" },
        { "```xml\n<a/>\n```", "CODE6:<a/>" },
        { "![Logo](/images/logo.png)", "IMG:Logo:/images/logo.png" },
        { "$[Open](/page)", "BTN:Open:/page" },
        { "| A | B |\n|---|---|\n| 1 | 2 |\n", "TABLE:A |B /1 |2 " },
        { "|a|b|\n|---|\n|c|", "TABLE:a/c" },
    };

    for (const auto& c : cases)
    {
        // Each case gets its own parser, because header values outlive a new text and would carry
        // over from one case to the next.
        Parsed p (c.text);
        EXPECT_TRUE (p.p.getParseResult().wasOk()) << c.text << ": " << p.p.getParseResult().getErrorMessage();
        EXPECT_EQ (describe (p.p), c.elements) << c.text;
    }

    // An image records its own address as its single hyperlink. Links gathered for the paragraph
    // before it must be gone by then, or the image would hold two.
    Parsed image ("See [docs](/page).\n\n![Logo](/images/logo.png)");
    ASSERT_EQ (image.p.elements.size(), 2);
    EXPECT_EQ (image.p.elements[0]->hyperLinks.size(), 1);
    ASSERT_EQ (image.p.elements[1]->hyperLinks.size(), 1) << "the image takes over no link of an earlier block";
    EXPECT_EQ (image.p.elements[1]->hyperLinks[0].url.getType(), DocLink::BitmapImage);

    // The image link is taken out of the headline's text and kept as imageURL. The space that
    // followed it stays, hence " Settings".
    Parsed icon ("## ![icon](/images/icon_gear) Settings");
    auto* h = dynamic_cast<P::Headline*> (icon.p.elements[0]);
    ASSERT_NE (h, nullptr);
    EXPECT_EQ (h->imageURL.toString(), "/images/icon_gear");
    EXPECT_EQ (h->getRawText(), " Settings");

    // Bold is a state of the parser and not of one block, so an unclosed "**" lives on past its
    // paragraph until something resets it. The plain paragraph at the end shows that it stays
    // cleared after the headline.
    Parsed bold ("a **open\n\n# Head\n\nplain");
    EXPECT_FALSE (bold.p.isBold) << "a headline clears an unclosed bold";
}

TEST (MarkdownParser, ReadsTables)
{
    auto table = [] (const Parsed& p) { return dynamic_cast<P::MarkdownTable*> (p.p.elements[0]); };

    // One int carries two kinds of column width. Dashes alone give a small number, 3 for "---"
    // with or without spaces around it. A number after the colon gives 100000 plus that number, so
    // "---:200" is 100200. The number is held between 0 and 16384, which makes 116384 the largest
    // value. With no number after the colon, as in "200:--", the bare 100000 remains.
    const struct { const char* text; std::vector<int> widths; } widthCases[] = {
        { "| A | B |\n|---|---|\n| 1 | 2 |", { 3, 3 } },
        { "| A | B |\n| --- | --- |\n| 1 | 2 |", { 3, 3 } },
        { "| A | B |\n|---:200|---|\n| 1 | 2 |", { 100200, 3 } },
        { "| A | B |\n|200:--|---|\n| 1 | 2 |", { 100000, 3 } },
        { "| --- | --- |\n| a | b |", { 2, 3 } },
        // atoi overflowed on these, and a width of billions of pixels overflowed the rasteriser.
        { "| A | B |\n|---:99999999999|---:-99999999999|\n| 1 | 2 |", { 100000 + 16384, 0 } },
        { "| A | B |\n|---:2147483647|---:99999999|\n| 1 | 2 |", { 100000 + 16384, 100000 + 16384 } },
    };

    for (const auto& c : widthCases)
    {
        Parsed p (c.text);
        auto* t = table (p);
        ASSERT_NE (t, nullptr) << c.text;
        std::vector<int> widths;

        // Each body cell carries the width of its column, so the first row is enough to read them
        // all. That row exists whenever the table does, since a table without body rows is an
        // error.
        for (const auto& cell : t->rows[0].cells)
            widths.push_back (cell.widthValue);

        EXPECT_EQ (widths, c.widths) << c.text;
    }

    // The empty header cell is left out and the next one moves up, so B is the second cell and has
    // column 1. The body row has one cell more than there are widths and must get 0 for it. The
    // text right below the table ends it and starts a paragraph.
    Parsed header ("| A | | B |\n|---|---|\n| [docs](/page) | x | y |\nText");
    auto* t = table (header);
    ASSERT_EQ (t->header.cells.size(), 2u);
    EXPECT_EQ (t->header.cells[1].content.getText(), "B ");
    EXPECT_EQ (t->header.cells[1].column, 1);
    EXPECT_TRUE (t->header.cells[0].content.getAttribute (0).font.getTypefaceStyle().contains ("Bold"));
    ASSERT_EQ (t->rows.size(), 1u);
    EXPECT_EQ (t->rows[0].cells[0].links.size(), 1);
    EXPECT_EQ (t->rows[0].cells[2].widthValue, 0) << "a third cell under two widths";
    EXPECT_EQ (describe (header.p).fromFirstOccurrenceOf ("\n", false, false), "P:Text");

    // A link in a header cell is not recorded, while the same link in a body cell above is.
    Parsed linkInHeader ("| [docs](/page) |\n|---|\n| 1 |");
    EXPECT_TRUE (table (linkInHeader)->header.cells[0].links.isEmpty());

    Parsed image ("| A | B |\n|---|---|\n| ![Icon](/images/icon_play) | Play |");
    const auto& cells = table (image)->rows[0].cells;
    ASSERT_EQ (cells.size(), 2u);
    EXPECT_EQ (cells[0].imageLink.getType(), DocLink::IconRef);
    EXPECT_EQ (cells[1].content.getText(), "Play ");
}

TEST (MarkdownParser, ReadsInlineText)
{
    auto block = [] (const Parsed& p) { return dynamic_cast<P::TextBlock*> (p.p.elements[0]); };

    // Two spaces make a line break, and a third stays as a space after it. Backticks keep a "*" as
    // text, and so does a link's label, which is not styled. Brackets without an address stay as
    // typed, but an address that is never closed is dropped and the brackets stay. A backslash
    // does not escape: the parser gets a\*b*, takes both stars as style marks and leaves a\b.
    const struct { const char* text; const char* result; } texts[] = {
        { "a  b", "a\nb" },
        { "a   b", "a\n b" },
        { "`a*b`", "a*b" },
        { "[button: Go](/x)", "Go" },
        { "[Button: Go](/x)", "Go" },
        { "[**x**](/y)", "**x**" },
        { "[word] and more", "[word] and more" },
        { "[word](/cut", "[word]" },
        { "a\\*b*", "a\\b" },
    };

    for (const auto& c : texts)
    {
        Parsed p (c.text);
        ASSERT_NE (block (p), nullptr) << c.text;
        EXPECT_EQ (block (p)->getRawText(), c.result) << c.text;
    }

    // urlRange counts characters of the shown text, not of the source: "Read " takes 0 to 4, so
    // "Docs" covers 5 up to but not including 9. The space in the address is kept.
    Parsed link ("Read [Docs](/a b) now");
    const auto& links = block (link)->hyperLinks;
    ASSERT_EQ (links.size(), 1);
    EXPECT_EQ (links[0].displayString, "Docs");
    EXPECT_EQ (links[0].urlRange, juce::Range<int> (5, 9));
    EXPECT_EQ (links[0].url.getSourceText(), "/a b");

    // The text splits into three runs: "x ", the code, and " y". The third has to return to the
    // text colour, whose alpha is 0xcc, after the code's opaque white.
    Parsed code ("x `a*b` y");
    const auto& content = block (code)->content;
    ASSERT_EQ (content.getNumAttributes(), 3);
    EXPECT_TRUE (MarkdownTextFlow::isCodeFont (content.getAttribute (1).font));
    EXPECT_EQ (content.getAttribute (1).colour, juce::Colour (0xffffffff));
    EXPECT_EQ (content.getAttribute (2).colour, juce::Colour (0xccffffff));

    // The runs are "bold", " mid " and "it", so the styled ones are 0 and 2. A bold font must not
    // count as italic.
    Parsed styles ("**bold** mid *it*");
    const auto& s = block (styles)->content;
    ASSERT_EQ (s.getNumAttributes(), 3);
    EXPECT_EQ (s.getAttribute (0).font.getTypefaceStyle(), Typefaces::getBoldFont (18.0f).getTypefaceStyle());
    EXPECT_TRUE (MarkdownParser::isItalicFont (s.getAttribute (2).font));
    EXPECT_FALSE (MarkdownParser::isItalicFont (s.getAttribute (0).font));
}

TEST (MarkdownParser, WritesHtml)
{
    // The expected strings hold a line break after each closing tag, inner ones such as </b>
    // included, so a change to wrapInTag shows up in nearly every row. A button gives no HTML at
    // all. An image width of 300px becomes a style, a fraction such as 0.5 becomes 50%, and 2000px
    // adds no style. In the last row {LINK0} is typed text that looks like the marker for the
    // first link, and it is replaced by that link's target x; {LINK01}, {LINK1} and the unclosed
    // {LINK match no link and stay.
    const struct { const char* text; const char* html; } cases[] = {
        { "Hello **world**", "<p>Hello <b>world</b>\n</p>\n" },
        { "an *italic* word", "<p>an <i>italic</i>\n word</p>\n" },
        { "`a<b`", "<p><code>a&lt;b</code>\n</p>\n" },
        { "x & \"y\" > z", "<p>x &amp; &quot;y&quot; &gt; z</p>\n" },
        { "two  lines", "<p>two<br>lines</p>\n" },
        { "## Hello World", "<h2 id=\"hello-world\"><b>Hello World</b>\n</h2>\n" },
        { "> quoted", "<p class=\"comment\">quoted</p>\n" },
        { "- a\n- b", "<ul><li>a</li>\n<li>b</li>\n</ul>\n" },
        { "```cpp\nif (a < b)\n```", "<pre><code class=\"language-clike line-numbers\">if (a &lt; b)</code></pre>\n" },
        { "```xml\n<a/>\n```", "<pre><code class=\"language-xml line-numbers\">&lt;a/&gt;</code></pre>\n" },
        { "```\nplain\n```", "<pre><code class=\"language-javascript line-numbers\">plain</code></pre>\n" },
        { "![x](/a.png:300px)", "<img style=\"max-width:300px;\" src=\"a.png\"></img>\n" },
        { "![x](/a.png:50%)", "<img style=\"max-width:1000px;\" src=\"a.png\"></img>\n" },
        { "![x](/a.png:0.5)", "<img style=\"max-width:50%;\" src=\"a.png\"></img>\n" },
        { "![x](/a.png:2000px)", "<img src=\"a.png\"></img>\n" },
        { "| A |\n|---|\n| [b](#x) |", "<table><thead><td><b>A </b>\n</td>\n</thead>\n<tr><td><a href=\"x\">b</a>\n </td>\n</tr>\n</table>\n" },
        { "$[Go](/x)", "" },
        { "[a](#x) {LINK0} {LINK01} {LINK1} {LINK", "<p><a href=\"x\">a</a>\n x {LINK01} {LINK1} {LINK</p>\n" },
    };

    for (const auto& c : cases)
    {
        Parsed p (c.text);
        juce::String html;
        EXPECT_TRUE (p.p.getHtml (html).wasOk()) << c.text;
        EXPECT_EQ (html, c.html) << c.text;
    }

    // inlineTextToHtml writes a numbered marker where each address belongs. It takes the number
    // from the caller's counter and raises it, so two links starting at 0 leave it at 2, ready for
    // the next text's links.
    int counter = 0;
    Parsed links ("[a](#x) and [b](#y)");
    const auto html = MarkdownParser::inlineTextToHtml (dynamic_cast<P::TextBlock*> (links.p.elements[0])->content, counter);
    EXPECT_TRUE (html.contains ("{LINK0}") && html.contains ("{LINK1}"));
    EXPECT_EQ (counter, 2);

    // getHtml reports an address that cannot be resolved through its result, where parsing alone
    // raised no error for such links.
    Parsed missing ("[gone](/no/such/page)");
    juce::String out;
    EXPECT_EQ (missing.p.getHtml (out).getErrorMessage(), "Can't resolve link `/no/such/page`");

    // Empty attributes must not leave a space behind the tag's name, and empty content still gets
    // a closing tag.
    EXPECT_EQ (P::Element::wrapInTag ({}, "img", "src=\"x\""), "<img src=\"x\"></img>\n");
    EXPECT_EQ (P::Element::wrapInTag ("c", "p", {}), "<p>c</p>\n");
}

TEST (MarkdownParser, NormalisesLineEnds)
{
    // With setMarkdownText, lone "\r" become line breaks if the text has no "\n". In a mixed text
    // "\r\n" becomes "\n" and a lone "\r" is removed, which joins b and c to "bc". The constructor
    // turns only "\r\n" into "\n" and leaves a lone "\r" as it is.
    Parsed crOnly ("a\rb");
    EXPECT_EQ (crOnly.p.getMarkdownText(), "a\nb");
    Parsed mixed ("a\r\nb\rc");
    EXPECT_EQ (mixed.p.getMarkdownText(), "a\nbc");
    MarkdownParser constructed ("a\r\nb\rc");
    EXPECT_EQ (constructed.getMarkdownText(), "a\nb\rc");
}

//==============================================================================
struct StubResolver : public MarkdownParser::LinkResolver
{
    // id is kept as a bare pointer, so pass a string literal or something else that outlives the
    // stub. Content left empty means that the stub has no page for any link.
    StubResolver (const char* id, int priority, juce::String content = {}) : id (id), priority (priority), content (content) {}
    int getPriority() const override { return priority; }
    juce::Identifier getId() const override { return id; }
    // Every request is recorded, also one that gets no content, so a test can tell which resolvers
    // were asked and in what order.
    juce::String getContent (const DocLink& link) override { asked.add (link.toString (DocLink::PathAndAnchor)); return content; }

    const char* id;
    int priority;
    juce::String content;
    juce::StringArray asked;
};

TEST (MarkdownParser, KeepsResolversAndProvidersByPriority)
{
    MarkdownParser p ({});
    // The default resolver that comes with each parser has to go first, or it would be counted and
    // asked among the stubs.
    p.clearResolvers();

    auto* low = new StubResolver ("low", 1, "low page");
    auto* high = new StubResolver ("high", 9);
    auto* tie = new StubResolver ("tie", 1, "tie page");
    p.setLinkResolver (low);
    p.setLinkResolver (high);
    p.setLinkResolver (tie);
    // An id that is already present wins over the newcomer, whatever its priority: the count stays
    // 3 and "dropped" is never served, though 50 would have put it first.
    p.setLinkResolver (new StubResolver ("low", 50, "dropped"));

    ASSERT_EQ (p.getNumLinkResolvers(), 3);
    EXPECT_EQ (p.getLinkResolver (0), high);
    EXPECT_EQ (p.getLinkResolver (1), low);
    EXPECT_EQ (p.getLinkResolver (2), tie) << "ties stay in the order added";
    // high is asked first but returns nothing, so the request goes on to low. tie has the same
    // priority as low but was added later, and its page is not used.
    EXPECT_EQ (p.resolveContent (DocLink ({}, "/x")), "low page");

    p.navigateToLink (DocLink ({}, "/page#part"));
    EXPECT_EQ (p.getMarkdownText(), "low page");
    // Read before clearResolvers below, after which the test touches none of the stubs it handed
    // to the parser.
    EXPECT_EQ (high->asked.joinIntoString (","), "/x,/page#part");

    p.clearResolvers();
    // With no resolver left, the message about the link becomes the page's text, anchor included,
    // so the reader sees why the page is missing.
    p.navigateToLink (DocLink ({}, "/some/page#anchor"));
    EXPECT_EQ (p.getMarkdownText(), "Can't resolve link /some/page#anchor");
}

// Each rewrite of a whole page copied the text again for each change: a
// page's Windows line ends (327 KB took ten seconds to show), a linked
// page's, and the HTML's escapes. Eight times the page takes about eight
// times the bytes.
TEST (MarkdownParser, APageIsReadAndWrittenInWorkInLineWithItsLength)
{
    // Each repeat is one paragraph with its blank line, so a page of scale n has 500 * n elements,
    // which the first case checks.
    const auto page = [] (int scale) { return juce::String::repeatedString ("A paragraph of the page\r\n\r\n", 500 * scale); };

    struct Case
    {
        const char* what;
        // Works in two steps: the call with a scale prepares the input, and the function it
        // returns does the work on it. Whatever the second one needs must be captured by value or
        // through a shared pointer, because the first call has returned by then.
        std::function<std::function<void()> (int scale)> roadFor;
    };

    const Case cases[] = {
        { "a page with Windows line ends", [&] (int scale) -> std::function<void()>
          {
              return [text = page (scale), scale]
              {
                  MarkdownParser p (text);
                  p.parse();
                  EXPECT_FALSE (p.getMarkdownText().containsChar ('\r'));
                  EXPECT_EQ (p.elements.size(), 500 * scale);
              };
          } },
        { "a linked page with Windows line ends", [&] (int scale) -> std::function<void()>
          {
              // The shared pointer keeps the prepared parser alive inside the returned function
              // and lets std::function copy that function without copying the parser.
              auto p = std::make_shared<MarkdownParser> (juce::String());
              p->clearResolvers();
              p->setLinkResolver (new StubResolver ("pages", 1, page (scale)));
              return [p] { p->navigateToLink (DocLink ({}, "/page")); };
          } },
        { "the HTML of a paragraph of many escapes", [] (int scale) -> std::function<void()>
          {
              auto p = std::make_shared<Parsed> (juce::String::repeatedString ("a & \"b\" <c> ", 250 * scale));
              return [p, scale]
              {
                  juce::String html;
                  EXPECT_TRUE (p->p.getHtml (html).wasOk());
                  // "a & \"b\" <c> " has 12 characters and 32 once escaped: "&amp;" is 5, the two
                  // "&quot;" 12, "&lt;" and "&gt;" 8, and the other 7 stay. <p>, </p> and the line
                  // break add 8, so scale 1 gives 8008. Escaping an "&" that an earlier escape
                  // wrote would make it longer.
                  EXPECT_EQ (html.length(), 32 * 250 * scale + 8) << "every character escaped once";
              };
          } } };

    // Work in line with the length gives a ratio near 8; copying the whole text for each change
    // would bring it towards 64.
    for (const auto& c : cases)
        EXPECT_LT (allocationRatioForEightTimesTheInput (c.roadFor), linearWorkBound) << c.what;
}

TEST (MarkdownParser, TheDefaultResolverOpensOnlyWebAddresses)
{
    juce::StringArray opened;
    auto& launcher = MarkdownParser::DefaultLinkResolver::getBrowserLauncher();
    // Plain auto copies the launcher, although getBrowserLauncher returns a reference to a shared
    // one. The replacement refers to the local list opened, so it must not stay installed after
    // this test. The checks in between are EXPECT and not ASSERT, so a failure does not return
    // before the restore at the end.
    const auto previous = launcher;
    launcher = [&opened] (const juce::URL& u) { opened.add (u.toString (false)); };

    MarkdownParser p ({});
    P::DefaultLinkResolver r (&p);
    EXPECT_TRUE (r.linkWasClicked (DocLink ({}, "https://example.org/x")));
    // False says that the resolver did not handle the link; a page's path must not reach the
    // launcher, which is why opened holds a single address.
    EXPECT_FALSE (r.linkWasClicked (DocLink ({}, "/page")));
    EXPECT_EQ (opened.joinIntoString (","), "https://example.org/x");

    launcher = previous;
}

// A web link and a page's discussion reach the system's browser as their
// addresses are, whatever they hold: JUCE's opener ran a command an address
// held, where the resolver escaped some of what the shell reads and the
// footer's discussion button nothing.
TEST (MarkdownParser, AWebLinkAndADiscussionReachTheBrowserAsTheyAreAndRunNothing)
{
    FakeOpener opener;

    // The first address holds what a shell would act on: a quote, $( ), backticks and a backslash,
    // with commands that would write a file. The second has spaces, "$5", both kinds of quotes,
    // "&" and an anchor, which must come through as part of the address.
    for (const auto& address : { juce::String ("https://example.org/\"$(echo ran >ran-by-the-name)`echo ran >ran-by-the-name`\\"),
                                 juce::String ("https://example.org/Drums $5 pack?q=\"a\"&b='c'#part") })
    {
        SCOPED_TRACE (address);
        // Built through the same DocLink and juce::URL conversions, so any escaping a URL needs is
        // already in it. The opener must then get exactly two arguments, the program and this
        // address in one piece.
        const auto expected = juce::URL (DocLink ({}, address).toString (DocLink::PathAndAnchor)).toString (true).toStdString();

        MarkdownParser p ({});
        P::DefaultLinkResolver r (&p);
        EXPECT_TRUE (r.linkWasClicked (DocLink ({}, address)));
        EXPECT_EQ (opener.waitForCall(), std::vector<std::string> ({ "xdg-open", expected })) << "a link clicked";
        EXPECT_FALSE (opener.aCommandRan());

        struct OnePage : public MarkdownDatabaseHolder
        {
            explicit OnePage (const juce::String& discussion)
            {
                // Ties the discussion to "/page". The parser below gets the same path as its
                // lastLink, so that the footer can find this entry.
                db.discussionLinks.add ({ DocLink ({}, "/page"), DocLink ({}, discussion) });
            }

            void registerContentProcessor (MarkdownContentProcessor*) override {}
            void registerItemGenerators() override {}
            juce::File getCachedDocFolder() const override { return {}; }
            juce::File getDatabaseRootDirectory() const override { return {}; }
        } holder (address);

        auto parser = std::make_unique<MarkdownParser> (juce::String());
        // These members are set before setMarkdownText because that call parses and adds the
        // footer. The parser keeps a plain pointer to holder, which is declared first and so
        // outlives it.
        parser->databaseHolder = &holder;
        parser->createFooter = true;
        parser->lastLink = DocLink ({}, "/page");
        parser->setMarkdownText ("Text");

        auto* footer = dynamic_cast<P::ContentFooter*> (parser->elements.getLast());
        ASSERT_NE (footer, nullptr);
        auto* c = footer->createComponent (400);
        auto* discussion = dynamic_cast<juce::Button*> (c->getChildComponent (0));
        // The footer's first child is taken to be the discussion button. It must be enabled, or
        // the click would do nothing and the wait below would have no call to find.
        ASSERT_TRUE (discussion != nullptr && discussion->isEnabled());
        // triggerClick posts the click as a message and does not run it at once, so the result has
        // to be waited for.
        discussion->triggerClick();
        EXPECT_EQ (opener.waitForCall(), std::vector<std::string> ({ "xdg-open", expected })) << "the discussion";
        EXPECT_FALSE (opener.aCommandRan());
    }
}

} // namespace
} // namespace taiv::test
