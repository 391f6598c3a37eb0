#pragma once

#include "dsp_network/ParameterRange.h"
#include "dsp_network/ProcessData.h"
#include "dsp_network/VoiceStateArray.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>

namespace scriptnode
{

class NodeFactory;

namespace jdsp
{

/** Registers the "jdsp" node types in their list order. */
void registerNodes (NodeFactory& f);

namespace base
{

/** Settings of a processor that has none. */
struct no_settings
{
    template <typename T> void applyTo (T&) noexcept {}
};

/** Values that parameter callbacks publish from any thread for one processor:
    one slot per setting and a bit per changed slot. The audio thread (or
    prepare) takes the changed ones before it runs the processor, so the
    processor itself is only ever touched by one thread at a time. */
template <int NumSettings> struct published_settings
{
    void publish (int index, float value) noexcept
    {
        values[index].store (value, std::memory_order_relaxed);
        changed.fetch_or (1u << index, std::memory_order_release);
    }

    /** The changed bits (cleared) for the caller to take. */
    uint32_t take() noexcept
    {
        if (changed.load (std::memory_order_relaxed) == 0)
            return 0;

        return changed.exchange (0, std::memory_order_acquire);
    }

    float get (int index) const noexcept { return values[index].load (std::memory_order_relaxed); }

    std::atomic<float> values[NumSettings] {};
    std::atomic<uint32_t> changed { 0 };
};

/** A JUCE DSP processor T as a node object, one per voice (NV 1 or 256), with
    what the parameter callbacks published for it (S, applied by S::applyTo).
    Settings reach every voice outside voice rendering and the rendered voice's
    processor inside it; processing uses the rendered voice (voice 0 outside
    one), builds its block on the stack and never allocates. */
template <typename T, int NV, typename S = no_settings> class jwrapper
{
public:
    struct Voice
    {
        T obj;
        S settings;
    };

    virtual ~jwrapper() = default;

    /** Stores the handler and prepares the addressed processors (allocates). */
    virtual void prepare (PrepareSpecs ps)
    {
        voices.prepare (ps);
        lastSpecs = ps;

        if (! ps.isValid())
            return;

        const auto spec = toJuceSpec (ps);

        voices.forEachAddressed ([&spec] (Voice& v)
        {
            v.settings.applyTo (v.obj);
            v.obj.prepare (spec);
        });
    }

    virtual void createParameters (juce::Array<ParameterSpec>& list) = 0;

    void reset() noexcept
    {
        voices.forEachAddressed ([] (Voice& v)
        {
            v.settings.applyTo (v.obj);
            v.obj.reset();
        });
    }

    void process (ProcessBlockData& d) noexcept
    {
        auto& v = getCurrentVoice();
        run (v.obj, d.channels, d.numChannels, d.numSamples);
    }

    void processFrame (float* frame, int numChannels) noexcept
    {
        auto& v = getCurrentVoice();
        float* channels[2] = { frame, frame + 1 };
        run (v.obj, channels, juce::jmin (2, numChannels), 1);
    }

    /** Calls f with the settings of every voice the calling thread addresses. */
    template <typename F> void forEachAddressedSettings (F&& f) noexcept
    {
        voices.forEachAddressed ([&f] (Voice& v) { f (v.settings); });
    }

    /** A voice's processor; touch it only while no block runs. */
    T& getProcessor (int voice) noexcept { return voices[voice].obj; }
    S& getSettings (int voice) noexcept { return voices[voice].settings; }
    const PrepareSpecs& getLastSpecs() const noexcept { return lastSpecs; }

protected:
    static juce::dsp::ProcessSpec toJuceSpec (const PrepareSpecs& ps) noexcept
    {
        return { ps.sampleRate, (juce::uint32) juce::jmax (0, ps.blockSize), (juce::uint32) juce::jmax (0, ps.numChannels) };
    }

    /** The rendered voice with its published settings taken. */
    Voice& getCurrentVoice() noexcept
    {
        auto& v = voices.getCurrent();
        v.settings.applyTo (v.obj);
        return v;
    }

    static void run (T& obj, float* const* channels, int numChannels, int numSamples) noexcept
    {
        juce::dsp::AudioBlock<float> block (channels, (size_t) numChannels, (size_t) numSamples);
        juce::dsp::ProcessContextReplacing<float> context (block);
        obj.process (context);
    }

    VoiceStateArray<Voice, NV> voices;
    PrepareSpecs lastSpecs;
};

} // namespace base
} // namespace jdsp
} // namespace scriptnode
