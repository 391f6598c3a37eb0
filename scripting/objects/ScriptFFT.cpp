/*
 * Gives scripts a short-time Fourier transform over one or more Buffers, with callbacks that can
 * change each frame's magnitudes and phases and an optional way back to samples. prepare builds
 * the window, the transform and the channel buffers from the current settings; it has to run
 * before process, and setters that affect those buffers repeat it. process cuts the input into
 * overlapping frames and takes each through window, transform, callbacks and inverse, summing the
 * results in new output buffers. The transform and callbacks are replaced under a read/write lock,
 * while a separate spin lock covers the two images the debug component draws.
 */
#include "scripting/objects/ScriptFFT.h"

#include "core/MainControllerBase.h"
#include "core/util/CheckedNumber.h"
#include "modules/Processor.h"
#include "scripting/processors/ProcessorWithScriptingContent.h"

#include <cmath>

namespace taiv::ScriptingObjects
{

namespace
{
using V = const juce::var&;

// Cast as a reference, the object never being null: a pointer cast's null case
// made gcc warn of stores out of bounds.
ScriptFFT* asFFT (ApiClass* o) { return &static_cast<ScriptFFT&> (*o); }

juce::VariantBuffer* bufferOf (const juce::var& v) { return juce::VariantBuffer::fromVar (v); }

/** A Buffer's samples, or 0 for anything else; an array reads its first element. */
int numSamplesOf (const juce::var& data)
{
    if (auto* b = bufferOf (data))
        return b->size;

    // Follows first elements down, so [[a, b]] is measured by a. An empty array gives 0, and
    // process then runs no frame.
    if (auto* a = data.getArray())
        return a->isEmpty() ? 0 : numSamplesOf (a->getFirst());

    return 0;
}

// Reads the flag the buffer keeps, without scanning samples: a buffer filled with zeros one by one
// does not count as silent.
bool isSilent (const juce::VariantBuffer& b) { return b.buffer.hasBeenCleared(); }
} // namespace

// Both callbacks start from an empty value and so are not callable until a setter succeeds. The 2
// is their argument count: the data and the frame's offset.
ScriptFFT::ScriptFFT (ProcessorWithScriptingContent* owner)
    : ConstScriptingObject (owner, FFTHelpers::numWindowTypes),
      parameters (new Spectrum2D::Parameters()),
      magnitudeFunction (owner, {}, 2),
      phaseFunction (owner, {}, 2)
{
    storeConstant ("Rectangle", FFTHelpers::Rectangle);
    storeConstant ("Triangle", FFTHelpers::Triangle);
    storeConstant ("Hamming", FFTHelpers::Hamming);
    storeConstant ("Hann", FFTHelpers::Hann);
    storeConstant ("BlackmanHarris", FFTHelpers::BlackmanHarris);
    storeConstant ("Kaiser", FFTHelpers::Kaiser);
    storeConstant ("FlatTop", FFTHelpers::FlatTop);

    // The wrappers capture nothing and get the object as an argument. They turn script values into
    // C++ types and return an undefined value, except process, which passes its result on.
    addFunction ("setWindowType", [] (ApiClass* o, V type) -> juce::var
    {
        asFFT (o)->setWindowType (checkedInt (type, 0));
        return {};
    });
    addFunction ("prepare", [] (ApiClass* o, V size, V channels) -> juce::var
    {
        // Every channel keeps six buffers of the size: a size beyond this would take gigabytes.
        constexpr int maxSize = 1 << 16;
        const auto n = checkedInt (size, 0, -maxSize, std::numeric_limits<int>::max());

        if (n > maxSize)
            throw juce::String ("The FFT size can't be above " + juce::String (maxSize));

        asFFT (o)->prepare (n, checkedInt (channels, 0));
        return {};
    });
    addFunction ("setOverlap", [] (ApiClass* o, V value) -> juce::var
    {
        asFFT (o)->setOverlap (checkedDouble (value, 0.0));
        return {};
    });
    addFunction ("process", [] (ApiClass* o, V data) -> juce::var { return asFFT (o)->process (data); });
    addFunction ("setMagnitudeFunction", [] (ApiClass* o, V f, V decibels) -> juce::var
    {
        asFFT (o)->setMagnitudeFunction (f, (bool) decibels);
        return {};
    });
    addFunction ("setPhaseFunction", [] (ApiClass* o, V f) -> juce::var
    {
        asFFT (o)->setPhaseFunction (f);
        return {};
    });
    addFunction ("setEnableSpectrum2D", [] (ApiClass* o, V flag) -> juce::var
    {
        asFFT (o)->setEnableSpectrum2D ((bool) flag);
        return {};
    });
    addFunction ("setEnableInverseFFT", [] (ApiClass* o, V flag) -> juce::var
    {
        asFFT (o)->setEnableInverseFFT ((bool) flag);
        return {};
    });
}

ScriptFFT::~ScriptFFT()
{
    // process holds this lock for reading while it uses the transform, so the write lock waits for
    // a running call before the transform goes.
    const ReadWriteSpinLock::ScopedWriteLock sl (lock);
    fft.reset();
}

juce::Identifier ScriptFFT::getObjectName() const
{
    static const juce::Identifier name ("FFT");
    return name;
}

juce::Image ScriptFFT::getInputSpectrum() const
{
    // Uses its own lock, not the one process holds for a whole call, so painting waits only while
    // an image handle is being exchanged.
    const juce::SpinLock::ScopedLockType sl (imageLock);
    return inputSpectrumImage;
}

juce::Image ScriptFFT::getOutputSpectrum() const
{
    const juce::SpinLock::ScopedLockType sl (imageLock);
    return outputSpectrumImage;
}

// Repeats the last prepare with the sizes the script asked for, so that window and buffers follow
// a changed setting. Before the first prepare it does nothing, and the setting is picked up when
// prepare runs.
void ScriptFFT::prepareAgainIfPrepared()
{
    if (requestedChannels > 0 && sampleRate > 0.0 && requestedSize > 0)
        prepare (requestedSize, requestedChannels);
}

void ScriptFFT::setWindowType (int type)
{
    windowType = type;
    // The spectrum images take their window type from the shared parameters, process takes its own
    // from windowBuffer; both have to change together.
    parameters->windowType = type;
    prepareAgainIfPrepared();
}

void ScriptFFT::setOverlap (double newOverlap)
{
    // The upper limit keeps the division below away from zero. An overlap of 0.75 gives 1 / 0.25 =
    // 4 and an oversampling of 4; 0.7 gives 3.33, cut to 3 and raised to 4. No new prepare is
    // needed, as process works out its hop from the overlap on each call.
    const auto o = juce::jlimit (0.0, 0.99, newOverlap);
    overlap = o;
    parameters->oversampling = juce::nextPowerOfTwo ((int) (1.0 / (1.0 - o)));
}

void ScriptFFT::setMagnitudeFunction (const juce::var& f, bool convertToDecibels)
{
    const ReadWriteSpinLock::ScopedWriteLock sl (lock);
    WeakCallbackHolder candidate (getScriptProcessor(), f, 2);

    // Checked on a candidate first: a value that can't be called leaves the former callback and
    // the decibel setting as they were.
    if (! candidate.isCallable())
        return;

    magnitudeFunction = std::move (candidate);
    magnitudeFunction.keepFunctionAlive();
    useDecibels = convertToDecibels;
    // The magnitude buffers exist only when a callback or the inverse needs them, so a new
    // callback has to prepare again. prepare takes the write lock this method already holds, which
    // the lock must allow its own writer.
    prepareAgainIfPrepared();
}

void ScriptFFT::setPhaseFunction (const juce::var& f)
{
    const ReadWriteSpinLock::ScopedWriteLock sl (lock);
    WeakCallbackHolder candidate (getScriptProcessor(), f, 2);

    if (! candidate.isCallable())
        return;

    phaseFunction = std::move (candidate);
    phaseFunction.keepFunctionAlive();
    prepareAgainIfPrepared();
}

void ScriptFFT::setEnableInverseFFT (bool shouldBeEnabled)
{
    // Preparing again throws away the channel buffers, so an unchanged flag stops here.
    if (shouldBeEnabled == enableInverse)
        return;

    enableInverse = shouldBeEnabled;
    prepareAgainIfPrepared();
}

void ScriptFFT::prepare (int size, int numChannels)
{
    sampleRate = 44100.0;
    requestedSize = size;
    requestedChannels = numChannels;

    // A power of two shares no bit with the number below it: 1024 & 1023 is 0, while 1000 & 999 is
    // 992 and is refused. Zero passes too and leaves the object without a transform, which process
    // reports.
    if ((size & (size - 1)) != 0)
    {
        fail ("powerOfTwoSize must be ... a power of two!");
        return;
    }

    const auto n = juce::jmax (0, size);

    // Twice the size, with the window in the first half and zeros in the second: multiplying a
    // work buffer by it windows the frame and pads it in one step.
    windowBuffer.setSize (1, 2 * n);
    windowBuffer.clear();

    if (n > 0)
    {
        juce::FloatVectorOperations::fill (windowBuffer.getWritePointer (0), 1.0f, n);
        FFTHelpers::applyWindow (windowType, windowBuffer.getWritePointer (0), n, false);
    }

    // The transform wants the exponent, not the size: 1024 gives 10. The test above makes the
    // logarithm a whole number.
    const auto order = n > 0 ? (int) std::log2 ((double) n) : 0;
    parameters->order = order;
    parameters->fftSize = n;
    fftSize = n;

    // The inverse is built from magnitudes and phases, so it needs both buffers even when the
    // script set only one callback or none.
    const auto withMagnitudes = magnitudeFunction.isCallable() || enableInverse;
    const auto withPhases = phaseFunction.isCallable() || enableInverse;

    channelBuffers.clear();

    // At least one set of buffers is made, and never more than maxChannels, whatever number was
    // asked for.
    for (int c = 0; c < juce::jlimit (1, maxChannels, numChannels); ++c)
    {
        ChannelBuffers cb;
        // Work and output hold real and imaginary parts in turn, hence 2 * n floats; magnitudes
        // and phases hold one value per bin. With everything on that is 6 * n floats a channel, or
        // 1.5 MB at a size of 65536.
        cb.work = juce::var (new juce::VariantBuffer (2 * n));

        if (enableInverse)
            cb.output = juce::var (new juce::VariantBuffer (2 * n));

        if (withMagnitudes)
            cb.magnitudes = juce::var (new juce::VariantBuffer (n));

        if (withPhases)
            cb.phases = juce::var (new juce::VariantBuffer (n));

        channelBuffers.add (cb);
    }

    const ReadWriteSpinLock::ScopedWriteLock sl (lock);
    fft = n > 0 ? std::make_unique<FFTHelpers::Transform> (order) : nullptr;
}

juce::Image ScriptFFT::renderSpectrum (const juce::AudioBuffer<float>& source)
{
    Spectrum2D spectrum (this, source);
    // The parameters object is shared, not copied, so the image follows the window type, size and
    // oversampling set on this object.
    spectrum.parameters = parameters;

    const auto data = spectrum.createSpectrumData();
    return data.getNumSamples() > 0 ? spectrum.createSpectrumImage (data) : juce::Image();
}

// Copies the frame at offset into the work buffers, walking arrays recursively. channel is a
// reference so that the count runs on through nested calls; values that are neither array nor
// Buffer are passed over and use up no channel.
void ScriptFFT::copyFrame (const juce::var& data, int& channel, int offset, bool)
{
    if (auto* a = data.getArray())
    {
        for (int i = 0; i < a->size(); ++i)
        {
            const auto& element = a->getReference (i);

            if (element.isArray() && i != 0)
                fail ("Illegal nested arrays");

            copyFrame (element, channel, offset, true);
        }

        return;
    }

    auto* b = bufferOf (data);

    if (b == nullptr)
        return;

    const auto k = channel++;

    if (k >= channelBuffers.size())
    {
        fail ("channel mismatch");
        return;
    }

    auto* work = bufferOf (channelBuffers.getReference (k).work);
    // The last frames may be short: 1000 samples read at offset 512 with a size of 1024 give 488.
    // A channel shorter than the first one can reach zero or less, and nothing is copied then.
    const auto count = juce::jmin (b->size - offset, fftSize);

    if (work == nullptr || count <= 0)
        return;

    if (isSilent (*b))
    {
        if (! isSilent (*work))
            juce::FloatVectorOperations::clear (work->getWritePointer(), count);
    }
    else
    {
        juce::FloatVectorOperations::copy (work->getWritePointer(), b->getReadPointer() + offset, count);
    }
}

// The member pointer lets one method serve magnitudes and phases. A single channel is handed over
// as the bare Buffer, several as an array of Buffers. They are the working buffers themselves, so
// what a callback writes into them reaches the inverse transform.
juce::var ScriptFFT::callbackData (juce::var ChannelBuffers::*member, int numChannels)
{
    if (numChannels == 0 || numChannels > channelBuffers.size())
    {
        fail ("channel overflow");
        return {};
    }

    if (numChannels == 1)
        return channelBuffers.getReference (0).*member;

    juce::Array<juce::var> list;

    for (int k = 0; k < numChannels; ++k)
        list.add (channelBuffers.getReference (k).*member);

    return list;
}

juce::var ScriptFFT::process (const juce::var& data)
{
    if (channelBuffers.isEmpty() || fft == nullptr || fftSize == 0)
    {
        fail ("You must call prepare before process");
        return {};
    }

    // The first channel sets the length for all: with Buffers of 1000 and 2000 samples, frames
    // start only below 1000 and each output holds 1000.
    const auto numSamples = numSamplesOf (data);
    const auto numChannels = data.isArray() ? data.size() : 1;

    // One reading of the settings for the whole call.
    const bool withSpectrum = enableSpectrum2D;
    const bool withInverse = enableInverse;
    const double frameOverlap = overlap;

    if (withSpectrum)
    {
        if (auto* a = data.getArray())
        {
            // The memory is reused between calls, so it is cleared first; a channel shorter than
            // the first then ends in silence, not in samples of an earlier call.
            spectrumInput.setSize (a->size(), numSamples, false, false, true);
            spectrumInput.clear();

            for (int c = 0; c < a->size(); ++c)
                if (auto* b = bufferOf (a->getReference (c)))
                    spectrumInput.copyFrom (c, 0, b->getReadPointer(), juce::jmin (numSamples, b->size));
        }
        else if (auto* b = bufferOf (data))
        {
            spectrumInput.setSize (1, b->size, false, false, true);

            if (isSilent (*b) || b->size == 0)
                spectrumInput.clear();
            else
                spectrumInput.copyFrom (0, 0, b->getReadPointer(), b->size);
        }

        auto image = renderSpectrum (spectrumInput);
        // Taken after the image is rendered, so the slow part never holds up a repaint.
        const juce::SpinLock::ScopedLockType sl (imageLock);
        inputSpectrumImage = image;
    }

    std::unique_ptr<ReadWriteSpinLock::ScopedReadLock> readLock;

    // A thread that already has the write lock excludes all others and must not wait for itself.
    // Otherwise the read lock stays until process returns, which includes the script callbacks.
    if (! lock.isWriteLockedByCurrentThread())
        readLock = std::make_unique<ReadWriteSpinLock::ScopedReadLock> (lock);

    const auto withMagnitudes = magnitudeFunction.isCallable();
    const auto withPhases = phaseFunction.isCallable();

    // One callback is required even with the inverse enabled; the inverse alone is refused here.
    if (! withMagnitudes && ! withPhases)
    {
        fail ("the process function is not defined");
        return {};
    }

    juce::var result;

    if (withInverse)
    {
        // New buffers for each call, so a result the script kept from an earlier call isn't
        // overwritten.
        outputBuffers.clear();

        for (int c = 0; c < numChannels; ++c)
            outputBuffers.add (juce::var (new juce::VariantBuffer (numSamples)));

        // The result can be set before the frames are computed, since it refers to the same
        // Buffers that the loop adds to.
        result = numChannels == 1 ? outputBuffers.getFirst() : juce::var (outputBuffers);
    }

    const auto N = fftSize;
    // An overlap near 0.99 with a small size would give no hop at all.
    const auto hop = juce::jmax (1, (int) std::nearbyint ((1.0 - frameOverlap) * (double) N));
    // Bounds the transform loops by the prepared buffers: three channels given to an object
    // prepared for two transform two, and the mismatch is reported in the loop.
    const auto numTransformed = juce::jmin (numChannels, channelBuffers.size());
    const auto* window = windowBuffer.getReadPointer (0);

    for (int offset = 0; offset < numSamples; offset += hop)
    {
        int channel = 0;
        copyFrame (data, channel, offset, false);

        if (channelBuffers.size() < numChannels)
            fail ("Channel amount mismatch");

        for (int k = 0; k < numTransformed; ++k)
        {
            auto& cb = channelBuffers.getReference (k);
            auto* work = bufferOf (cb.work)->getWritePointer();

            // The zero half of the window also wipes what the previous spectrum left in the upper
            // half of work. The first frame keeps its first N / 2 samples unwindowed, as no
            // earlier frame overlaps them: at N = 1024 the product starts at 512 and covers 1536
            // values.
            if (offset == 0)
                juce::FloatVectorOperations::multiply (work + N / 2, window + N / 2, 2 * N - N / 2);
            else
                juce::FloatVectorOperations::multiply (work, window, 2 * N);

            // Works in place: from here on work holds N pairs, the real part at 2 * i and the
            // imaginary part at 2 * i + 1.
            fft->forwardRealOnly (work, false);

            if (auto* phases = bufferOf (cb.phases); phases != nullptr && (withPhases || withInverse))
            {
                auto* p = phases->getWritePointer();

                for (int i = 0; i < N; ++i)
                    p[i] = std::atan2 (work[2 * i + 1], work[2 * i]);
            }

            if (auto* mags = bufferOf (cb.magnitudes); mags != nullptr && (withMagnitudes || withInverse))
            {
                auto* m = mags->getWritePointer();

                for (int i = 0; i < N; ++i)
                    m[i] = std::sqrt (work[2 * i] * work[2 * i] + work[2 * i + 1] * work[2 * i + 1]);

                // Scales by the size, at N = 1024 by 1 / 512; the inverse part below has to undo
                // this.
                juce::FloatVectorOperations::multiply (m, 2.0f / (float) N, N);

                // The floor of -100 also stands in for the logarithm of zero. A magnitude of 0.5
                // becomes about -6.02 dB; 0.000001 would be -120 and becomes -100.
                if (useDecibels)
                    for (int i = 0; i < N; ++i)
                        m[i] = m[i] > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (m[i])) : -100.0f;
            }
        }

        // Called once all channels of the frame are transformed, magnitudes before phases, and
        // both before the inverse, which uses the values the callbacks leave behind.
        if (withMagnitudes)
        {
            juce::var args[2] = { callbackData (&ChannelBuffers::magnitudes, numChannels), offset };
            magnitudeFunction.callSynchronously (args, 2);
        }

        if (withPhases)
        {
            juce::var args[2] = { callbackData (&ChannelBuffers::phases, numChannels), offset };
            phaseFunction.callSynchronously (args, 2);
        }

        if (! withInverse)
            continue;

        for (int k = 0; k < numTransformed; ++k)
        {
            auto& cb = channelBuffers.getReference (k);
            auto* mags = bufferOf (cb.magnitudes);
            auto* phases = bufferOf (cb.phases);
            auto* output = bufferOf (cb.output);

            if (mags == nullptr || phases == nullptr || output == nullptr)
                continue;

            auto* m = mags->getWritePointer();
            const auto* p = phases->getReadPointer();
            auto* o = output->getWritePointer();

            // Turns the decibels back after the callback had its turn: -6.02 becomes about 0.5
            // again, and anything at the floor becomes exact silence.
            if (useDecibels)
                for (int i = 0; i < N; ++i)
                    m[i] = m[i] > -100.0f ? std::pow (10.0f, m[i] * 0.05f) : 0.0f;

            // This factor is N / 4, so 256 at N = 1024. Together with the 2 / N applied above it
            // makes 0.5 at every size.
            juce::FloatVectorOperations::multiply (m, (1.0f / (2.0f / (float) N)) * 0.5f, N);

            for (int i = 0; i < N; ++i)
            {
                o[2 * i] = m[i] * std::cos (p[i]);
                o[2 * i + 1] = m[i] * std::sin (p[i]);
            }

            fft->inverseRealOnly (o);

            if (auto* target = bufferOf (outputBuffers[k]))
            {
                // Frames overlap, so they are added, not copied, and cut at the end of the output:
                // with 4096 samples, offset 3584 and N = 1024, only 512 of the 2048 values fit.
                const auto count = juce::jmin (target->size - offset, 2 * N);

                if (count > 0)
                    juce::FloatVectorOperations::add (target->getWritePointer() + offset, o, count);
            }
        }
    }

