#pragma once

#include "dsp/filters/MultiChannelFilter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <memory>

namespace taiv
{

/** The switchable filter of the filter module: eighteen modes over the filter
    types, held as one filter (a bank for one voice) or one filter per voice.
    A mode of another type builds a new set of filters outside the lock and
    swaps it in under a short spin lock, so the audio thread sees either the old
    set or the new one. Processing, resets and setters take the same lock and
    never allocate; only setMode (on any thread) builds. */
class FilterBank
{
public:
    enum FilterMode
    {
        LowPass = 0,
        HighPass,
        LowShelf,
        HighShelf,
        Peak,
        ResoLow,
        StateVariableLP,
        StateVariableHP,
        Moog,
        OnePoleLowPass,
        OnePoleHighPass,
        StateVariablePeak,
        StateVariableNotch,
        StateVariableBandPass,
        Allpass,
        LadderFourPoleLP,
        LadderFourPoleHP,
        RingMod,
        numFilterModes
    };

    /** Indices of the filter types a mode runs on. */
    enum SubTypeIndex
    {
        MoogType = 0,
        LadderType,
        StateVariableType,
        StaticBiquadType = 4,
        OnePoleType,
        PhaseAllpassType,
        RingmodType,
        NoType = 9
    };

    static constexpr int maxVoices = 256;

    /** The current filters, of one type: one filter or one per voice. */
    class InternalBankBase
    {
    public:
        explicit InternalBankBase (int subTypeIndex) : subType (subTypeIndex) {}
        virtual ~InternalBankBase() = default;

        virtual void setSampleRate (double sampleRate) noexcept = 0;
        virtual void setMode (int mode) noexcept = 0;
        virtual void setSmoothingTime (double seconds) noexcept = 0;
        virtual void setFrequency (double f) noexcept = 0;
        virtual void setQ (double q) noexcept = 0;
        virtual void setGain (double g) noexcept = 0;

        /** The voice's filter (or the one filter) jumps to its values and clears its state. */
        virtual void reset (int voiceIndex) noexcept = 0;

        /** Runs the voice's filter (the one filter for voice -1 or a mono bank). */
        virtual void process (FilterRenderData& r) noexcept = 0;

        virtual int getNumFilters() const noexcept = 0;

        const int subType;
    };

    /** numVoices 1 makes a bank of one filter; other counts one filter per voice (at most 256). */
    explicit FilterBank (int numVoices);
    ~FilterBank();

    /** Stores the mode; a mode of another type or submode rebuilds the filters.
        Modes without a filter of their own (and values outside the table) leave
        the running filters as they are. */
    void setMode (int newMode);
    void setType (int newSubType, int newSubMode);

    void setFrequency (double f) noexcept;
    void setGain (float g) noexcept;
    void setQ (double q) noexcept;
    void setSampleRate (double newSampleRate) noexcept;

    /** Audio thread: the filter of a voice (or the one filter) over the render data. */
    void process (FilterRenderData& r) noexcept;

    /** Audio thread: a voice's filter starts fresh at its values. */
    void resetVoice (int voiceIndex) noexcept;

    int getMode() const noexcept { return mode.load(); }
    double getFrequency() const noexcept { return frequency.load(); }
    float getGain() const noexcept { return gain.load(); }
    double getQ() const noexcept { return q.load(); }
    double getSampleRate() const noexcept { return sampleRate.load(); }
    int getSubType() const noexcept { return subType; }
    int getSubMode() const noexcept { return subMode; }
    int getNumVoices() const noexcept { return numVoices; }
    int getNumFilters() const noexcept;

    std::atomic<float> displayFrequencyFactor { 1.0f }, displayGainFactor { 1.0f };
    std::atomic<int> displayVoice { -1 };

    /** The response of a mode for drawing, approximated by one biquad (zeros for an unknown mode). */
    static juce::IIRCoefficients getDisplayCoefficients (int mode, double frequency, double q, float gain, double sampleRate);

    /** Whether a mode has a filter of its own in this build. */
    static bool hasFilter (int mode) noexcept;

    /** An int flag taken by compare-and-swap: 20 immediate retries, then yielding ones. */
    class ScopedSpinLock
    {
    public:
        explicit ScopedSpinLock (std::atomic<int>& flag) noexcept;
        ~ScopedSpinLock() noexcept { flag.store (0, std::memory_order_release); }

    private:
        std::atomic<int>& flag;
    };

private:
    std::unique_ptr<InternalBankBase> createBank (int newSubType, int newSubMode) const;

    std::atomic<int> lock { 0 };
    std::atomic<int> mode { 6 };
    std::atomic<double> frequency { 20000.0 };
    std::atomic<float> gain { 1.0f };
    std::atomic<double> q { 1.0 };
    std::atomic<double> sampleRate { 44100.0 };
    const int numVoices;
    int subType = NoType;
    int subMode = -1;
    std::unique_ptr<InternalBankBase> bank;
};

} // namespace taiv
