// The script Buffer's base-64 text form, as a project or a script restores it.
#include "fuzz/FuzzTarget.h"

#include "core/util/Utf8.h"
#include "scripting/VariantBuffer.h"

// Named after the target: the replay program compiles all targets together.
namespace fuzz_buffer_base64
{
int run (const uint8_t* data, size_t size)
{
    taiv::fuzz::initialiseJuce();
    juce::String text;

    if (! taiv::utf8::toString (data, size, text))
        return 0;

    juce::VariantBuffer b (0);

    try
    {
        if (b.fromBase64String (text))
            juce::ignoreUnused (b.toBase64String());
    }
    catch (const juce::String&)
    {
        // "Too big" is the interpreter's error for an oversized block.
    }

    return 0;
}

void writeSeeds (const taiv::fuzz::SeedSink& sink)
{
    for (int n : { 0, 1, 7, 64 })
    {
        juce::VariantBuffer b (n);

        for (int i = 0; i < n; ++i)
            b[i] = (float) i * 0.125f - 1.0f;

        const auto text = b.toBase64String();
        sink ("buffer_" + juce::String (n), juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
    }
}

TAIV_FUZZ_TARGET ("buffer_base64", run, writeSeeds)
} // namespace fuzz_buffer_base64
