/*
 * Maps each filter mode to a filter type and submode, owns the filters for it, and forwards
 * parameters, resets and audio to them. Parameter setters keep an atomic copy of the value and
 * then pass it to the current bank under the spin lock; setType reads those copies to prepare the
 * next bank. A new bank is built before the lock is taken and the old one is freed after it is
 * released, so the audio thread never waits on an allocation made here. The display curves use
 * nothing but their arguments.
 */
#include "dsp/filters/FilterBank.h"

#include "dsp/filters/LadderSubType.h"
#include "dsp/filters/MoogFilterSubType.h"
#include "dsp/filters/PhaseAllpassSubType.h"
#include "dsp/filters/RingmodFilterSubType.h"
#include "dsp/filters/SimpleOnePoleSubType.h"
#include "dsp/filters/StateVariableFilterSubType.h"
#include "dsp/filters/StaticBiquadSubType.h"

#include <thread>

namespace taiv
{

namespace
{
// One row of the mode table. A mode's value is used directly as the row index, so rows must stay
// in the order of the FilterMode enum.
struct ModeEntry
{
    int subType;
    int subMode;
};

// StateVariablePeak and LadderFourPoleHP have no filter of their own: they keep the running one.
constexpr ModeEntry modeTable[FilterBank::numFilterModes] = {
    { FilterBank::StaticBiquadType, StaticBiquadSubType::LowPass },
    { FilterBank::StaticBiquadType, StaticBiquadSubType::HighPass },
    { FilterBank::StaticBiquadType, StaticBiquadSubType::LowShelf },
    { FilterBank::StaticBiquadType, StaticBiquadSubType::HighShelf },
    { FilterBank::StaticBiquadType, StaticBiquadSubType::Peak },
    { FilterBank::StaticBiquadType, StaticBiquadSubType::ResoLow },
    { FilterBank::StateVariableType, StateVariableFilterSubType::LP },
    { FilterBank::StateVariableType, StateVariableFilterSubType::HP },
    { FilterBank::MoogType, 0 },
    { FilterBank::OnePoleType, SimpleOnePoleSubType::LP },
    { FilterBank::OnePoleType, SimpleOnePoleSubType::HP },
    { FilterBank::NoType, -1 }, // StateVariablePeak
    { FilterBank::StateVariableType, StateVariableFilterSubType::Notch },
    { FilterBank::StateVariableType, StateVariableFilterSubType::BP },
    { FilterBank::PhaseAllpassType, 0 },
    { FilterBank::LadderType, 0 },
    { FilterBank::NoType, -1 }, // LadderFourPoleHP
    { FilterBank::RingmodType, 0 },
};

template <class SubType> void configure (MultiChannelFilter<SubType>& f, int mode) noexcept
{
    f.setType (mode);
}

// Serves a bank of exactly one voice. Voice numbers are ignored, so a reset or a render for any
// voice reaches the same filter.
template <class SubType> class MonoBank : public FilterBank::InternalBankBase
{
public:
    MonoBank (int index, int mode) : InternalBankBase (index) { configure (filter, mode); }

    void setSampleRate (double sr) noexcept override { filter.setSampleRate (sr); }
    void setMode (int m) noexcept override { filter.setType (m); }
    void setSmoothingTime (double s) noexcept override { filter.setSmoothing (s); }
    void setFrequency (double f) noexcept override { filter.setFrequency (f); }
    void setQ (double v) noexcept override { filter.setQ (v); }
    void setGain (double g) noexcept override { filter.setGain (g); }
    void reset (int) noexcept override { filter.reset(); }
    void process (FilterRenderData& r) noexcept override { filter.process (r); }
    int getNumFilters() const noexcept override { return 1; }

private:
    MultiChannelFilter<SubType> filter;
};

template <class SubType> class PolyBank : public FilterBank::InternalBankBase
{
public:
    // The clamped count sizes the array, with one element added for the spare: 300 voices give 256
    // filters and the spare, 0 voices give the spare alone.
    PolyBank (int index, int mode, int numVoices)
        : InternalBankBase (index), n (juce::jlimit (0, FilterBank::maxVoices, numVoices)),
          filters (new MultiChannelFilter<SubType>[(size_t) n + 1])
    {
        forEach ([mode] (auto& f) { configure (f, mode); });
        configure (filters[(size_t) n], mode);
    }

    void setSampleRate (double sr) noexcept override { forEach ([sr] (auto& f) { f.setSampleRate (sr); }); }
    void setMode (int m) noexcept override { forEach ([m] (auto& f) { f.setType (m); }); }
    void setSmoothingTime (double s) noexcept override { forEach ([s] (auto& f) { f.setSmoothing (s); }); }
    void setFrequency (double v) noexcept override { forEach ([v] (auto& f) { f.setFrequency (v); }); }
    void setQ (double v) noexcept override { forEach ([v] (auto& f) { f.setQ (v); }); }
    void setGain (double v) noexcept override { forEach ([v] (auto& f) { f.setGain (v); }); }
    void reset (int voice) noexcept override { get (voice).reset(); }
    void process (FilterRenderData& r) noexcept override { get (r.voiceIndex).process (r); }
    int getNumFilters() const noexcept override { return n; }

private:
    // Voices beyond the count share the spare filter rather than reading past the array.
    MultiChannelFilter<SubType>& get (int voice) noexcept
    {
        // With 8 voices, voice 7 gets element 7, while voice 8 and voice -1 both get element 8.
        return filters[juce::isPositiveAndBelow (voice, n) ? (size_t) voice : (size_t) n];
    }

    template <typename F> void forEach (F&& f) noexcept
    {
        for (int i = 0; i < n; ++i)
            f (filters[(size_t) i]);
    }

    // Must be declared before the array: members are initialised in declaration order, and the
    // allocation reads n.
    const int n;
    std::unique_ptr<MultiChannelFilter<SubType>[]> filters;
};

template <class SubType> std::unique_ptr<FilterBank::InternalBankBase> makeBank (int index, int mode, int numVoices)
{
    if (numVoices == 1)
        return std::make_unique<MonoBank<SubType>> (index, mode);

    return std::make_unique<PolyBank<SubType>> (index, mode, numVoices);
}
} // namespace

// The flag records no owner, so a thread that takes it twice spins forever. Code holding the lock
// must therefore not call another method that locks. The acquire here pairs with the release in
// the destructor, which makes the previous holder's changes to the bank visible to the next one.
FilterBank::ScopedSpinLock::ScopedSpinLock (std::atomic<int>& f) noexcept : flag (f)
{
    for (int attempt = 0;; ++attempt)
    {
        // Has to be set again on each pass, because a failed exchange overwrites it with the value
        // found. Left at 1, the next attempt would match a lock that is still held and appear to
        // take it.
        int expected = 0;

        if (flag.compare_exchange_weak (expected, 1, std::memory_order_acquire))
            return;

        if (attempt >= 20)
            std::this_thread::yield();
    }
}

FilterBank::FilterBank (int voices) : numVoices (voices)
{
    // The subtype starts as NoType, so this call cannot return early and does build a bank. The
    // setters, process and resetVoice use the bank without a null check and depend on that.
    setType (StateVariableType, StateVariableFilterSubType::LP);

    ScopedSpinLock sl (lock);
    bank->setSampleRate (sampleRate.load());
}

FilterBank::~FilterBank() = default;

bool FilterBank::hasFilter (int m) noexcept
{
    // The range test comes first because the mode is then used as an index; && skips the lookup
    // when it fails.
    return juce::isPositiveAndBelow (m, (int) numFilterModes) && modeTable[m].subType != NoType;
}

// Returns null for NoType and for any index without a case, which setType takes as a request to
// keep the running bank.
std::unique_ptr<FilterBank::InternalBankBase> FilterBank::createBank (int newSubType, int newSubMode) const
{
    switch (newSubType)
    {
        case StateVariableType: return makeBank<StateVariableFilterSubType> (newSubType, newSubMode, numVoices);
        case StaticBiquadType:     return makeBank<StaticBiquadSubType> (newSubType, newSubMode, numVoices);
        case OnePoleType:       return makeBank<SimpleOnePoleSubType> (newSubType, newSubMode, numVoices);
        case MoogType:          return makeBank<MoogFilterSubType> (newSubType, newSubMode, numVoices);
        case LadderType:        return makeBank<LadderSubType> (newSubType, newSubMode, numVoices);
        case PhaseAllpassType:  return makeBank<PhaseAllpassSubType> (newSubType, newSubMode, numVoices);
        case RingmodType:       return makeBank<RingmodFilterSubType> (newSubType, newSubMode, numVoices);
        default:                   return {};
    }
}

void FilterBank::setMode (int newMode)
{
    if (newMode == mode.load())
        return;

    // Stored even when the mode has no filter, so getMode reports the request while the former
    // filter goes on. After Moog, StateVariablePeak still runs the Moog filter, and a return to
    // Moog finds type and submode unchanged and builds nothing.
    mode.store (newMode);

    if (hasFilter (newMode))
        setType (modeTable[newMode].subType, modeTable[newMode].subMode);
}

// Leaves the stored mode as it is, so after a direct call getMode still reports the last value
// given to setMode.
void FilterBank::setType (int newSubType, int newSubMode)
{
    if (newSubType == subType && newSubMode == subMode)
        return;

    auto newBank = createBank (newSubType, newSubMode);

    if (newBank == nullptr)
        return;

    // The new bank is still private to this call, so it can be set up without the lock.
    newBank->setFrequency (frequency.load());
    newBank->setGain (gain.load());
    newBank->setQ (q.load());
    // The rate comes last: it snaps the ramps to the values, so the new filters start without a ramp.
    newBank->setSampleRate (sampleRate.load());

    {
        ScopedSpinLock sl (lock);
        subType = newSubType;
        subMode = newSubMode;
        // Afterwards newBank owns the old filters and frees them when the function returns, once
        // the inner scope has released the lock.
        std::swap (bank, newBank);
    }
}

void FilterBank::setFrequency (double f) noexcept
{
    // Stored exactly as given, without a limit, so getFrequency returns the caller's number.
    frequency.store (f);
    ScopedSpinLock sl (lock);
    bank->setFrequency (f);
}

void FilterBank::setGain (float g) noexcept
{
    gain.store (g);
    ScopedSpinLock sl (lock);
    bank->setGain (g);
}

void FilterBank::setQ (double newQ) noexcept
{
    q.store (newQ);
    ScopedSpinLock sl (lock);
    bank->setQ (newQ);
}

void FilterBank::setSampleRate (double newSampleRate) noexcept
{
    sampleRate.store (newSampleRate);
    ScopedSpinLock sl (lock);
    bank->setSampleRate (newSampleRate);
}

void FilterBank::process (FilterRenderData& r) noexcept
{
    // Held for the whole render, so a setter or a bank swap on another thread waits until this
    // block is done.
    ScopedSpinLock sl (lock);
    bank->process (r);
}

void FilterBank::resetVoice (int voiceIndex) noexcept
{
    ScopedSpinLock sl (lock);
    bank->reset (voiceIndex);
}

int FilterBank::getNumFilters() const noexcept
{
    return bank != nullptr ? bank->getNumFilters() : 0;
}

juce::IIRCoefficients FilterBank::getDisplayCoefficients (int m, double f, double qValue, float g, double sr)
{
    juce::IIRCoefficients zero;

    for (auto& c : zero.coefficients)
        c = 0.0f;

    if (! juce::isPositiveAndBelow (m, (int) numFilterModes))
        return zero;

    if (sr < 1.0)
        sr = 44100.0;

    // The limits apply to the drawing alone: at 44100 Hz, a request for 30000 Hz is drawn at 22050
    // Hz.
    const auto F = juce::jlimit (20.0, sr * 0.5, f);
    const auto Q = juce::jlimit (0.3, 8.0, qValue);
    const auto G = juce::jlimit (0.01f, 32.0f, g);

    using C = juce::IIRCoefficients;

    switch (m)
    {
        case LowPass:
        // This overload takes no Q, so the curve of these two modes does not move when Q changes.
        case OnePoleLowPass:        return C::makeLowPass (sr, F);
        case ResoLow:
        case StateVariableLP:
        case Moog:                  return C::makeLowPass (sr, F, Q);
        // Doubled after the limit, so the ladder curves can reach a Q of 16.
        case LadderFourPoleLP:      return C::makeLowPass (sr, F, 2.0 * Q);
        case HighPass:
        case StateVariableHP:       return C::makeHighPass (sr, F, Q);
        case OnePoleHighPass:       return C::makeHighPass (sr, F);
        case LadderFourPoleHP:      return C::makeHighPass (sr, F, 2.0 * Q);
        case LowShelf:              return C::makeLowShelf (sr, F, Q, G);
        case HighShelf:             return C::makeHighShelf (sr, F, Q, G);
        case Peak:
        // Has a curve although hasFilter is false for it; the same goes for LadderFourPoleHP.
        case StateVariablePeak:     return C::makePeakFilter (sr, F, Q, G);
        case StateVariableNotch:    return C::makeNotchFilter (sr, F, Q);
        case StateVariableBandPass: return C::makeBandPass (sr, F, Q);
        case Allpass:
        // A ring modulator has no fixed frequency response, so it shares the all-pass curve, whose
        // magnitude is flat.
        case RingMod:               return C::makeAllPass (sr, F, Q);
        default:                    return zero;
    }
}

} // namespace taiv
