/*
 * Mixes a convolution reverb into the first two channels of a block and rebuilds its pair of
 * convolvers when asked. A rebuild copies the impulse under its data lock, shapes it in
 * prepareImpulse and exchanges a new pair under swapLock, which the processing path only tries to
 * take and never waits for. Settings cross threads as atomics: gains act while processing, damping
 * and cut at the next rebuild. ownerLock guards the pair and its threads, and is taken before
 * swapLock where both are held. Rebuild requests are dropped until prepareConvolution has run with
 * a positive rate.
 */
#include "dsp/convolution/ConvolutionEffectBase.h"
#include "core/util/CheckedNumber.h"

#include "data/MultiChannelAudioBuffer.h"
#include "dsp/filters/MultiChannelFilter.h"
#include "dsp/filters/SimpleOnePoleSubType.h"

#include <cmath>
#include <cstring>
#include <new>

namespace taiv
{

namespace
{
// Longer impulses (a file of absurd length or a bogus rate) are cut here, so
// that a rebuild stays within a few hundred megabytes.
constexpr int maxImpulseLength = 1 << 22;

// Sixty decibels over full scale: no recorded room comes near it, and the
// longest impulse at this peak keeps a full-scale input's output finite.
constexpr float maxImpulseMagnitude = 1000.0f;

/** Zero, denormal, infinite and NaN samples become 0. */
inline float sanitise (float x) noexcept
{
    // The test works on the bits, not on float comparisons: the mask picks the eight exponent
    // bits, which are all clear for zero and denormals and all set for infinity and NaN. So 1e-40f
    // becomes 0, while 0.5f passes unchanged.
    uint32_t bits;
    std::memcpy (&bits, &x, sizeof (bits));
    const auto exponent = bits & 0x7f800000u;
    return (exponent == 0 || exponent == 0x7f800000u) ? 0.0f : x;
}

void sanitiseBlock (float* x, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        x[i] = sanitise (x[i]);
}

// Floats widen to double without loss, so the one test serves the float and double setters. A
// setter that gets NaN or infinity keeps its previous value.
bool isUsableNumber (double v) noexcept { return std::isfinite (v); }
} // namespace

//==============================================================================
ConvolutionEffectBase::Sizes ConvolutionEffectBase::computeSizes (int blockSize, int impulseLength) noexcept
{
    // The head covers one block and the tail is sized by what is left of the impulse. Block 500
    // and length 3000 give head 512, rest 2488 and so tail 4096, unless maxTailBlockSize is
    // smaller. An impulse shorter than the head gives a tail as long as the head, under the same
    // limit.
    Sizes s;
    s.head = blockSize > 0 ? juce::nextPowerOfTwo (blockSize) : 0;
    const auto rest = impulseLength - s.head;
    s.tail = juce::jmin (maxTailBlockSize, juce::jmax (s.head, rest > 0 ? juce::nextPowerOfTwo (rest) : 0));
    return s;
}

juce::AudioBuffer<float> ConvolutionEffectBase::prepareImpulse (const juce::AudioBuffer<float>& source, double fileRate,
                                                                double processingRate, float damping, double cut)
{
    const auto length = source.getNumSamples();

    if (source.getNumChannels() == 0 || length == 0)
        return {};

    // Output samples per file sample: a 48000 Hz file at 44100 Hz gives 0.91875, so 48000 samples
    // become 44100. A file rate of 0 gives infinity or NaN, and the check below then keeps the
    // impulse at its own length.
    auto factor = processingRate / fileRate;

    if (! (factor > 0.0) || ! std::isfinite (factor))
        factor = 1.0;

    // The limit is applied while the value is still a double, so a huge product cannot overflow
    // the int. The lower bound of 1 keeps very short impulses from vanishing.
    const auto newLength = (int) juce::jlimit (1.0, (double) maxImpulseLength, std::round ((double) length * factor));
    juce::AudioBuffer<float> impulse (2, newLength);

    for (int c = 0; c < 2; ++c)
    {
        // A mono impulse feeds both sides from channel 0; channels past the second are not used.
        const auto* src = source.getReadPointer (juce::jmin (c, source.getNumChannels() - 1));
        auto* dst = impulse.getWritePointer (c);

        if (factor == 1.0)
        {
            juce::FloatVectorOperations::copy (dst, src, juce::jmin (length, newLength));
        }
        else
        {
            // The interpolator reads a few samples ahead of the last one it
            // needs: a padded copy keeps it inside the audio.
            std::vector<float> padded ((size_t) length + 16, 0.0f);
            std::copy (src, src + length, padded.begin());

            // A fresh interpolator for each channel keeps the left channel's last samples out of
            // the right. Its speed is input samples per output sample, the inverse of factor.
            juce::LagrangeInterpolator interpolator;
            interpolator.reset();
            interpolator.process (1.0 / factor, padded.data(), dst, newLength);
        }
    }

    if (damping != 1.0f)
    {
        for (int i = 0; i < newLength; ++i)
        {
            // The exponent runs from 0 to about -4, so the gain starts at 1 and falls towards
            // damping. With damping 0.5 it is 0.5 + 0.5 * 0.368 = 0.68 a quarter of the way in.
            const auto g = damping + (1.0f - damping) * std::exp ((float) i / ((float) newLength * -0.25f));

            for (int c = 0; c < 2; ++c)
                impulse.getWritePointer (c)[i] *= g;
        }
    }

    if (cut < 20000.0)
    {
        const auto rate = processingRate > 0.0 ? processingRate : 44100.0;
        // Two low-pass filters run in series over the same samples, each keeping its state from
        // one 64-sample step to the next.
        MultiChannelFilter<SimpleOnePoleSubType> filters[2];

        for (auto& f : filters)
        {
            f.setType (SimpleOnePoleSubType::LP);
            f.setFrequency (20000.0);
            f.setNumChannels (2);
            f.setSampleRate (rate);
        }

        const auto c = juce::jlimit (0.0, 1.0, cut / 20000.0);
        auto* const* channels = impulse.getArrayOfWritePointers();

        for (int k = 0; k < newLength; k += 64)
        {
            const auto num = juce::jmin (64, newLength - k);
            // The factor starts at 1 and settles towards c, so the start of the impulse stays
            // brighter than its end. A cut of 5000 gives c = 0.25, and an eighth of the way in the
            // factor is 0.368 * 0.75 + 0.25 = 0.53.
            const auto sweep = std::exp ((double) k / ((double) newLength * -0.125)) * (1.0 - c) + c;

            for (auto& f : filters)
                f.processChannels (channels, 2, k, num, sweep);
        }
    }

    for (int c = 0; c < 2; ++c)
    {
        auto* x = impulse.getWritePointer (c);

        // Near 0.1 a float moves in steps of about 7.5e-9, so a sample of 1e-9 is lost in the sum
        // and comes back as exactly 0. That turns the faint end of a decay into true silence.
        for (int i = 0; i < newLength; ++i)
        {
            // volatile: the rounding through 0.1f is the point.
            volatile float v = sanitise (x[i]) + 0.1f;
            x[i] = v - 0.1f;
        }
    }

    // A forged peak is scaled down with the rest, so the shape stays.
    const auto peak = impulse.getMagnitude (0, newLength);

    // Both channels share one factor, which keeps their balance: a peak of 4000 scales everything
    // by 0.25. The pass above has already removed NaN and infinity, so the peak is a number that
    // can be compared.
    if (peak > maxImpulseMagnitude)
        impulse.applyGain (maxImpulseMagnitude / peak);

    return impulse;
}

//==============================================================================
ConvolutionEffectBase::ConvolutionEffectBase()
    : leftConvolver (std::make_unique<MultithreadedConvolver>()),
      rightConvolver (std::make_unique<MultithreadedConvolver>())
{
    for (auto& d : predelayLines)
    {
        // Calls on a delay line are made under its own lock throughout, since settings and
        // processing reach it from different threads.
        DelayLine<predelayCapacity>::ScopedLock sl (d);
        d.setSampleRate (44100.0);
        d.setFadeTimeSamples (1024);
        d.clear();
    }
}

ConvolutionEffectBase::~ConvolutionEffectBase()
{
    // Pending callbacks are cancelled first, because a rebuild or thread switch must not start
    // while the pair is being taken down.
    offThreadRequests.cancel();
    cancelPendingUpdate();

    std::unique_ptr<MultithreadedConvolver> l, r;

    {
        const juce::ScopedLock ol (ownerLock);
        ReadWriteSpinLock::ScopedWriteLock sl (swapLock);
        l = std::move (leftConvolver);
        r = std::move (rightConvolver);
    }

    // Destroyed outside the lock: each stops its thread first.
    l.reset();
    r.reset();
}

//==============================================================================
void ConvolutionEffectBase::prepareConvolution (int blockSize, double newSampleRate)
{
    // The scratch buffers only grow. A smaller block still changes lastBlockSize, which sets the
    // head size of the next rebuild.
    if (blockSize > wetBuffer.getNumSamples())
    {
        wetBuffer.setSize (2, blockSize);
        wetBuffer.clear();
        fadeBuffer.setSize (2, blockSize);
        fadeBuffer.clear();
    }

    lastBlockSize.store (blockSize);

    if (newSampleRate != sampleRate.load())
    {
        sampleRate.store (newSampleRate);

        if (newSampleRate > 0.0)
        {
            for (auto& d : predelayLines)
            {
                DelayLine<predelayCapacity>::ScopedLock sl (d);
                d.setSampleRate (newSampleRate);
            }

            // The delay in samples follows the new rate.
            if (predelay.load() != 0.0f)
                updatePredelay();
        }
    }

    // Set before the rebuild, so that requests from here on are accepted. A rate of 0 or less
    // turns them off again and leaves the present pair in place.
    prepared.store (newSampleRate > 0.0);

    if (prepared.load())
        rebuildNow();
}

void ConvolutionEffectBase::updatePredelay()
{
    const auto ms = predelay.load();

    for (auto& d : predelayLines)
    {
        DelayLine<predelayCapacity>::ScopedLock sl (d);
        // 10 ms at 48000 Hz comes to 480 samples. The line's own rate is used, so a rate change
        // must reach the line before this is called.
        const auto samples = checkedInt (ms / 1000.0 * d.getSampleRate(), 0, 0, predelayCapacity - 1);
        d.setDelayTimeSamples (samples);
    }
}

int ConvolutionEffectBase::getPredelaySamples()
{
    auto& d = predelayLines[0];
    DelayLine<predelayCapacity>::ScopedLock sl (d);
    return d.getDelayTimeSamples();
}

void ConvolutionEffectBase::resetConvolution() noexcept
{
    wetGainControl.snap();
    dryGainControl.snap();

    if (! wetBuffer.hasBeenCleared())
        wetBuffer.clear();

    // The histories are cleared right here, so the faded restart that setProcessInput asked for is
    // no longer needed.
    resetPending.store (false);

    if (predelay.load() > 0.0f)
    {
        for (auto& d : predelayLines)
        {
            DelayLine<predelayCapacity>::ScopedLock sl (d);
            d.clear();
        }
    }

    // A busy lock means a new pair is going in, which starts without history.
    ReadWriteSpinLock::ScopedTryReadLock sl (swapLock);

    if (sl.ok())
    {
        leftConvolver->clearHistory();
        rightConvolver->clearHistory();
    }
}

//==============================================================================
void ConvolutionEffectBase::handleAsyncUpdate()
{
    rebuild();
}

void ConvolutionEffectBase::rebuildNow()
{
    // Requests still waiting are dropped before the work starts, not after: one that arrives
    // during the rebuild may carry newer settings and must stay queued.
    cancelPendingUpdate();
    offThreadRequests.rebuild.store (false);
    rebuild();
}

namespace
{
bool isMessageThread() noexcept
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm != nullptr && mm->isThisTheMessageThread();
}
} // namespace