    if (withSpectrum && ! outputBuffers.isEmpty())
    {
        if (auto* first = bufferOf (outputBuffers.getFirst()); first != nullptr && first->size > 0)
        {
            float* channels[] = { first->getWritePointer() };
            // Wraps the first output channel without copying it; the output image shows that
            // channel alone.
            const juce::AudioBuffer<float> view (channels, 1, first->size);
            auto image = renderSpectrum (view);
            const juce::SpinLock::ScopedLockType sl (imageLock);
            outputSpectrumImage = image;
        }
    }

    return result;
}

//==============================================================================
std::unique_ptr<juce::Component> ScriptFFT::createPopupComponent()
{
    auto* sp = getScriptProcessor();
    auto* mc = sp != nullptr ? sp->getOwnerProcessor().getMainController() : nullptr;
    return std::make_unique<FFTDebugComponent> (*this, getDebugHolder(), mc != nullptr ? mc->getGlobalUIUpdater() : nullptr);
}

ScriptFFT::FFTDebugComponent::FFTDebugComponent (ScriptFFT& o, ApiProviderBase::Holder* h, PooledUIUpdater* updater)
    : ComponentForDebugInformation (&o, h),
      SimpleTimer (updater, false)
{
    setName ("FFT Display");
    addAndMakeVisible (resizer);
    setSize (500, 500);
    start();
}

