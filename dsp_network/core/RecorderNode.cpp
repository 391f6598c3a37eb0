/*
 * Runs a take through the states Idle, Recording and Finished: setState starts it, writeFrame ends
 * it when the buffer is full, and the tick that hands the buffer over sets Idle again. Sizes and
 * requests travel as atomics: prepare and setRecordingLength store numbers and raise resizeFlag,
 * writeFrame raises finishedFlag, and timerCallback answers both. The lock guards the buffer
 * itself, which timerCallback swaps under the write side.
 */
#include "dsp_network/core/RecorderNode.h"
#include "core/util/CheckedNumber.h"

namespace scriptnode::core
{

recorder::~recorder()
{
    // The timer goes first: no tick may meet a half-destroyed recorder.
    updater.reset();
}

void recorder::raise (std::atomic<bool> InternalUpdater::*flag) noexcept
{
    // Both flags live in the timer object, so before attachExternalData has made one, nothing is
    // raised.
    if (auto* u = updater.get())
        (u->*flag).exchange (true);
}

void recorder::prepare (PrepareSpecs ps) noexcept
{
    sampleRate.store (ps.sampleRate, std::memory_order_relaxed);
    numChannels.store (ps.numChannels, std::memory_order_relaxed);
    // Raised after the stores: a tick that sees the flag also sees the new rate and channel count.
    raise (&InternalUpdater::resizeFlag);
}

void recorder::attachExternalData (const snex::ExternalData& d, int index)
{
    // A later object does not replace the timer; the base class still gets every attachment below.
    if (updater == nullptr && d.obj != nullptr)
        if (auto* u = d.obj->getUpdater().getUpdater())
            updater = std::make_unique<InternalUpdater> (*this, u);

    data::base::attachExternalData (d, index);
}

void recorder::setState (double v) noexcept
{
    const int s = v > 0.5 ? Recording : Idle;

    // A repeated "On" during a take changes nothing, so the position is kept. From Finished, "On"
    // starts a new take at 0.
    if (state.load (std::memory_order_relaxed) != s)
    {
        state.store (s, std::memory_order_relaxed);
        writePosition.store (0, std::memory_order_relaxed);
    }
}

void recorder::setRecordingLength (double ms) noexcept
{
    // The buffer is allocated from this length: a script's or a modulation's
    // huge time stays within a minute at 192 kHz, never gigabytes.
    constexpr int maxLength = 60 * 192000;
    // Uses the rate held at this moment: 500 ms at 48 kHz gives 0.5 * 48000 = 24000 samples.
    const double samples = ms / 1000.0 * sampleRate.load (std::memory_order_relaxed);
    lengthInSamples.store (taiv::checkedInt (samples, 0, 0, maxLength), std::memory_order_relaxed);
    raise (&InternalUpdater::resizeFlag);
}

void recorder::createParameters (juce::Array<ParameterSpec>& list)
{
    // 0 is idle and 1 records, so the names say so.
    ParameterSpec s (0, "State", 0.0f, 1.0f, 0.0f, 1.0f, 1.0f);
    s.valueNames = { "Off", "On" };
    s.setCallback (this, [] (void* o, double v) { static_cast<recorder*> (o)->setState (v); });
    list.add (s);

    ParameterSpec l (1, "RecordingLength", 0.0f, 2000.0f, 0.0f, 1.0f, 0.1f);
    l.setCallback (this, [] (void* o, double v) { static_cast<recorder*> (o)->setRecordingLength (v); });
    list.add (l);
}

//==============================================================================
void recorder::writeFrame (float l, float r, int n) noexcept
{
    if (state.load (std::memory_order_relaxed) != Recording)
        return;

    int pos = writePosition.load (std::memory_order_relaxed);
    const int size = recordingBuffer.getNumSamples();

    // With 4 samples, the frame at position 3 is written, the position becomes 4 and the take ends
    // below. An empty buffer writes nothing and ends at its first frame.
    if (pos < size && pos >= 0)
    {
        const int numBufferChannels = recordingBuffer.getNumChannels();

        if (numBufferChannels > 0)
            recordingBuffer.getWritePointer (0, pos)[0] = l;

        // A mono signal leaves the second channel as the cleared buffer had it.
        if (n > 1 && numBufferChannels > 1)
            recordingBuffer.getWritePointer (1, pos)[0] = r;

        writePosition.store (++pos, std::memory_order_relaxed);
    }

    if (pos >= size)
    {
        writePosition.store (0, std::memory_order_relaxed);
        // Leaving Recording before the flag goes up makes the loop in process stop after this
        // frame.
        state.store (Finished, std::memory_order_relaxed);
        raise (&InternalUpdater::finishedFlag);
    }
}

void recorder::process (ProcessBlockData& d) noexcept
{
    if (state.load (std::memory_order_relaxed) != Recording)
        return;

    if (d.numChannels != 1 && d.numChannels != 2)
        return;

    taiv::ReadWriteSpinLock::ScopedTryReadLock sl (lock);

    // The timer is replacing the buffer: what it holds is discarded anyway.
    if (! sl.ok())
        return;

    const float* l = d.channels[0];
    // For mono, r merely aliases l so the loop can read it; writeFrame gets the count 1 and
    // ignores it.
    const float* r = d.numChannels == 2 ? d.channels[1] : l;

    for (int i = 0; i < d.numSamples; ++i)
    {
        writeFrame (l[i], r[i], d.numChannels);

        if (state.load (std::memory_order_relaxed) != Recording)
            break;
    }
}

void recorder::processFrame (float* frame, int n) noexcept
{
    if (state.load (std::memory_order_relaxed) != Recording)
        return;

    taiv::ReadWriteSpinLock::ScopedTryReadLock sl (lock);

    if (sl.ok())
        writeFrame (frame[0], n > 1 ? frame[1] : frame[0], n);
}

//==============================================================================
void recorder::InternalUpdater::timerCallback()
{
    auto& r = owner;

    // A recording that filled its buffer goes over before a resize, asked
    // meanwhile, replaces that buffer with an empty one.
    if (finishedFlag.load())
    {
        {
            // The read side is enough here, as the buffer is swapped further down in this same
            // function.
            taiv::ReadWriteSpinLock::ScopedReadLock sl (r.lock);

            // If the slot holds no audio file the cast gives null: the take is dropped, and the
            // state still returns to Idle.
            if (auto* file = dynamic_cast<taiv::MultiChannelAudioBuffer*> (r.externalData.obj))
                file->loadBuffer (r.recordingBuffer, r.sampleRate.load());

            r.state.store (Idle, std::memory_order_relaxed);
        }

        finishedFlag.store (false);
    }

    if (resizeFlag.load())
    {
        // Allocated and cleared before the lock is taken, so the audio thread misses samples just
        // for the swap.
        juce::AudioBuffer<float> b (juce::jmax (0, r.numChannels.load()), juce::jmax (0, r.lengthInSamples.load()));
        b.clear();

        {
            taiv::ReadWriteSpinLock::ScopedWriteLock sl (r.lock);
            std::swap (b, r.recordingBuffer);
            // The old position may lie beyond the new size. A running take goes on from the start
            // of the new buffer.
            r.writePosition.store (0, std::memory_order_relaxed);
        }

        // After the swap b owns the old samples; they are freed here, outside the lock.
        b = {};
        resizeFlag.store (false);
    }
}

} // namespace scriptnode::core