void ConvolutionEffectBase::requestRebuild()
{
    if (! prepared.load())
        return;

    // On the message thread, repeated requests before the callback merge into one rebuild, so
    // moving several settings costs a single pass.
    if (isMessageThread())
        triggerAsyncUpdate();
    else
        offThreadRequests.ask (offThreadRequests.rebuild);
}

void ConvolutionEffectBase::OffThreadRequests::handleAsyncUpdate()
{
    // Each flag is cleared before its work, so a request made meanwhile raises it again and is not
    // lost.
    if (threadSwitch.exchange (false))
        owner.applyThreadState();

    if (rebuild.exchange (false))
        owner.rebuild();
}

void ConvolutionEffectBase::rebuild()
{
    if (leftConvolver == nullptr)
        return;

    numRebuilds.fetch_add (1);

    try
    {
        juce::AudioBuffer<float> copy;
        double fileRate = 0.0;

        if (auto* b = getImpulseBuffer())
        {
            // The lock covers only the copy. Resampling, filtering and convolver setup run on the
            // private copy, so whoever writes the impulse is not held up by them.
            ReadWriteSpinLock::ScopedReadLock sl (b->getDataLock());
            const auto& source = b->getBuffer();
            fileRate = b->getSampleRate();

            if (source.getNumChannels() > 0 && source.getNumSamples() > 0)
            {
                copy.setSize (source.getNumChannels(), source.getNumSamples());

                if (source.hasBeenCleared())
                    copy.clear();
                else
                    for (int c = 0; c < source.getNumChannels(); ++c)
                        copy.copyFrom (c, 0, source, c, 0, source.getNumSamples());
            }
        }

        if (copy.getNumChannels() == 0 || copy.getNumSamples() == 0)
        {
            // No impulse is a valid state: the present pair is emptied instead of replaced.
            installConvolvers (nullptr, nullptr);
            return;
        }

        const auto impulse = prepareImpulse (copy, fileRate, sampleRate.load(), dampingGain.load(), hiCut.load());
        const auto length = impulse.getNumSamples();
        const auto sizes = computeSizes (lastBlockSize.load(), length);

        auto l = std::make_unique<MultithreadedConvolver>();
        auto r = std::make_unique<MultithreadedConvolver>();
        l->init (sizes.head, sizes.tail, impulse.getReadPointer (0), length);
        r->init (sizes.head, sizes.tail, impulse.getReadPointer (1), length);
        installConvolvers (std::move (l), std::move (r));
    }
    catch (const std::bad_alloc&)
    {
        // Without memory for the impulse the wet part falls silent; the
        // message thread carries on.
        try
        {
            installConvolvers (nullptr, nullptr);
            juce::Logger::writeToLog ("Convolution: not enough memory for the impulse response; the reverb is silent");
        }
        catch (...)
        {
        }
    }
}

