// Lottie animation texts from scripts and presets: the bytes as the text a
// panel's setAnimation gets, as JSON and in the compact (base-64 zstd) form,
// then sized, stepped and rendered as the live panel would.
#include "fuzz/FuzzTarget.h"

#include "core/RLottieManager.h"
#include "core/util/Utf8.h"
#include "scripting/graphics/RLottieAnimation.h"

// Named after the target: the replay program compiles all targets together.
namespace fuzz_lottie_text
{
struct Manager : public taiv::RLottieManager
{
    juce::File getLibraryFolder() const override { return {}; }
};

void load (const juce::String& text)
{
    static Manager manager;
    taiv::RLottieAnimation animation (&manager, text);
    animation.setFrameScale (2.0f);
    animation.setSize (16, 8);
    animation.setFrame (animation.getNumFrames() / 2);

    juce::Image target (juce::Image::ARGB, 16, 8, true);
    juce::Graphics g (target);
    animation.render (g);
}

int run (const uint8_t* data, size_t size)
{
    taiv::fuzz::initialiseJuce();
    juce::String text;

    if (! taiv::utf8::toString (data, size, text))
        return 0;

    load (text);

    // The same bytes as the JSON of a compact text.
    if (text.startsWith ("{"))
        load (taiv::RLottieAnimation::createCompactText (text));

    return 0;
}

void writeSeeds (const taiv::fuzz::SeedSink& sink)
{
    auto add = [&sink] (const char* name, const juce::String& text)
    {
        sink (name, juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
    };

    const juce::String square (
        R"({"v":"5.5.2","fr":30,"ip":0,"op":60,"w":100,"h":100,"nm":"s","ddd":0,"assets":[],"layers":[{"ddd":0,"ind":1,"ty":4,"nm":"r","sr":1,)"
        R"("ks":{"o":{"a":0,"k":100},"r":{"a":0,"k":0},"p":{"a":0,"k":[50,50,0]},"a":{"a":0,"k":[0,0,0]},"s":{"a":0,"k":[100,100,100]}},)"
        R"("ao":0,"shapes":[{"ty":"rc","d":1,"s":{"a":0,"k":[40,40]},"p":{"a":0,"k":[0,0]},"r":{"a":0,"k":0},"nm":"rc"},)"
        R"({"ty":"fl","c":{"a":0,"k":[1,0,0,1]},"o":{"a":0,"k":100},"r":1,"nm":"fl"}],"ip":0,"op":60,"st":0,"bm":0}]})");

    add ("lottie_square", square);
    add ("lottie_square_compact", taiv::RLottieAnimation::createCompactText (square));
    add ("lottie_empty_layers", R"({"v":"5.5.2","fr":30,"ip":0,"op":1,"w":10,"h":10,"layers":[]})");
    add ("lottie_not_json", "{ not json");
    add ("lottie_not_base64", "#@!");
    add ("lottie_base64_no_frame", "AAAA");
    add ("lottie_negative_frames", R"({"v":"5.5.2","fr":-5,"ip":10,"op":0,"w":0,"h":0,"layers":[]})");

    // An image layer whose picture is embedded: the checked decode's road.
    juce::Image red (juce::Image::ARGB, 2, 2, true);
    red.clear (red.getBounds(), juce::Colours::red);
    juce::MemoryOutputStream png;
    juce::PNGImageFormat().writeImageToStream (red, png);
    add ("lottie_embedded_image",
         R"({"v":"5.5.2","fr":30,"ip":0,"op":1,"w":2,"h":2,"assets":[{"id":"i0","w":2,"h":2,"u":"","p":"data:image/png;base64,)"
             + juce::Base64::toBase64 (png.getData(), png.getDataSize())
             + R"(","e":1}],"layers":[{"ddd":0,"ind":1,"ty":2,"nm":"i","refId":"i0","sr":1,"ks":{"o":{"a":0,"k":100},"r":{"a":0,"k":0},)"
               R"("p":{"a":0,"k":[0,0,0]},"a":{"a":0,"k":[0,0,0]},"s":{"a":0,"k":[100,100,100]}},"ao":0,"ip":0,"op":1,"st":0,"bm":0}]})");
}

TAIV_FUZZ_TARGET ("lottie_text", run, writeSeeds)
} // namespace fuzz_lottie_text
