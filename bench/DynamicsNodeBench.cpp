// The compressor node on the product's path: "dynamics.comp" stepped frame by
// frame (as a stereo per-sample container runs it), its ducking amount sent to
// a parameter target and written to a plotter ring buffer after every frame.
// Compared, at 512-sample stereo blocks and 48 kHz, with a plain SimpleComp
// loop (the node's shell overhead) and with juce::dsp::Compressor<float> (a
// peer), as realtime factors: the ratios of these counters are the figures.

#include "dsp_network/dynamics/DynamicsNodes.h"
#include "tests/dsp_network/model/NetworkTestDoubles.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

namespace
{
using namespace scriptnode;
using namespace scriptnode::test;

// Feeds the same stereo noise to three compressors with matching settings: threshold -18 dB, ratio
// 50 to 1, attack 10 ms, release 150 ms. Each benchmark restores its buffer from a kept source,
// processes it in place and reports through setRealtime. CompNetwork does the longer setup for the
// node, from value tree to attached target and ring buffer, before its loop starts. The settings
// are written out in each setup, so a change must be made in all three.
constexpr double dynamicsSampleRate = 48000.0;
constexpr int blockSize = 512;

void fillSignal (juce::AudioBuffer<float>& b, juce::Random& r)
{
    // The generator runs on from one channel to the next, so left and right get different noise
    // between -1 and 1.
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (c, i, r.nextFloat() * 2.0f - 1.0f);
}

/** The same input every block, so the level never decays over the run. */
void refill (juce::AudioBuffer<float>& b, const juce::AudioBuffer<float>& source)
{
    // The source needs at least as many channels and samples as the buffer. The copy lies inside
    // the timed loops of all three benchmarks and adds the same cost to each.
    for (int c = 0; c < b.getNumChannels(); ++c)
        b.copyFrom (c, 0, source, c, 0, b.getNumSamples());
}

void setRealtime (benchmark::State& state)
{
    // One iteration is 512 / 48000 s, about 10.67 ms of audio. 1000 iterations in 0.1 s give a
    // factor of about 107, and higher is faster.
    state.counters["realtime"] = benchmark::Counter ((double) blockSize / dynamicsSampleRate * (double) state.iterations(),
                                                     benchmark::Counter::kIsRate);
}

/** A target that only keeps the value, like a multiplier's "Value". */
struct ValueTarget : public parameter::dynamic_base
{
    void call (double v) noexcept override { dynamic_base::call (v); }
};

struct CompNetwork
{
    CompNetwork()
    {
        juce::ValueTree net (ids::Network);
        net.setProperty (ids::ID, "bench", nullptr);
        // The compressor is the network's only node and is added directly under it, so getRootNode
        // below returns the compressor itself, with no container in between.
        auto node = makeNode ("comp", "dynamics.comp");
        net.addChild (node, -1, nullptr);

        juce::ValueTree state ("Processor");
        juce::ValueTree list ("Networks");
        // The holder is given the saved form: a processor tree with a "Networks" child that holds
        // the network.
        list.addChild (net, -1, nullptr);
        state.addChild (list, -1, nullptr);
        holder.restoreNetworks (state);

        auto* n = holder.getActiveNetwork();
        root = n->getRootNode();
        // The upper limit is raised to 50 before the value is set, so that 50 lies within the
        // parameter's range.
        root->getParameterFromName ("Ratio")->data.setProperty ("MaxValue", 50.0, nullptr);
        root->getParameterFromName ("Ratio")->setValueSync (50.0);
        // Parameters are found by string, so this spelling has to match the node's own.
        root->getParameterFromName ("Threshhold")->setValueSync (-18.0);
        root->getParameterFromName ("Attack")->setValueSync (10.0);
        root->getParameterFromName ("Release")->setValueSync (150.0);

        n->setNumChannels (2);
        // Prepared for a block size of 1, because processBlock hands the node single frames.
        n->prepareToPlay (dynamicsSampleRate, 1);

        // Connects the node's modulation output, so the timed path includes a virtual call into
        // the target.
        dynamic_cast<ModulationSourceNode*> (root)->getModulationTargetHolder()->setParameter (nullptr, target.get());

        auto* object = getObject<dynamics::comp> (root);
        // Attaches the ring buffer at index 0, so the timed path also includes the writes for the
        // plotter.
        object->attachExternalData (rb.get(), 0);
        rb->createPropertyObjectForType();

        // Seed 3 is used by the other two benchmarks as well, which makes their input identical to
        // this one.
        juce::Random r (3);
        source.setSize (2, blockSize);
        fillSignal (source, r);
        buffer.makeCopyOf (source);
    }