void ConvolutionEffectBase::installConvolvers (std::unique_ptr<MultithreadedConvolver> l,
                                               std::unique_ptr<MultithreadedConvolver> r)
{
    // Held to the end, so a thread switch from elsewhere waits and then sees the new pair instead
    // of changing the one about to be dropped.
    const juce::ScopedLock ol (ownerLock);

    if (l == nullptr || r == nullptr)
    {
        ReadWriteSpinLock::ScopedWriteLock sl (swapLock);
        // The objects are emptied in place and never become null here, which lets the processing
        // code use them without a check.
        leftConvolver->reset();
        rightConvolver->reset();
        return;
    }

    // Threads start before the exchange, outside the swap lock.
    const auto wanted = wantsBackgroundThread();
    l->enableBackgroundThread (wanted);
    r->enableBackgroundThread (wanted);

    {
        ReadWriteSpinLock::ScopedWriteLock sl (swapLock);
        std::swap (leftConvolver, l);
        std::swap (rightConvolver, r);
    }

    // The old pair goes here, after the lock: each stops its thread first.
    l.reset();
    r.reset();
}

//==============================================================================
bool ConvolutionEffectBase::isUsingBackgroundThread() const
{
    const juce::ScopedLock ol (ownerLock);
    return leftConvolver != nullptr && leftConvolver->isUsingBackgroundThread();
}

