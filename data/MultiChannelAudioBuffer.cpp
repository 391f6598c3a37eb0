#include "data/MultiChannelAudioBuffer.h"

#include <optional>

namespace taiv
{

namespace
{
/** Takes the write lock unless it is switched off or this thread already writes. */
struct OptionalWriteLock
{
    OptionalWriteLock (ReadWriteSpinLock& l, bool enabled)
    {
        if (enabled && ! l.isWriteLockedByCurrentThread())
            lock.emplace (l);
    }

    std::optional<ReadWriteSpinLock::ScopedWriteLock> lock;
};
} // namespace

bool MultiChannelAudioBuffer::setFromString (const juce::String& text)
{
    if (text == referenceString)
        return true;

    referenceString = text;

    SampleReference::Ptr loaded;

    if (provider != nullptr && text.isNotEmpty())
        loaded = provider->loadFile (text);

    juce::AudioBuffer<float> newBuffer;

    {
        OptionalWriteLock sl (bufferLock, lockEnabled);

        if (loaded != nullptr)
        {
            originalBuffer.makeCopyOf (loaded->buffer);
            sampleRate = loaded->sampleRate;
            loopRange = loaded->loopRange;
        }
        else
        {
            originalBuffer.setSize (0, 0);
            loopRange = {};
        }

        currentRange = { 0, originalBuffer.getNumSamples() };
        newBuffer.makeCopyOf (originalBuffer);
        applyNewBuffer (newBuffer);
    }

    return loaded != nullptr || text.isEmpty();
}

juce::AudioBuffer<float> MultiChannelAudioBuffer::createRangeBuffer (juce::Range<int> r)
{
    if (r.isEmpty())
        return {};

    std::optional<ReadWriteSpinLock::ScopedReadLock> sl;

    if (! bufferLock.isWriteLockedByCurrentThread())
        sl.emplace (bufferLock);

    juce::AudioBuffer<float> b (originalBuffer.getNumChannels(), r.getLength());

    for (int c = 0; c < originalBuffer.getNumChannels(); ++c)
        b.copyFrom (c, 0, originalBuffer, c, r.getStart(), r.getLength());

    return b;
}

void MultiChannelAudioBuffer::setRange (juce::Range<int> r)
{
    auto start = juce::jmax (0, r.getStart());
    auto end = juce::jmax (start, r.getEnd());
    end = juce::jmin (end, originalBuffer.getNumSamples());
    start = juce::jmin (start, end);

    const juce::Range<int> clamped (start, end);

    if (clamped == currentRange)
        return;

    auto rangeBuffer = createRangeBuffer (clamped);

    OptionalWriteLock sl (bufferLock, lockEnabled);
    currentRange = clamped;
    applyNewBuffer (rangeBuffer);
    pendingChange = false;
}

void MultiChannelAudioBuffer::applyNewBuffer (juce::AudioBuffer<float>& newBuffer)
{
    std::swap (currentBuffer, newBuffer);
    newBuffer = {};
    internalUpdater.sendEvent (ComplexDataUIUpdaterBase::EventType::ContentReplaced, {}, juce::sendNotificationSync, true);
}

void MultiChannelAudioBuffer::setLoopRange (juce::Range<int> newLoopRange)
{
    OptionalWriteLock sl (bufferLock, lockEnabled);
    loopRange = newLoopRange;
}

} // namespace taiv
