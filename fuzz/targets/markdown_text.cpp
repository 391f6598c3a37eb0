// Markdown texts from scripts and documentation: the bytes as the text of a
// renderer, laid out at several widths (the providers answer every image) and
// drawn into a small image.
#include "fuzz/FuzzTarget.h"

#include "core/util/Utf8.h"
#include "widgets/markdown/MarkdownParser.h"

// Named after the target: the replay program compiles all targets together.
namespace fuzz_markdown_text
{
// Answers each link with a blank image without looking at what the link points to, so layout never
// depends on files; only the link's size hint and the asked width shape the result.
struct AnyImageProvider : public taiv::MarkdownParser::ImageProvider
{
    using ImageProvider::ImageProvider;

    juce::Image getImage (const taiv::DocLink& link, float width) override
    {
        const auto hint = taiv::MarkdownParser::parseSizeHint (link.getSizeHint());
        // A negative hint is a fraction of the width, a positive one a width in pixels, and zero
        // takes the full width. A hint of -0.5 gives 8 at width 17.5, and 150 cut to 64 at width
        // 300. The lower limit keeps a zero width from making an empty image.
        const int w = juce::jlimit (1, 64, (int) (hint < 0.0f ? -hint * width : (hint > 0.0f ? hint : width)));
        return juce::Image (juce::Image::ARGB, w, 4, true);
    }

    ImageProvider* clone (taiv::MarkdownParser* p) const override { return new AnyImageProvider (p); }
    juce::Identifier getId() const override { return "AnyImageProvider"; }
};

int run (const uint8_t* data, size_t size)
{
    taiv::fuzz::initialiseJuce();
    juce::String text;

    if (! taiv::utf8::toString (data, size, text))
        return 0;

    taiv::MarkdownRenderer renderer ({});
    // Set before the text, so that anything setMarkdownText asks for already comes from this
    // provider.
    renderer.setImageProvider (new AnyImageProvider (&renderer));
    renderer.setMarkdownText (text);

    for (float width : { 300.0f, 0.0f, 17.5f })
        juce::ignoreUnused (renderer.getHeightForWidth (width));

    juce::Image image (juce::Image::ARGB, 64, 64, true);
    juce::Graphics g (image);
    renderer.draw (g, { 0.0f, 0.0f, 64.0f, 64.0f });

    // The link functions also get the raw text, whether or not it holds a link. The cut counts
    // characters, and shorter texts pass whole.
    juce::ignoreUnused (taiv::MarkdownParser::normaliseLinkPath (text.substring (0, 256)),
                        taiv::DocLink ({}, text.substring (0, 256)).toString (taiv::DocLink::Complete));
    return 0;
}

void writeSeeds (const taiv::fuzz::SeedSink& sink)
{
    auto add = [&sink] (const char* name, const juce::String& text)
    {
        // The byte count leaves out the terminating null, so a seed holds just its text.
        sink (name, juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
    };

    add ("markdown_page", "# Title\n\nSome **bold** text and `code`.\n\n## Images\n\n![icon](/images/icon.png:50%)\n![x](x:5px)\n");
    add ("markdown_headlines", "#\n##########\n# \n#no space\n");
    // Links cut off before their closing bracket, and size hints with a unit but no number.
    add ("markdown_broken_image", "![](\n![a](b\n![a](:%)\n![a](#:px)");
    add ("markdown_crlf", "line\r\n\r\nnext\r\n");
}

TAIV_FUZZ_TARGET ("markdown_text", run, writeSeeds)
} // namespace fuzz_markdown_text