void ConvolutionEffectBase::applyThreadState()
{
    const juce::ScopedLock ol (ownerLock);
    const auto wanted = wantsBackgroundThread();

    // Convolvers already in the wanted state are skipped, so repeated requests do not restart a
    // running thread.
    for (auto* c : { leftConvolver.get(), rightConvolver.get() })
        if (c != nullptr && c->isUsingBackgroundThread() != wanted)
            c->enableBackgroundThread (wanted);
}

void ConvolutionEffectBase::requestThreadSwitch()
{
    // Starting and joining threads is message-thread work: from anywhere else
    // (the audio thread with a modulated parameter or the offline switch) it
    // is posted, and the tail runs inline until then. Without any message
    // thread there is nobody to post to.
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();

    if (mm == nullptr || mm->isThisTheMessageThread())
    {
        // The direct call also settles any posted switch. The flag goes down before the state is
        // read, so a later request still counts.
        offThreadRequests.threadSwitch.store (false);
        applyThreadState();
    }
    else
    {
        offThreadRequests.ask (offThreadRequests.threadSwitch);
    }
}

void ConvolutionEffectBase::setUseBackgroundThread (bool shouldUse)
{
    // Stored before the request, because on the message thread the switch is carried out inside
    // the call.
    useBackgroundThread.store (shouldUse);
    requestThreadSwitch();
}

