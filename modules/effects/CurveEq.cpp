/*
 * Runs a list of filter bands in series over each block and feeds the result to a spectrum display
 * buffer. Attributes address the bands through one flat index, which getBandAttribute and
 * setBandAttribute split into band and slot; their callers must already hold the list. Code that
 * changes the list takes the audio lock first and the list's write lock second, and that order has
 * to stay the same everywhere. Readers go through BandListRead, while rendering and preparation
 * rely on the audio lock alone.
 */
#include "modules/effects/CurveEq.h"

#include "core/MainControllerBase.h"
#include "core/threads/KillStateHandler.h"
#include "core/threads/LockHelpers.h"
#include "core/util/CheckedNumber.h"
#include "modules/effects/EffectHelpers.h"

#include <optional>

namespace taiv
{

namespace
{
/** The audio lock when the module has a controller to take it from. */
struct CurveEqAudioLock
{
    explicit CurveEqAudioLock (const Processor& p)
        : lock (p.getMainController(), LockHelpers::Type::AudioLock, p.getMainController() != nullptr)
    {
    }

    LockHelpers::ScopedLockByType lock;
};

const juce::Identifier curveEqNumFilters ("NumFilters");
const juce::Identifier curveEqFftEnabled ("FFTEnabled");
constexpr int curveEqSpectrumClass = 3001;

// Without a controller no thread counts as the audio thread, so every read then waits for the
// lock.
bool isAudioThreadOf (const Processor& p)
{
    auto* mc = p.getMainController();
    return mc != nullptr && mc->getKillStateHandler().getCurrentThread() == MainControllerBase::KillStateHandler::AudioThread;
}
} // namespace

/** A read of the band list. Off the audio thread it waits for a change in
    progress. The audio thread only tries: it renders under the audio lock,
    which every change holds, so a try fails only for a call outside its
    rendering, and that call then finds no band. */
class CurveEq::BandListRead
{
public:
    explicit BandListRead (const CurveEq& eq)
    {
        // Exactly one of the two optionals is filled, and it holds its lock for as long as this
        // object lives. Callers therefore keep the object in scope until they have finished with
        // the band.
        if (isAudioThreadOf (eq))
            tryRead.emplace (eq.bandListLock);
        else
            read.emplace (eq.bandListLock);
    }

