#pragma once

#include "data/SimpleRingBuffer.h"
#include "dsp_network/data/DataSlots.h"
#include "dsp_network/ProcessData.h"

#include <atomic>

namespace scriptnode::data
{

template <bool Enabled> class display_buffer_base;

/** The base of nodes that feed a ring-buffer display from their processing.
    The node becomes the writer of the ring buffer it is given, sizes it for the
    network's channel count and writes values on the audio thread without ever
    waiting: a write that meets a resize or a buffer swap is dropped. Single
    values (one per frame in per-sample containers) are gathered and written in
    runs, so that a frame costs no locked operation. */
template <> class display_buffer_base<true> : public data::base,
                                              public taiv::SimpleRingBuffer::WriterBase
{
public:
    /** Each run written costs the ring buffer's try-lock, its writing flag and
        a copy; 128 values share that at under two instructions a value, and a
        display, drawn a few times a second, never sees the 3 ms a run waits. */
    static constexpr int NumGatheredValues = 128;

    display_buffer_base() = default;
    ~display_buffer_base() override;

    /** Binds the node to the data object when it is a ring buffer (anything else
        detaches it); called with the object's write lock held, or with null and
        index -1 to detach. A write on the audio thread never reaches a buffer
        that this call releases. */
    void attachExternalData (const snex::ExternalData& d, int index) override;

    /** Stores the specs and sizes the attached buffer for their channel count. */
    virtual void prepare (PrepareSpecs specs);

    /** Asks for the modulation plotter display. */
    virtual void registerPropertyObject (taiv::SimpleRingBuffer::Ptr& buffer);

    /** One value (count 1, gathered) or count equal values. Audio thread; never
        blocks or allocates. */
    void writeToRingBuffer (double value, int numSamples) noexcept
    {
        if (numSamples == 1)
        {
            gathered[numGathered++] = (float) value;

            if (numGathered == NumGatheredValues)
                flushDisplayValues();

            return;
        }

        writeBlock (value, numSamples);
    }

    /** Values one after the other, as that many single-value writes. */
    void writeValuesToRingBuffer (const double* values, int numValues) noexcept
    {
        for (int i = 0; i < numValues;)
        {
            const int n = juce::jmin (numValues - i, NumGatheredValues - numGathered);

            for (int k = 0; k < n; ++k)
                gathered[numGathered + k] = (float) values[i + k];

            numGathered += n;
            i += n;

            if (numGathered == NumGatheredValues)
                flushDisplayValues();
        }
    }

    /** A block of audio as it is: at most numChannels channels of it. Audio
        thread; dropped while the buffer is swapped, resized or inactive. */
    void writeAudioToRingBuffer (const float* const* data, int numChannels, int numSamples) noexcept;

    /** Clears the attached buffer; skipped while it is being swapped. */
    void clearRingBuffer() noexcept;

    /** The attached buffer's sample rate; 0 with none (or while it is being
        swapped). Audio thread safe. */
    double getRingBufferSampleRate() noexcept;

    /** Writes the gathered single values now. */
    void flushDisplayValues() noexcept;

    taiv::SimpleRingBuffer* getRingBuffer() const noexcept { return rb.get(); }
    const PrepareSpecs& getLastSpecs() const noexcept { return lastSpecs; }

protected:
    taiv::SimpleRingBuffer::Ptr rb;
    PrepareSpecs lastSpecs;

private:
    /** Sizes the attached buffer for the specs and gives it their sample rate. */
    void prepareRingBuffer (const PrepareSpecs& specs);
    void writeBlock (double value, int numSamples) noexcept;

    /** Held by a write for its duration and by a swap of `rb`. */
    std::atomic<bool> busy { false };
    int numGathered = 0;
    float gathered[NumGatheredValues] = {};
};

} // namespace scriptnode::data
