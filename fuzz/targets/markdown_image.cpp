// An image file a documentation page links, as the folder's image provider
// reads it: under a bitmap's name and under a vector image's (an image file
// or SVG text), at several widths. A picture comes only from bytes the engine
// may decode, a drawing within its bound, and an SVG's raster images are
// never decoded.
#include "fuzz/FuzzTarget.h"
#include "fuzz/ImageBounds.h"

#include "core/util/Utf8.h"
#include "tests/support/ClaimedImages.h"
#include "widgets/markdown/MarkdownParser.h"

// Named after the target: the replay program compiles all targets together.
namespace fuzz_markdown_image
{
bool holdsAnImage (const juce::Component& c)
{
    if (dynamic_cast<const juce::DrawableImage*> (&c) != nullptr)
        return true;

    for (auto* child : c.getChildren())
        if (holdsAnImage (*child))
            return true;

    return false;
}

int run (const uint8_t* data, size_t size)
{
    taiv::fuzz::initialiseJuce();
    static const auto folder = taiv::fuzz::getPrivateFolder().getChildFile ("markdown_image");
    folder.createDirectory();

    for (const char* name : { "picture.png", "drawing.svg" })
        if (! taiv::fuzz::writeInputFile (folder.getChildFile (name), data, size))
            return 0;

    taiv::MarkdownParser::FileBasedImageProvider images (nullptr, folder);
    const bool mayDecode = taiv::fuzz::mayDecode (data, size);

    for (float width : { 300.0f, 0.0f, 20000.0f })
    {
        if (images.getImage (taiv::DocLink (folder, "/picture.png"), width).isValid() && ! mayDecode)
            __builtin_trap();

        const auto drawing = images.getImage (taiv::DocLink (folder, "/drawing.svg"), width);

        if (drawing.isValid() && (drawing.getWidth() > 8192 || drawing.getHeight() > 8192))
            __builtin_trap();
    }

    juce::String text;

    if (taiv::utf8::toString (data, size, text))
        if (auto drawable = taiv::MarkdownParser::parseSvg (text); drawable != nullptr && holdsAnImage (*drawable))
            __builtin_trap();

    taiv::fuzz::deliverPostedMessages();
    return 0;
}

void writeSeeds (const taiv::fuzz::SeedSink& sink)
{
    taiv::fuzz::initialiseJuce();
    using taiv::test::ClaimedImages;
    const auto text = [] (const juce::String& t) { return juce::MemoryBlock (t.toRawUTF8(), t.getNumBytesAsUTF8()); };

    juce::Image picture (juce::Image::ARGB, 6, 4, true);
    picture.clear (picture.getBounds(), juce::Colours::red);
    juce::MemoryOutputStream png;
    juce::PNGImageFormat().writeImageToStream (picture, png);

    sink ("picture.png", png.getMemoryBlock());
    sink ("drawing.svg", text ("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 100 10\">"
                               "<rect x=\"0\" y=\"0\" width=\"100\" height=\"10\" fill=\"#ff0000\"/></svg>"));
    sink ("claims_65535_squared.gif", ClaimedImages::gif (65535, 65535));
    sink ("claims_65500_by_8196.jpg", ClaimedImages::jpeg (65500, 8196));
    sink ("svg_holding_a_claim.svg", text (ClaimedImages::svgHolding (ClaimedImages::gif (65535, 65535))));
    sink ("svg_scaling_its_image.svg", text (ClaimedImages::svgHolding (png.getMemoryBlock(), 60000, 60000)));
}

TAIV_FUZZ_TARGET ("markdown_image", run, writeSeeds)
} // namespace fuzz_markdown_image
