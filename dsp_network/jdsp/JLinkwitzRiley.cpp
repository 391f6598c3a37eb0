/*
 * Runs JUCE's Linkwitz-Riley filter on audio blocks or frames and computes a simpler curve for
 * display. Setters store a value in an atomic, raise settingsChanged and post an event; the
 * processing calls take the values through applySettings, while the event comes back to
 * onComplexDataEvent, which publishes fresh coefficients. The sample rate ties both sides
 * together: prepare stores it, applySettings and getDisplayCoefficients cap the cut-off with it,
 * and publishWithSampleRate hands it to the linked data object. prepare must see a valid rate and
 * channel count before audio is filtered.
 */
#include "dsp_network/jdsp/JLinkwitzRiley.h"

#include <cmath>

namespace scriptnode::jdsp
{

jlinkwitzriley::~jlinkwitzriley()
{
    if (auto* fd = getFilterData())
        fd->getUpdater().removeEventListener (this);
}

juce::Identifier jlinkwitzriley::getStaticId()
{
    static const juce::Identifier id ("jlinkwitzriley");
    return id;
}

//==============================================================================
void jlinkwitzriley::prepare (PrepareSpecs ps)
{
    sampleRate.store (ps.sampleRate, std::memory_order_relaxed);
    numPreparedChannels = juce::jmax (0, ps.numChannels);

    if (ps.sampleRate > 0.0 && numPreparedChannels > 0)
    {
        filter.prepare ({ ps.sampleRate, (juce::uint32) juce::jmax (1, ps.blockSize), (juce::uint32) numPreparedChannels });
        // A new rate changes the filter's coefficients and the cap on the cut-off, so the settings
        // are handed over again even when no setter ran.
        settingsChanged.store (true, std::memory_order_relaxed);
        applySettings();
    }
    else
    {
        // With zero channels, process and processFrame return before they touch the filter, which
        // was not prepared for these specs.
        numPreparedChannels = 0;
    }
}

void jlinkwitzriley::reset() noexcept { filter.reset(); }

void jlinkwitzriley::applySettings() noexcept
{
    // The flag is cleared before the values are read, so a setter that stores in between raises it
    // again and is served by the next call. The acquire pairs with the setters' release, which
    // makes the stored value visible here.
    if (! settingsChanged.exchange (false, std::memory_order_acquire))
        return;

    // JUCE's filter takes cut-offs below half its rate only.
    const auto sr = sampleRate.load (std::memory_order_relaxed);
    auto f = (double) frequency.load (std::memory_order_relaxed);

    // Only the local copy is capped: the stored frequency survives a low sample rate and counts in
    // full again after a prepare at a higher one.
    if (sr > 0.0)
        f = juce::jmin (f, sr * taiv::FilterLimits::maxFrequencyFraction);

    filter.setCutoffFrequency ((float) f);
    filter.setType ((juce::dsp::LinkwitzRileyFilterType) type.load (std::memory_order_relaxed));
}

void jlinkwitzriley::process (ProcessBlockData& d) noexcept
{
    // The filter keeps state for the prepared channels only.
    const auto n = juce::jmin (d.numChannels, numPreparedChannels);

    if (n <= 0 || d.numSamples <= 0 || d.channels == nullptr)
        return;

    applySettings();
    juce::dsp::AudioBlock<float> block (d.channels, (size_t) n, (size_t) d.numSamples);
    filter.process (juce::dsp::ProcessContextReplacing<float> (block));
}

void jlinkwitzriley::processFrame (float* data, int numChannels) noexcept
{
    const auto n = juce::jmin (numChannels, numPreparedChannels);

    if (n <= 0)
        return;

    applySettings();

    for (int c = 0; c < n; ++c)
        data[c] = filter.processSample (c, data[c]);
}

//==============================================================================
namespace
{
float limitFrequency (double v) noexcept
{
    return (float) taiv::FilterLimits::limit (v, taiv::FilterLimits::minFrequency, taiv::FilterLimits::maxFrequency);
}

// NaN fails both comparisons. 2.9 passes and is cut to 2 by the cast, while 3.0 is refused.
bool isType (double v) noexcept { return v >= 0.0 && v < 3.0; }
} // namespace

void jlinkwitzriley::setFrequency (double v) noexcept
{
    frequency.store (limitFrequency (v), std::memory_order_relaxed);
    settingsChanged.store (true, std::memory_order_release);
    postDisplayUpdate();
}

void jlinkwitzriley::setType (double v) noexcept
{
    if (isType (v))
    {
        type.store ((int) v, std::memory_order_relaxed);
        settingsChanged.store (true, std::memory_order_release);
    }

    postDisplayUpdate();
}

void jlinkwitzriley::showWaitingValue (int index, const parameter::dynamic_base& waiting) noexcept
{
    waitingValues.note (index, waiting);
    postDisplayUpdate();
}

void jlinkwitzriley::createParameters (juce::Array<ParameterSpec>& specs)
{
    ParameterSpec f (Frequency, "Frequency", 20.0f, 20000.0f, 2000.0f);
    f.setSkewForCentre (1000.0f);
    f.setCallback (this, [] (void* o, double v) { static_cast<jlinkwitzriley*> (o)->setFrequency (v); });
    specs.add (f);

    ParameterSpec t (Type, "Type", 0.0f, 2.0f, 0.0f, 1.0f, 1.0f);
    t.valueNames = { "LP", "HP", "AP" };
    t.setCallback (this, [] (void* o, double v) { static_cast<jlinkwitzriley*> (o)->setType (v); });
    specs.add (t);

    parameter::WaitingValues<numParameters>::tellWhenWaiting<jlinkwitzriley> (specs);
}

//==============================================================================
void jlinkwitzriley::attachFilterData (taiv::FilterDataObject* newObject)
{
    // This must come before the base class call, after which getFilterData no longer gives the old
    // object.
    if (auto* old = getFilterData())
        old->getUpdater().removeEventListener (this);

    data::filter_base::attachFilterData (newObject);

    if (newObject != nullptr)
    {
        newObject->getUpdater().addEventListener (this);
        publishWithSampleRate();
    }
}

void jlinkwitzriley::publishWithSampleRate()
{
    if (auto* fd = getFilterData())
    {
        const auto sr = sampleRate.load (std::memory_order_relaxed);

        if (sr > 0.0 && sr != fd->getSampleRate())
            fd->setSampleRate (sr);

        publishCoefficients();
    }
}

taiv::FilterCoefficients jlinkwitzriley::getDisplayCoefficients() const
{
    const auto fs = sampleRate.load (std::memory_order_relaxed);

    if (! (fs > 0.0))
        return {};

    // A setting that waits for the audio thread shows as the setter will take it.
    const auto waitingFrequency = waitingValues.get (Frequency);
    const auto waitingType = waitingValues.get (Type);
    const auto shownFrequency = waitingFrequency ? limitFrequency (*waitingFrequency) : frequency.load (std::memory_order_relaxed);
    // A waiting value that setType would refuse is passed over and the current type stays on show.
    const auto shownType = waitingType && isType (*waitingType) ? (int) *waitingType : type.load (std::memory_order_relaxed);

    constexpr double pi = 3.141592653589793;
    const auto f = juce::jmin ((double) shownFrequency, fs * taiv::FilterLimits::maxFrequencyFraction);
    // The tangent maps the cut-off for the bilinear transform: 12000 Hz at 48000 Hz gives tan (pi
    // / 4) = 1. Each case divides by its a0 through c, so the five values are b0, b1, b2, a1, a2
    // with a0 = 1.
    const auto t = std::tan (pi * f / fs);

    auto asFloats = [] (double b0, double b1, double b2, double a1, double a2)
    {
        return taiv::FilterCoefficients { (float) b0, (float) b1, (float) b2, (float) a1, (float) a2 };
    };

    switch (shownType)
    {
        case 0:
        {
            // With t = 1, a is 1 and c is 1/3: the b values are 1/3, 2/3, 1/3, a1 is 0 and a2 is
            // 1/3. The gain at 0 Hz is (4/3) / (4/3) = 1.
            const auto a = 1.0 / t;
            const auto c = 1.0 / (1.0 + a + a * a);
            return asFloats (c, 2.0 * c, c, 2.0 * c * (1.0 - a * a), c * (1.0 - a + a * a));
        }
        case 1:
        {
            const auto c = 1.0 / (1.0 + t + t * t);
            return asFloats (c, -2.0 * c, c, 2.0 * c * (t * t - 1.0), c * (1.0 - t + t * t));
        }
        case 2:
        {
            // The numerator is the denominator in reverse order, which gives a gain of 1 at each
            // frequency; only the phase turns, so the magnitude curve is flat.
            const auto a = 1.0 / t;
            const auto c = 1.0 / (1.0 + a + a * a);
            const auto d = c * (1.0 - a + a * a);
            const auto e = 2.0 * c * (1.0 - a * a);
            return asFloats (d, e, 1.0, e, d);
        }
        default:
            return {};
    }
}

void jlinkwitzriley::onComplexDataEvent (taiv::ComplexDataUIUpdaterBase::EventType t, const juce::var&)
{
    if (t == taiv::ComplexDataUIUpdaterBase::EventType::ContentEdit)
        publishWithSampleRate();
}

void jlinkwitzriley::postDisplayUpdate() noexcept
{
    if (auto* fd = getFilterData())
    {
        const taiv::ReadWriteSpinLock::ScopedTryReadLock sl (fd->getDataLock());
        fd->getUpdater().sendEvent (taiv::ComplexDataUIUpdaterBase::EventType::ContentEdit, 0,
                                    juce::sendNotificationAsync);
    }
}

} // namespace scriptnode::jdsp
