// Markdown pages from documentation folders and scripts: the bytes as a page
// (header, blocks, tables, inline links), laid out at several widths, searched,
// drawn, written as HTML and navigated through their own links. Every image
// link gets a tall image of its own, and the images the page holds stay
// within its bound together.
#include "fuzz/FuzzTarget.h"

#include "core/util/Utf8.h"
#include "widgets/markdown/MarkdownParser.h"

#include <vector>

// Named after the target: the replay program compiles all targets together.
namespace fuzz_markdown_page
{
struct EchoResolver : public taiv::MarkdownParser::LinkResolver
{
    juce::Identifier getId() const override { return "EchoResolver"; }
    juce::String getContent (const taiv::DocLink& link) override { return "# " + link.toString (taiv::DocLink::Complete); }
};

/** A new image as wide as asked and 8192 high for every link, each kept to
    tell which the page still holds. */
struct TallImages : public taiv::MarkdownParser::ImageProvider
{
    TallImages() : ImageProvider (nullptr) {}

    int getPriority() const override { return 10; }
    juce::Identifier getId() const override { return "TallImages"; }
    ImageProvider* clone (taiv::MarkdownParser*) const override { return new TallImages(); }

    juce::Image getImage (const taiv::DocLink&, float width) override
    {
        if (! (width > 0.0f))
            return {};

        made.emplace_back (juce::Image::SingleChannel, juce::jlimit (1, 8192, (int) width), 8192, false);
        return made.back();
    }

    juce::int64 pixelsHeld() const
    {
        juce::int64 n = 0;

        for (const auto& image : made)
            if (image.getReferenceCount() > 1)
                n += (juce::int64) image.getWidth() * image.getHeight();

        return n;
    }

    std::vector<juce::Image> made;
};

int run (const uint8_t* data, size_t size)
{
    taiv::fuzz::initialiseJuce();
    juce::String text;

    if (! taiv::utf8::toString (data, size, text))
        return 0;

    taiv::MarkdownRenderer renderer ({}, new EchoResolver());
    renderer.createFooter = (size & 1) != 0;
    renderer.setMarkdownText (text);

    auto* images = new TallImages();
    renderer.setImageProvider (images);

    for (float width : { 300.0f, 0.0f, 17.5f })
    {
        juce::ignoreUnused (renderer.getHeightForWidth (width));

        if (images->pixelsHeld() > taiv::MarkdownParser::maxPageImagePixels)
            __builtin_trap();
    }

    juce::Image image (juce::Image::ARGB, 64, 64, true);
    {
        juce::Graphics g (image);
        renderer.draw (g, { 0.0f, 0.0f, 64.0f, 64.0f });
    }

    juce::Array<taiv::DocLink> links;

    for (auto* e : renderer.elements)
    {
        e->searchText ("ab");
        e->collectLinks (links);
        juce::ignoreUnused (e->getRawText(), e->createComponent (200));
    }

    juce::String html;
    juce::ignoreUnused (renderer.getHtml (html));

    if (renderer.getNumElements() > 0 && ! renderer.elements[0]->hyperLinks.isEmpty())
        renderer.navigateToLink (renderer.elements[0]->hyperLinks[0].url);

    return 0;
}

void writeSeeds (const taiv::fuzz::SeedSink& sink)
{
    auto add = [&sink] (const char* name, const juce::String& text)
    {
        sink (name, juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
    };

    add ("page_header", "---\nkeywords: Intro\nicon: /images/icon_start\nindex: 2\n---\n# Title\n\nText with [a link](/page#part) and `code`.\n");
    add ("page_blocks", "- a\n- b\n1. one\n2. two\nmore\n> note\n$[Open](/page)\n```cpp\nint x;\n```\n![img](/images/a.png:50%)\n");
    add ("page_table", "| A | B |\n|---:200|---|\n| ![i](/images/icon_play) | [x](/y) |\n|a|b|\n");
    add ("page_errors", "---\n- orphan\n---\n```\nno end\n| A |\n|-x-|\n$5\n# !x\n");
    // Links to one image share it; to forty, they are more than the page holds.
    juce::String images;

    for (int i = 0; i < 40; ++i)
        images << "![a](/a.svg)\n\n![b" << i << "](/b" << i << ".png:200px)\n\n| ![c](/c" << i << ".svg) | x |\n\n";

    add ("page_images", images);
    add ("page_links", "[..](../../etc/passwd) [web](https://example.org) [anchor](#Intro Part) **bold *both***");
}

TAIV_FUZZ_TARGET ("markdown_page", run, writeSeeds)
} // namespace fuzz_markdown_page