ScriptFFT::FFTDebugComponent::~FFTDebugComponent()
{
    detach();
}

void ScriptFFT::FFTDebugComponent::resized()
{
    // The resizer shrinks with a component smaller than 15 pixels, so its position can't become
    // negative.
    const auto w = juce::jmin (getWidth(), 15), h = juce::jmin (getHeight(), 15);
    resizer.setBounds (getWidth() - w, getHeight() - h, w, h);
}

void ScriptFFT::FFTDebugComponent::paint (juce::Graphics& g)
{
    // Tried: a recompile holds the lock while it destroys the object; the next tick draws.
    const juce::ScopedTryReadLock sl (getDebugLock());

    if (! sl.isLocked())
        return;

    auto* fft = getObject<ScriptFFT>();

    if (fft == nullptr)
    {
        paintNoObject (g, getLocalBounds());
        return;
    }

    if (! fft->isSpectrum2DEnabled())
    {
        // The cast selects the 0 to 255 form of withAlpha; the float form expects 0 to 1. 0xb2 is
        // 178, about 70 percent.
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xb2));
        g.setFont (juce::Font ("Oxygen", 14.0f, juce::Font::bold));
        g.drawText ("Spectrum is disabled", getLocalBounds().toFloat(), juce::Justification::centred);
        return;
    }

    // Copies that share the pixels: they live while drawn, whatever process does meanwhile.
    const auto input = fft->getInputSpectrum();
    const auto output = fft->getOutputSpectrum();
    const auto w = getWidth(), h = getHeight();

    // With the inverse on, input is drawn above output. The lower part gets h - h / 2, so an odd
    // height leaves no gap: 501 splits into 250 and 251.
    if (fft->isInverseEnabled())
    {
        if (input.isValid())
            g.drawImage (input, 0, 0, w, h / 2, 0, 0, input.getWidth(), input.getHeight());

        if (output.isValid())
            g.drawImage (output, 0, h / 2, w, h - h / 2, 0, 0, output.getWidth(), output.getHeight());

        return;
    }

    if (input.isValid())
        g.drawImage (input, 0, 0, w, h, 0, 0, input.getWidth(), input.getHeight());
}

} // namespace taiv::ScriptingObjects