    // A waiting read has the lock once constructed; only the try can come back without it.
    bool ok() const noexcept { return ! tryRead.has_value() || tryRead->ok(); }

private:
    std::optional<ReadWriteSpinLock::ScopedTryReadLock> tryRead;
    std::optional<ReadWriteSpinLock::ScopedReadLock> read;
};

CurveEq::Band::Band (double sampleRate)
{
    // Smoothing has to be set before the sample rate, which derives the step count from it: at
    // 44100 Hz, 44100 / 64 * 0.015 is 10.3, so 10 steps.
    filter.setSmoothing (bandSmoothingSeconds);
    filter.setSampleRate (sampleRate); // takes over the smoothing: floor (rate / 64 * 0.015) steps
    filter.setNumChannels (2);
}

//==============================================================================
CurveEq::CurveEq (MainControllerBase* mc, const juce::String& id)
    : MasterEffectProcessor (mc, id),
      ProcessorWithStaticExternalData (mc, 0, 0, 0, 1)
{
    modChains.createChains();

    displayBuffer = getDisplayBuffer (0);

    if (displayBuffer != nullptr)
    {
        // The class index is requested before the property object is created, because that object
        // is made for the requested type.
        displayBuffer->setRequestedClassIndex (curveEqSpectrumClass);
        displayBuffer->createPropertyObjectForType();

        // An updater that is already set is left in place.
        if (mc != nullptr && displayBuffer->getUpdater().getUpdater() == nullptr)
            displayBuffer->setGlobalUIUpdater (mc->getGlobalUIUpdater());

        // The analyser starts switched off, so applyEffect writes no spectrum data until
        // enableSpectrumAnalyser turns it on or a restored state does.
        displayBuffer->setActive (false);
    }

    parameterNames.add ("Gain");
    parameterDescriptions.add ("The gain in decibels if supported from the filter type.");
    parameterNames.add ("Freq");
    parameterDescriptions.add ("The frequency in Hz.");
    parameterNames.add ("Q");
    parameterDescriptions.add ("The bandwidth of the filter if supported.");
    parameterNames.add ("Enabled");
    parameterDescriptions.add ("the state of the filter band.");
    parameterNames.add ("Type");
    parameterDescriptions.add ("the filter type of the filter band.");
    parameterNames.add ("BandOffset");
    parameterDescriptions.add ("the offset that can be used to get the desired formula.");
}

CurveEq::~CurveEq()
{
    bands.clear();
    displayBuffer = nullptr;
}

//==============================================================================
float CurveEq::getAttribute (int index) const
{
    const BandListRead r (*this);
    return r.ok() ? getBandAttribute (index) : 0.0f;
}

// A read lock is enough for writing a value: the list itself stays the same and the band's values
// are atomic. If the audio thread's try fails, the new value is dropped.
void CurveEq::setInternalAttribute (int index, float newValue)
{
    const BandListRead r (*this);

    if (r.ok())
        setBandAttribute (index, newValue);
}

// The caller holds the list. With five slots per band, index 11 is band 2, slot 1, its Freq. An
// index past the last band gives 0, because OwnedArray returns null outside its range.
float CurveEq::getBandAttribute (int index) const
{
    // Integer division rounds towards zero, so -1 / 5 would otherwise pick band 0.
    if (index < 0)
        return 0.0f;

    auto* b = bands[index / BandOffset];

    if (b == nullptr)
        return 0.0f;

    switch (index % BandOffset)
    {
        case Gain:    return EffectLevels::gainToDecibels ((float) b->filter.getGain());
        case Freq:    return (float) b->filter.getFrequency();
        case Q:       return (float) b->filter.getQ();
        case Enabled: return b->enabled.load (std::memory_order_relaxed) ? 1.0f : 0.0f;
        case Type:    return (float) b->filter.getType();
        default:      return 0.0f;
    }
}

// The caller holds the list, under either a read or a write lock. No lock is taken here, which
// lets restoreFromValueTree call it while writing.
void CurveEq::setBandAttribute (int index, float newValue)
{
    if (index < 0)
        return;

    auto* b = bands[index / BandOffset];

    if (b == nullptr)
        return;

    // The filter stores each value atomically (limited as its set ranges say) and
    // takes it over at its next update point on the audio thread.
    switch (index % BandOffset)
    {
        case Gain:    b->filter.setGain (EffectLevels::decibelsToGain (newValue)); break;
        case Freq:    b->filter.setFrequency (newValue); break;
        case Q:       b->filter.setQ (newValue); break;
        // A value that is no number fails this comparison and switches the band off.
        case Enabled: b->enabled.store (newValue >= 0.5f, std::memory_order_relaxed); break;
        case Type:    b->filter.setType (checkedInt (newValue, 0)); break;
        default:      break;
    }
}

//==============================================================================
CurveEq::Band* CurveEq::createBand()
{
    return new Band (getBandSampleRate());
}

void CurveEq::addFilterBand (double frequency, double gainInDecibels)
{
    {
        CurveEqAudioLock sl (*this);
        // The band is built and set up before the write lock is taken, so readers on other threads
        // wait only for the append and never see a half-configured band.
        auto* b = createBand();
        b->filter.setType (Peak);
        b->filter.setGain (EffectLevels::decibelsToGain ((float) gainInDecibels));
        b->filter.setFrequency (frequency);
        b->enabled = true;

        ReadWriteSpinLock::ScopedWriteLock wl (bandListLock);
        bands.add (b);
    }

    // Sent after both locks are released, so a listener can read the bands without meeting a lock
    // held here.
    sendChangeMessage();
}

void CurveEq::removeFilterBand (int index)
{
    {
        CurveEqAudioLock sl (*this);
        // The band is deleted while both locks are held, so neither rendering nor a reader can
        // still be using it.
        ReadWriteSpinLock::ScopedWriteLock wl (bandListLock);

        if (juce::isPositiveAndBelow (index, bands.size()))
            bands.remove (index, true); // shrinks the storage once less than half is used
    }

    sendChangeMessage();
}

void CurveEq::removeAllBands()
{
    // Each pass takes and frees the locks and sends its own change message, so blocks may be
    // rendered with part of the list in between.
    while (getNumFilterBands() > 0)
        removeFilterBand (0);
}

int CurveEq::getNumFilterBands() const noexcept
{
    const BandListRead r (*this);
    return r.ok() ? bands.size() : 0;
}

CurveEq::Band* CurveEq::getFilterBand (int index) const noexcept
{
    const BandListRead r (*this);
    return r.ok() ? bands[index] : nullptr;
}

FilterCoefficients CurveEq::getCoefficients (int bandIndex) const noexcept
{
    const BandListRead r (*this);

    // The coefficients are fetched while the read is still held, so the band cannot be deleted
    // during the call.
    if (auto* b = r.ok() ? bands[bandIndex] : nullptr)
        return b->filter.getDisplayCoefficients();

    return { 1.0f, 0.0f, 0.0f, 0.0f, 0.0f };
}

void CurveEq::enableSpectrumAnalyser (bool shouldBeEnabled)
{
    if (displayBuffer != nullptr)
        displayBuffer->setActive (shouldBeEnabled);
}

bool CurveEq::isSpectrumEnabled() const
{
    return displayBuffer != nullptr && displayBuffer->isActive();
}

//==============================================================================
void CurveEq::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    // Holding the audio lock keeps the list from changing during the loop below, as every change
    // needs that lock too.
    CurveEqAudioLock sl (*this);
    MasterEffectProcessor::prepareToPlay (sampleRate, samplesPerBlock);