void ConvolutionEffectBase::nonRealtimeModeChanged (bool isNonRealtime)
{
    nonRealtime.store (isNonRealtime);
    requestThreadSwitch();
}

//==============================================================================
void ConvolutionEffectBase::setDryGain (float gain) noexcept
{
    // A NaN target would stay for good: the smoother feeds its own last value back, so no later
    // gain could clear it.
    if (! isUsableNumber (gain))
        return;

    dryGain.store (gain);
    dryGainControl.target.store (gain);
}

void ConvolutionEffectBase::setWetGain (float gain) noexcept
{
    if (! isUsableNumber (gain))
        return;

    wetGain.store (gain);
    wetGainControl.target.store (gain);
}

void ConvolutionEffectBase::setPredelay (float milliseconds)
{
    if (! isUsableNumber (milliseconds))
        return;

    predelay.store (milliseconds);
    updatePredelay();
}

void ConvolutionEffectBase::setDampingGain (float gain) noexcept
{
    // Only stores the value. The impulse in use keeps its old damping until a rebuild reads the
    // new one; the cut in setHiCut works the same way.
    if (isUsableNumber (gain))
        dampingGain.store (gain);
}

void ConvolutionEffectBase::setHiCut (double frequency) noexcept
{
    if (isUsableNumber (frequency))
        hiCut.store (frequency);
}

void ConvolutionEffectBase::setProcessInput (bool shouldProcess) noexcept
{
    processInputValue.store (shouldProcess);

    // Repeating the present state must not start another ramp, which would make the wet part dip
    // or return for no reason.
    if (shouldProcess == processingEnabled.load())
        return;

    processingEnabled.store (shouldProcess);

    if (shouldProcess)
        resetPending.store (true);

    // Written last: once the audio thread picks up the request (1 up, 2 down), the enabled flag
    // and the pending reset are visible to it as well.
    rampRequest.store (shouldProcess ? 1 : 2);
}

//==============================================================================
void ConvolutionEffectBase::GainControl::apply (float* const* ch, int numChannels, int start, int numSamples) noexcept
{
    // One-pole smoothing: each sample covers a hundredth of the remaining distance. From 0 towards
    // 1 the gain runs 0.01, 0.0199, 0.0297, and it rests where c equals the target. Keeping c in
    // current between calls avoids a step at block borders.
    const auto t = target.load (std::memory_order_relaxed) * (1.0f - 0.99f);
    auto c = current;

    if (numChannels >= 2)
    {
        auto* l = ch[0] + start;
        auto* r = ch[1] + start;

        for (int i = 0; i < numSamples; ++i)
        {
            c = t + c * 0.99f;
            l[i] *= c;
            r[i] *= c;
        }
    }
    else if (numChannels == 1)
    {
        auto* l = ch[0] + start;

        for (int i = 0; i < numSamples; ++i)
        {
            c = t + c * 0.99f;
            l[i] *= c;
        }
    }

    current = c;
}