    void processBlock() noexcept
    {
        auto* l = buffer.getWritePointer (0);
        auto* r = buffer.getWritePointer (1);
        float frame[2];
        // Points at the local array, so one FrameData serves the whole loop while the array's
        // contents change.
        FrameData f { frame, 2 };

        for (int i = 0; i < blockSize; ++i)
        {
            frame[0] = l[i];
            frame[1] = r[i];
            // Works in place: the two samples go in through the frame and the results are read
            // back from it. Left and right must be loaded together, as the node sees both channels
            // in one call.
            root->processFrame (f);
            l[i] = frame[0];
            r[i] = frame[1];
        }
    }

    TestHolder holder { nullptr };
    // Not owned here; the node belongs to the network in the holder above and is valid as long as
    // that network is.
    NodeBase* root = nullptr;
    juce::ReferenceCountedObjectPtr<ValueTarget> target { new ValueTarget() };
    taiv::SimpleRingBuffer::Ptr rb { new taiv::SimpleRingBuffer() };
    juce::AudioBuffer<float> buffer, source;
};

void CompNodeFramePath (benchmark::State& state)
{
    CompNetwork n;

    for (auto _ : state)
    {
        refill (n.buffer, n.source);
        n.processBlock();
        benchmark::DoNotOptimize (n.buffer.getReadPointer (0));
    }

    setRealtime (state);
}

void PlainSimpleCompLoop (benchmark::State& state)
{
    chunkware_simple::SimpleComp comp;
    comp.setThreshold (-18.0);
    // This class takes the ratio as a slope, output change over input change, so 50 to 1 is 1 / 50
    // = 0.02. The node and JUCE take the 50 itself.
    comp.setRatio (0.02);
    comp.setAttack (10.0);
    comp.setRelease (150.0);
    comp.setSampleRate (dynamicsSampleRate);
    comp.resetState();

    juce::Random r (3);
    juce::AudioBuffer<float> source (2, blockSize);
    fillSignal (source, r);
    juce::AudioBuffer<float> buffer (source);

    for (auto _ : state)
    {
        refill (buffer, source);
        auto* l = buffer.getWritePointer (0);
        auto* rr = buffer.getWritePointer (1);

        for (int i = 0; i < blockSize; ++i)
        {
            // process works on doubles by reference, so the conversions to and from float are part
            // of this baseline's time.
            double dl = l[i], dr = rr[i];
            comp.process (dl, dr);
            l[i] = (float) dl;
            rr[i] = (float) dr;
        }

        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    setRealtime (state);
}

void JuceDspCompressor (benchmark::State& state)
{
    juce::dsp::Compressor<float> comp;
    comp.setThreshold (-18.0f);
    comp.setRatio (50.0f);
    comp.setAttack (10.0f);
    comp.setRelease (150.0f);
    // Told the full block size and both channels, as it receives whole blocks instead of frames.
    comp.prepare ({ dynamicsSampleRate, (juce::uint32) blockSize, 2 });

    juce::Random r (3);
    juce::AudioBuffer<float> source (2, blockSize);
    fillSignal (source, r);
    juce::AudioBuffer<float> buffer (source);

    for (auto _ : state)
    {
        refill (buffer, source);
        juce::dsp::AudioBlock<float> block (buffer);
        // JUCE follows the level of each channel on its own, so with different noise left and
        // right its gain reduction differs between the channels. This makes it a yardstick for
        // speed, not for equal output.
        comp.process (juce::dsp::ProcessContextReplacing<float> (block));
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    setRealtime (state);
}
} // namespace

BENCHMARK (CompNodeFramePath);
BENCHMARK (PlainSimpleCompLoop);
BENCHMARK (JuceDspCompressor);
