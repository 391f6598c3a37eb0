#pragma once

#include "core/notify/LockfreeAsyncUpdater.h"
#include "dsp_network/analyse/AnalyserBuffers.h"
#include "dsp_network/NodeBase.h"
#include "dsp_network/data/DisplayBufferBase.h"

namespace scriptnode
{
class NodeFactory;
}

/** The "analyse" family: spectrum, oscilloscope and goniometer nodes that pass
    their audio and copy each block into a ring buffer for a display, and the
    specs node, which shows the processing specs that reach it. */
namespace scriptnode::analyse
{

namespace Helpers
{
using AnalyserDataProvider = data::display_buffer_base<true>;

/** The capture length for a note: one period at the buffer's rate, doubled
    until it is at least 128 samples, rounded half to even. */
int getNoteSyncLength (const taiv::TaivEvent& e, double sampleRate) noexcept;
} // namespace Helpers

/** One analyser: block capture into the attached ring buffer (never in frames),
    audio untouched. The oscilloscope also sizes its buffer to the played note,
    on the message thread through a lock-free update. */
template <typename T> class analyse_base : public Helpers::AnalyserDataProvider,
                                           public taiv::LockfreeAsyncUpdater
{
public:
    static const char* getDescription() { return T::getDescription(); }

    void registerPropertyObject (taiv::SimpleRingBuffer::Ptr& buffer) override
    {
        buffer->setRequestedClassIndex (T::ClassIndex);
    }

    void reset() noexcept { clearRingBuffer(); }

    void process (ProcessBlockData& d) noexcept
    {
        writeAudioToRingBuffer (d.channels, juce::jmin (d.numChannels, T::NumCapturedChannels), d.numSamples);
    }

    void processFrame (float*, int) noexcept {}

    template <typename U = T> auto handleEvent (taiv::TaivEvent& e) noexcept -> std::enable_if_t<U::SyncsToNotes>
    {
        if (! e.isNoteOn())
            return;

        // Zero means no buffer (or one being swapped): nothing to size.
        const double rate = getRingBufferSampleRate();

        if (rate == 0.0)
            return;

        pendingLength.store (Helpers::getNoteSyncLength (e, rate), std::memory_order_relaxed);
        triggerAsyncUpdate();
    }

    void handleAsyncUpdate() override
    {
        if (auto b = rb)
            b->resizeBuffer (2, pendingLength.load (std::memory_order_relaxed), true);
    }

    void createParameters (juce::Array<ParameterSpec>&) {}

    int getPendingLength() const noexcept { return pendingLength.load (std::memory_order_relaxed); }

private:
    std::atomic<int> pendingLength { 0 };
};

using fft = analyse_base<Helpers::FFT>;
using oscilloscope = analyse_base<Helpers::Oscilloscope>;
using goniometer = analyse_base<Helpers::GonioMeter>;

/** Passes everything untouched and keeps the specs of its last prepare, and
    whether MIDI can reach it there, for its editor. */
class SpecNode : public NodeBase
{
public:
    SpecNode (DspNetwork* network, juce::ValueTree nodeTree);

    static NodeBase* createNode (DspNetwork* network, juce::ValueTree nodeTree);

    void process (ProcessBlockData&) override {}
    void processFrame (FrameData&) override {}
    void reset() override {}

    /** Never throws: a missing MIDI parent only clears the flag. */
    void prepare (PrepareSpecs ps) override;

    juce::Rectangle<int> getBoundsInGraph (juce::Point<int> topLeft) const override
    {
        return { topLeft.x, topLeft.y, 256, 130 };
    }

    PrepareSpecs getSpecs() const noexcept { return specs; }
    bool isMidiReaching() const noexcept { return midi; }

    /** What the editor shows: label and value runs, pairwise; the active
        voices only in a polyphonic network with a voice tracker. */
    juce::StringArray getLabels() const;
    juce::StringArray getValueTexts() const;

private:
    snex::Types::VoiceResetter* getActiveVoiceSource() const;

    PrepareSpecs specs;
    bool midi = false;
};

void registerNodes (NodeFactory& f);

} // namespace scriptnode::analyse