void ConvolutionEffectBase::processConvolution (float* const* channels, int numSamples, int numChannels) noexcept
{
    if (channels == nullptr || numSamples <= 0 || numChannels <= 0)
        return;

    // Channels past the second are left alone; the gains act on the first two.
    const auto c = juce::jmin (2, numChannels);

    // Done before anything else reads the input, because a NaN taken into a convolver's history
    // would spoil later blocks too.
    for (int i = 0; i < c; ++i)
        sanitiseBlock (channels[i], numSamples);

    ReadWriteSpinLock::ScopedTryReadLock sl (swapLock);

    if (! sl.ok())
    {
        // A new pair is going in: this block gets no wet, but its dry part is
        // what the settings ask for, not the untouched input.
        dryGainControl.apply (channels, c, 0, numSamples);
        return;
    }

    // Taken only once the swap lock is held, so a block that leaves early does not use up the
    // request and the ramp starts with the next one.
    if (const auto request = rampRequest.exchange (0, std::memory_order_acquire); request != 0)
    {
        rampActive = true;
        rampUp = request == 1;
        rampPosition = 0;
    }

    const auto wetSize = wetBuffer.getNumSamples();

    // While switched off, the wet path still runs until the down ramp has finished. The size test
    // also protects the loop below, which would never advance with a step of 0.
    if ((! processingEnabled.load (std::memory_order_relaxed) && ! rampActive) || wetSize == 0)
    {
        dryGainControl.apply (channels, c, 0, numSamples);
        return;
    }

    // A block longer than prepared goes through the wet buffer in pieces.
    for (int start = 0; start < numSamples; start += wetSize)
        processPiece (channels, start, juce::jmin (wetSize, numSamples - start), c);
}

void ConvolutionEffectBase::processPiece (float* const* channels, int start, int n, int c) noexcept
{
    // These point into the caller's block, so input and output share memory. For mono the second
    // is null, and the loops stop at c.
    float* in[2] = { channels[0] + start, c > 1 ? channels[1] + start : nullptr };
    float* wet[2] = { wetBuffer.getWritePointer (0), wetBuffer.getWritePointer (1) };
    MultithreadedConvolver* convolvers[2] = { leftConvolver.get(), rightConvolver.get() };

    if (resetPending.exchange (false, std::memory_order_acquire))
    {
        for (int k = 0; k < c; ++k)
        {
            auto* faded = fadeBuffer.getWritePointer (k);
            // After a restart the input fades in over this piece, so the emptied convolver does
            // not meet a sudden step. For n = 4 the factors are 0, 0.25, 0.5 and 0.75.
            const auto step = 1.0f / (float) n;

            for (int i = 0; i < n; ++i)
                faded[i] = in[k][i] * ((float) i * step);

            convolvers[k]->clearHistory();
            convolvers[k]->process (faded, wet[k], n);
        }
    }
    else
    {
        for (int k = 0; k < c; ++k)
            convolvers[k]->process (in[k], wet[k], n);
    }

    // Must come after the convolvers have read the input and before the wet part is added, since
    // it scales the same samples in place.
    dryGainControl.apply (channels, c, start, n);

    if (rampActive)
    {
        // Sixty milliseconds: 2646 samples at 44100 Hz. The ramp spans as many pieces as it needs,
        // with rampPosition carrying the count.
        const auto rampLength = ((int) sampleRate.load (std::memory_order_relaxed) * 60) / 1000;
        const auto gain = wetGain.load (std::memory_order_relaxed) * 0.5f;

        for (int i = 0; i < n; ++i)
        {
            const auto g = rampLength > 0 ? juce::jlimit (0.0f, 1.0f, (float) (rampPosition + i) / (float) rampLength) : 1.0f;
            // Halfway through, an up ramp stands at 0.25 and a down ramp at 0.75. This branch
            // applies the stored wet gain directly, without the predelay or the gain smoother.
            const auto w = rampUp ? g * g : 1.0f - g * g;

            for (int k = 0; k < c; ++k)
                in[k][i] += wet[k][i] * gain * w;
        }

        rampPosition += n;

        if (rampPosition >= rampLength)
            rampActive = false;
    }
    else
    {
        if (predelay.load (std::memory_order_relaxed) != 0.0f)
        {
            for (int k = 0; k < c; ++k)
            {
                DelayLine<predelayCapacity>::ScopedLock dl (predelayLines[k]);
                predelayLines[k].processBlock (wet[k], n);
            }
        }

        // The wet buffer holds just this piece, so it starts at 0 where the dry gain needed start.
        // Both wet branches mix at half level.
        wetGainControl.apply (wet, c, 0, n);

        for (int k = 0; k < c; ++k)
            juce::FloatVectorOperations::addWithMultiply (in[k], wet[k], 0.5f, n);
    }
}

} // namespace taiv
