/*
 * Streams a sample for one voice through two buffers that change roles: the voice reads one while
 * a pool job fills the other. A note starts on the sound's own preload buffer, and startNote() at
 * once asks for the part that follows it. At each buffer end requestNewData() swaps the buffers
 * and requests the next fill, which runJob() carries out. The voice and the job share the write
 * buffer through the isReadingFromDisk flag and call off stale work through cancelled. reset()
 * gives the sound back, for single-file sounds by way of a second job that can close their files.
 */
#include "sampler/SampleLoader.h"

#include <cmath>

namespace taiv
{

namespace
{
/** Waits until a job that may still sit in the pool's queue has left it, so
    that the pool never runs a destroyed job. The job must be cancelled. */
void waitUntilSampleJobLeftQueue (SampleThreadPool* pool, SampleThreadPool::Job& job)
{
    // A stopped pool thread would never take the job out, so the loop also ends then. The wake()
    // keeps a sleeping pool from leaving the cancelled job in its queue.
    while (pool != nullptr && (job.isQueued() || job.isRunning()) && pool->isThreadRunning())
    {
        pool->wake();
        juce::Thread::yield();
    }
}
} // namespace

SampleLoader::SampleLoader (SampleThreadPool* pool)
    : Job ("SampleLoader"),
      backgroundPool (pool),
      b1 (std::make_unique<brik::HybridSampleBuffer> (true, 2, 0)),
      b2 (std::make_unique<brik::HybridSampleBuffer> (true, 2, 0))
{
    readBuffer = b1.get();
    writeBuffer = b2.get();
    refreshBufferSizes();
}

SampleLoader::~SampleLoader()
{
    // Cancelling first makes a queued fill return early. The unmapper is emptied before its own
    // wait, so a job that still runs finds no sound.
    cancelled = true;
    waitUntilSampleJobLeftQueue (backgroundPool, *this);
    unmapper.setSound (nullptr);
    waitUntilSampleJobLeftQueue (backgroundPool, unmapper);
}

std::atomic<SampleLoader::WhileAFillIsWaitedFor> SampleLoader::whileAFillIsWaitedFor { nullptr };

void SampleLoader::waitUntilARunningFillEnded() const
{
    if (! isRunning())
        return;

    if (auto hook = whileAFillIsWaitedFor.load())
        hook();

    while (isRunning())
        juce::Thread::yield();
}

bool SampleLoader::tryAcquireWriteBuffer() noexcept
{
    bool expected = false;
    return isReadingFromDisk.compare_exchange_strong (expected, true);
}

void SampleLoader::cancelPendingFill() noexcept
{
    // Set before the flag is tried, so a fill that takes the flag later sees it and leaves. If a
    // fill already writes, the clear is skipped rather than waited for.
    cancelled = true;

    if (tryAcquireWriteBuffer())
    {
        writeBuffer.load()->clear();
        releaseWriteBuffer();
    }

    if (backgroundPool != nullptr)
        backgroundPool->wake();
}

void SampleLoader::requestFill()
{
    // Offline, the fill runs inside the call, so its data is there when the caller goes on.
    if (nonRealtime)
    {
        runJob();
        return;
    }

    // A job still in the queue means that the last fill never finished. It is cancelled, not added
    // a second time.
    if (isQueued())
    {
        cancelPendingFill();
        return;
    }

    if (backgroundPool != nullptr)
    {
        resetJob();
        backgroundPool->addJob (this);
    }
}

void SampleLoader::startNote (StreamingSamplerSound* s, int startPosition)
{
    diskUsage = 0.0f;
    sound = s;
    sampleStartModValue = noteStartPosition = startPosition;
    readIndexDouble = (double) startPosition;
    readBufferOffset = 0.0;
    readBuffer = &s->getPreloadBuffer();
    writeBuffer = b1.get();
    isReadingFromPreloadBuffer = true;
    // The first fill continues where the preload ends: after a preload of 8192 samples it reads
    // from position 8192.
    positionInSampleFile = s->getPreloadBuffer().size();
    voiceCountRegistered = false;
    entireSampleIsLoaded = s->isEntireSampleLoaded();

    if (entireSampleIsLoaded)
        return;

    // A cancelled job that still waits in the queue must not be revived, so the mark is lifted
    // only when none is queued.
    if (nonRealtime || ! isQueued())
        cancelled = false;

    requestFill();
}

bool SampleLoader::requestNewData()
{
    auto* s = sound.load();

    if (s == nullptr)
        return true;

    if (entireSampleIsLoaded)
    {
        if (s->loopsWithLength())
        {
            // Back by as many loop lengths as the voice went past the end: far
            // up, a block crosses several short loops.
            const double voicePosition = readIndexDouble + readBufferOffset;
            const double loopLength = (double) s->getLoopLength();
            const auto* r = readBuffer.load();
            const double beyond = readIndexDouble - (double) (r != nullptr ? r->size() : 0);
            // With a buffer of 1000, a loop of 300 and an index of 1700, the voice is 700 beyond
            // the end: floor (700 / 300) + 1 = 3 loops, so the index falls by 900 to 800.
            readBufferOffset += loopLength * juce::jmax (1.0, std::floor (beyond / loopLength) + 1.0);
            readIndexDouble = voicePosition - readBufferOffset;
        }

        return true;
    }

    const double voicePosition = readIndexDouble + readBufferOffset;
    // The voice keeps its absolute position; just the base moves. After a preload of 8192, an
    // index of 8195.5 becomes 3.5 with offset 8192, and with buffers of 4096 the next fill starts
    // at 12288.
    readBufferOffset = positionInSampleFile.load();
    positionInSampleFile += b1->size();
    readIndexDouble = voicePosition - readBufferOffset;

    auto* current = readBuffer.load();

    // Also true for the first swap of a note, when the preload buffer was read: startNote() had b1
    // filled, so b1 comes next.
    if (current != b1.get())
    {
        readBuffer = b1.get();
        writeBuffer = b2.get();
    }
    else
    {
        readBuffer = b2.get();
        writeBuffer = current;
    }

    isReadingFromPreloadBuffer = false;
    sampleStartModValue = 0;

    // The job that should have filled the buffer now being read is still queued, so there is
    // nothing valid to play.
    if (! nonRealtime && isQueued())
    {
        cancelPendingFill();
        return false;
    }

    cancelled = false;
    requestFill();
    return true;
}

void SampleLoader::reset()
{
    if (auto* s = sound.load())
    {
        if (s->isMonolith())
        {
            // The exchange makes the decrease happen once per registered note, however often
            // reset() is called.
            if (voiceCountRegistered.exchange (false))
                s->decreaseVoiceCount();
        }
        else if (voiceCountRegistered.exchange (false))
        {
            // Closing files does not belong on the audio thread, so the unmapper takes over both
            // the voice count and a reference to the sound.
            unmapper.setSound (s);

            if (nonRealtime)
                unmapper.runJob();
            else if (backgroundPool != nullptr && ! unmapper.isQueued())
            {
                unmapper.resetJob();
                backgroundPool->addJob (&unmapper);
            }
        }
    }

    sound = nullptr;
    diskUsage = 0.0f;
    cancelled = true;
    resetJob();
}

void SampleLoader::setBufferSize (int newSize)
{
    {
        const std::lock_guard<std::recursive_mutex> sl (lock);
        bufferSize = newSize;
    }

    refreshBufferSizes();
}

void SampleLoader::setMinimumBufferSizeForSamplesPerBlock (int samples)
{
    minimumBufferSizeForSamplesPerBlock = samples;
    refreshBufferSizes();
}

void SampleLoader::refreshBufferSizes()
{
    const std::lock_guard<std::recursive_mutex> sl (lock);
    const int n = juce::jmax (bufferSize, minimumBufferSizeForSamplesPerBlock);

    // Buffers grow but never shrink; a smaller request leaves them and the playing voice alone.
    if (b1->size() >= n && b2->size() >= n)
        return;

    // The job writes into these buffers, so it must be out of the queue before their memory is
    // replaced.
    cancelled = true;
    waitUntilSampleJobLeftQueue (backgroundPool, *this);

    for (auto* b : { b1.get(), b2.get() })
    {
        if (b->size() < n)
        {
            b->setSize (b->getNumChannels(), n);
            b->clear();
        }
    }

    readBuffer = b1.get();
    writeBuffer = b2.get();
    reset();
}

void SampleLoader::setStreamingBufferDataType (bool shouldBeFloat)
{
    if (b1->isFloatingPoint() == shouldBeFloat)
        return;

    {
        const std::lock_guard<std::recursive_mutex> sl (lock);
        cancelled = true;
        waitUntilSampleJobLeftQueue (backgroundPool, *this);
        // The new buffers have size 0, so the refresh at the end gives them their length and
        // resets the loader.
        b1 = std::make_unique<brik::HybridSampleBuffer> (shouldBeFloat, 2, 0);
        b2 = std::make_unique<brik::HybridSampleBuffer> (shouldBeFloat, 2, 0);
        readBuffer = b1.get();
        writeBuffer = b2.get();
    }

    refreshBufferSizes();
}

SampleThreadPool::Job::JobStatus SampleLoader::runJob()
{
    if (cancelled)
        return jobHasFinished;

    const double start = juce::Time::getMillisecondCounterHiRes() * 0.001;

    if (! tryAcquireWriteBuffer())
        return jobNeedsRunningAgain;

    // The voice may have cancelled this fill between the check and the flag.
    if (cancelled)
    {
        releaseWriteBuffer();
        return jobHasFinished;
    }

    auto* s = sound.load();

    // Counted once per note: later fills of the same note find the mark already set.
    if (s != nullptr && ! voiceCountRegistered.exchange (true))
        s->increaseVoiceCount();

    auto& target = *writeBuffer.load();
    const int length = target.size();
    const int p = positionInSampleFile.load();

    if (s != nullptr)
    {
        const int sampleLength = s->getSampleLength();

        if (s->loopsWithLength() || sampleLength > p + length)
        {
            s->fillSampleBuffer (target, length, p);
        }
        else if (sampleLength > p)
        {
            // The sample ends inside this buffer. With length 10000, position 8192 and a buffer of
            // 4096, 1808 samples are read and the other 2288 are cleared.
            s->fillSampleBuffer (target, sampleLength - p, p);
            target.clearRange (sampleLength - p, length - (sampleLength - p));
        }
        else
        {
            target.clear();
        }
    }

    releaseWriteBuffer();

    const double end = juce::Time::getMillisecondCounterHiRes() * 0.001;

    // The share of time spent loading, measured from the start of the previous fill: a fill of 2
    // ms that ends 20 ms after that start gives 0.1. The highest share since the last note start
    // or reset is kept.
    if (end > lastCallToRequestData)
        diskUsage = juce::jmax (diskUsage.load(), (float) ((end - start) / (end - lastCallToRequestData)));

    lastCallToRequestData = start;
    return jobHasFinished;
}

void SampleLoader::Unmapper::setSound (StreamingSamplerSound* s) noexcept
{
    // The new reference is taken before the old one is dropped, so setting the same sound again
    // cannot delete it in between.
    if (s != nullptr)
        s->incReferenceCount();

    if (auto* old = sound.exchange (s))
        old->decReferenceCount();
}

SampleThreadPool::Job::JobStatus SampleLoader::Unmapper::runJob()
{
    // A running fill may still read from the sound's files, so the job comes back later.
    if (parent.isRunning())
        return jobNeedsRunningAgain;

    // The exchange hands the reference to one owner: either this job or setSound() releases it,
    // not both. The files close once no other voice counts on the sound.
    if (auto* s = sound.exchange (nullptr))
    {
        s->decreaseVoiceCount();

        if (! s->isMonolith() && s->getVoiceCount() == 0)
            s->closeFileHandles();

        s->decReferenceCount();
    }

    return jobHasFinished;
}

} // namespace taiv
