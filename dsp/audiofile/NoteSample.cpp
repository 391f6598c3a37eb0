/*
 * Resolves a note against the audio an ExternalData carries: a set of mapped items, a table of
 * channel pointers or one flat float array, told apart by isXYZ and dataType. The record is filled
 * while the try-lock is held, but its channel views outlive that lock. rrGroup is an input the
 * caller sets beforehand, which clear() leaves alone.
 */
#include "dsp/audiofile/NoteSample.h"

namespace snex
{

bool findNoteSample (const ExternalData& d, NoteSample& record, int noteNumber, int velocity, int transpose) noexcept
{
    // The cast keeps the low eight bits as a signed number, so a transpose of 255 counts as -1 and
    // note 60 becomes 59.
    record.clear ((double) (noteNumber + (int) (int8_t) transpose), velocity);

    if (d.obj == nullptr)
        return false;

    taiv::ReadWriteSpinLock::ScopedTryReadLock sl (d.obj->getDataLock());

    if (! sl.ok())
        return false;

    if (d.isXYZ != 0)
    {
        auto* items = static_cast<const taiv::MultiChannelAudioBuffer::XYZItem*> (d.data);
        const int key = (int) record.noteNumber;

        for (int i = 0; items != nullptr && i < d.numSamples; ++i)
        {
            const auto& item = items[i];

            if (! (item.veloRange.contains (velocity) && item.keyRange.contains (key) && item.rrGroup == record.rrGroup))
                continue;

            record.rootNote = item.root;

            // A matching item without audio still returns true, so hasAudio() has to be asked
            // before reading the channels.
            if (auto* s = item.data.get())
            {
                const auto& b = s->buffer;
                record.rangeStart = s->loopRange.getStart();
                record.rangeEnd = s->loopRange.getEnd();

                if (b.getNumChannels() > 0 && b.getNumSamples() > 0)
                {
                    record.left = { b.getNumSamples(), b.getReadPointer (0) };
                    record.right = { b.getNumSamples(), b.getReadPointer (b.getNumChannels() > 1 ? 1 : 0) };
                }
            }

            return true;
        }

        return false;
    }

    // Root equals played note here, which makes getPitchFactor() 2^0 = 1.
    record.rootNote = record.noteNumber;
    using T = ExternalData::DataType;

    if (d.dataType == T::AudioFile || d.dataType == T::DisplayBuffer)
    {
        auto* channels = static_cast<float* const*> (d.data);

        if (channels != nullptr && d.numSamples > 0 && d.numChannels > 0)
        {
            record.left = { d.numSamples, channels[0] };
            record.right = { d.numSamples, channels[d.numChannels > 1 ? 1 : 0] };
        }
    }
    else if (d.data != nullptr && d.numSamples > 0)
    {
        record.left = record.right = { d.numSamples, static_cast<const float*> (d.data) };
    }

    if (auto* file = dynamic_cast<taiv::MultiChannelAudioBuffer*> (d.obj))
    {
        const auto sampleRange = file->getCurrentRange();
        const auto loop = file->getLoopRange();
        auto r = sampleRange;

        // Sample range 1000..5000 with loop 2000..6000 gives 2000..5000, stored below as
        // 1000..4000. A loop that ends before the sample range collapses to an empty range at its
        // start.
        if (! loop.isEmpty() && loop.getStart() < sampleRange.getEnd())
            r = { juce::jmax (loop.getStart(), sampleRange.getStart()),
                  juce::jmax (juce::jmax (loop.getStart(), sampleRange.getStart()), juce::jmin (loop.getEnd(), sampleRange.getEnd())) };

        record.rangeStart = r.getStart() - sampleRange.getStart();
        record.rangeEnd = r.getEnd() - sampleRange.getStart();
    }
    else
    {
        record.rangeStart = 0;
        record.rangeEnd = record.left.numSamples;
    }

    return true;
}

} // namespace snex
