// The "EmbeddedData" text of a routing matrix node from outside (a network
// file or preset): decoded, restored into a matrix, and a stereo and a mono
// block routed through what came out. The raw bytes are also read as the
// compressed tree stream itself.
#include "fuzz/FuzzTarget.h"

#include "core/util/Inflate.h"
#include "core/util/Utf8.h"
#include "core/valuetree/ValueTreeStream.h"
#include "dsp_network/routing/RoutingNodes.h"

// Named after the target: the replay program compiles all targets together.
namespace fuzz_matrix_embedded_data
{
void routeBlocks (scriptnode::routing::dynamic_matrix& m)
{
    for (int channels : { 2, 1 })
    {
        m.prepare ({ 44100.0, 16, channels, nullptr });

        juce::AudioBuffer<float> buffer (channels, 16);

        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < 16; ++i)
                buffer.setSample (c, i, (float) (c + 1) * 0.1f * (float) i);

        scriptnode::ProcessBlockData d { const_cast<float**> (buffer.getArrayOfWritePointers()), nullptr, 16, 0, channels };
        m.process (d);

        float frame[2] = { 0.5f, -0.5f };
        m.processFrame (frame, channels);
    }
}

int run (const uint8_t* data, size_t size)
{
    taiv::fuzz::initialiseJuce();

    juce::String text;

    if (taiv::utf8::toString (data, size, text))
    {
        scriptnode::routing::dynamic_matrix m;
        m.restoreFromEmbeddedData ("Value", text);
        routeBlocks (m);
    }

    // As the node reads its decoded state: bounded inflating, the checked
    // tree reader.
    juce::MemoryBlock raw;
    juce::ValueTree tree;

    if (taiv::inflate::inflateBounded (data, size, raw, 1 << 20)
        && taiv::ValueTreeStream::read (raw.getData(), raw.getSize(), tree).wasOk())
    {
        scriptnode::routing::dynamic_matrix m;
        m.getMatrix().restoreFromValueTree (tree);
        m.updateFromMatrix();
        routeBlocks (m);
    }

    return 0;
}

void writeSeeds (const taiv::fuzz::SeedSink& sink)
{
    auto addText = [&sink] (const char* name, const juce::String& t)
    {
        sink (name, juce::MemoryBlock (t.toRawUTF8(), t.getNumBytesAsUTF8()));
    };

    auto matrixTree = [] (int numSources, std::initializer_list<std::pair<int, int>> connections)
    {
        juce::ValueTree v ("RoutingMatrix");
        v.setProperty ("NumSourceChannels", numSources, nullptr);
        int i = 0;

        for (auto [channel, send] : connections)
        {
            v.setProperty ("Channel" + juce::String (i), channel, nullptr);
            v.setProperty ("Send" + juce::String (i), send, nullptr);
            ++i;
        }

        return v;
    };

    using M = scriptnode::routing::dynamic_matrix;
    addText ("matrix_identity", M::encodeMatrixState (matrixTree (2, { { 0, -1 }, { 1, -1 } })));
    addText ("matrix_sum", M::encodeMatrixState (matrixTree (2, { { 1, -1 }, { 1, 0 } })));
    addText ("matrix_out_of_range", M::encodeMatrixState (matrixTree (40, { { 99, -7 }, { 15, 16 }, { -2, 3 } })));
    addText ("matrix_wrong_type", M::encodeMatrixState (juce::ValueTree ("Something")));
    addText ("matrix_forged_count", "99999.AAAA");
    addText ("matrix_garbage", "12.garbage");

    juce::MemoryOutputStream raw;

    {
        juce::GZIPCompressorOutputStream zipper (raw, 9);
        matrixTree (2, { { 1, 0 }, { 0, 1 } }).writeToStream (zipper);
    }

    sink ("matrix_raw_stream", raw.getMemoryBlock());
}

TAIV_FUZZ_TARGET ("matrix_embedded_data", run, writeSeeds)
} // namespace fuzz_matrix_embedded_data
