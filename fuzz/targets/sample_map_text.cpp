// Sample maps a script hands its Sampler object as text: the compressed
// base-64 form of loadSampleMapFromBase64 and the JSON arrays of
// loadSampleMapFromJSON. Any text decodes to a map tree or to nothing.
#include "fuzz/FuzzTarget.h"

#include "core/util/Utf8.h"
#include "core/valuetree/ValueTreeStream.h"

#include "scripting/api/ScriptingApiSampler.h"

namespace fuzz_sample_map_text
{
int run (const uint8_t* data, size_t size)
{
    taiv::fuzz::initialiseJuce();

    if (size > 1 << 16)
        return 0;

    // A script's texts are well-formed: its reader checks them.
    juce::String text;

    if (! taiv::utf8::toString (data, size, text))
        return 0;

    const auto fromText = taiv::ScriptingApi::Sampler::sampleMapFromText (text);

    if (fromText.isValid())
        juce::ignoreUnused (taiv::ScriptingApi::Sampler::sampleMapToText (fromText));

    // The JSON a script hands over has been parsed by the engine's reader.
    const auto json = taiv::utf8::parseJson (text);
    const auto fromJson = taiv::ScriptingApi::Sampler::sampleMapFromJSON (json);

    if (fromJson.isValid())
    {
        const auto again = taiv::ScriptingApi::Sampler::sampleMapFromText (taiv::ScriptingApi::Sampler::sampleMapToText (fromJson));

        // The stored form refuses a tree holding a text JUCE cannot convert
        // safely (say "1e9999999999"): such a map comes back as nothing, any
        // other exactly.
        juce::MemoryOutputStream stored;
        fromJson.writeToStream (stored);
        const bool storable = taiv::ValueTreeStream::isWellFormed (stored.getData(), stored.getDataSize());

        if (storable ? ! again.isEquivalentTo (fromJson) : again.isValid())
            abort();
    }

    return 0;
}

void writeSeeds (const taiv::fuzz::SeedSink& sink)
{
    const auto add = [&sink] (const juce::String& name, const juce::String& text)
    {
        sink (name, juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
    };

    add ("json_two.txt", "[{\"FileName\": \"a.wav\"}, {\"FileName\": \"b.wav\", \"Root\": 50}]");
    add ("json_mixed.txt", "[5, \"x\", {\"HiKey\": 20}, []]");

    auto* o = new juce::DynamicObject();
    o->setProperty ("FileName", "a.wav");
    const auto map = taiv::ScriptingApi::Sampler::sampleMapFromJSON (juce::Array<juce::var> { juce::var (o) });
    add ("base64_one.txt", taiv::ScriptingApi::Sampler::sampleMapToText (map));
    add ("base64_broken.txt", "12.AbCdEf");
}

TAIV_FUZZ_TARGET ("sample_map_text", run, writeSeeds)
} // namespace fuzz_sample_map_text