    if (displayBuffer != nullptr && sampleRate > 0.0)
        displayBuffer->setSamplerate (sampleRate);

    // At an unchanged rate the bands keep their filter state. Bands added since the last call were
    // already built with this rate by createBand.
    if (sampleRate == currentSampleRate)
        return;

    currentSampleRate = sampleRate;

    for (auto* b : bands)
    {
        b->filter.setSampleRate (sampleRate); // new step count, ramps at their targets
        b->filter.setNumChannels (2);
        b->filter.reset();
    }
}

void CurveEq::applyEffect (juce::AudioBuffer<float>& b, int startSample, int numSamples)
{
    FilterRenderData r (b);
    r.startSample = startSample;
    r.numSamples = numSamples;

    // Each band filters the output of the one before it, in place. The list is walked without its
    // own lock because rendering happens under the audio lock.
    for (auto* band : bands)
        if (band->enabled.load (std::memory_order_relaxed))
            band->filter.process (r);

    if (displayBuffer != nullptr && displayBuffer->isActive())
    {
        // A mono buffer leaves the second pointer null, and n tells the display buffer to expect
        // one channel.
        const float* channels[2] = {};
        const auto n = juce::jmin (2, b.getNumChannels());

        for (int c = 0; c < n; ++c)
            channels[c] = b.getReadPointer (c, startSample);

        displayBuffer->write (channels, n, numSamples);
    }
}

//==============================================================================
juce::ValueTree CurveEq::exportAsValueTree() const
{
    auto v = MasterEffectProcessor::exportAsValueTree();

    {
        // One read for the count and every value: a band removed meanwhile
        // can neither be read nor shift the values under the count.
        const BandListRead r (*this);
        const auto numBands = r.ok() ? bands.size() : 0;
        v.setProperty (curveEqNumFilters, numBands, nullptr);

        // Values are saved under their flat index, so Band11 is the Freq of band 2. Changing the
        // number of slots would shift the meaning of every saved state.
        for (int i = 0; i < numBands * BandOffset; ++i)
            v.setProperty ("Band" + juce::String (i), (double) getBandAttribute (i), nullptr);
    }

    v.setProperty (curveEqFftEnabled, isSpectrumEnabled(), nullptr);
    return v;
}

void CurveEq::restoreFromValueTree (const juce::ValueTree& v)
{
    MasterEffectProcessor::restoreFromValueTree (v);

    // Held to the end of the function, so no block is rendered between clearing the old bands and
    // filling in the new ones.
    CurveEqAudioLock sl (*this);

    {
        ReadWriteSpinLock::ScopedWriteLock wl (bandListLock);
        bands.clear();

        // A count from outside: a negative or absurd one must not build millions of bands.
        const auto numFilters = juce::jlimit (0, maxRestoredBands, checkedInt ((double) v.getProperty (curveEqNumFilters, 0), 0));

        for (int i = 0; i < numFilters; ++i)
            bands.add (createBand());

        // setInternalAttribute would ask for a read lock while this thread holds the write lock,
        // so the values go in directly. A missing value counts as 0, which leaves a band without
        // Enabled switched off and one without Type a LowPass.
        for (int i = 0; i < numFilters * BandOffset; ++i)
            setBandAttribute (i, checkedFloat (v.getProperty ("Band" + juce::String (i), 0.0), 0.0f));
    }

    enableSpectrumAnalyser ((bool) v.getProperty (curveEqFftEnabled, false));
    // The write lock has ended with the block above, so listeners called here can read the new
    // bands.
    sendSynchronousChangeMessage();
}

} // namespace taiv
