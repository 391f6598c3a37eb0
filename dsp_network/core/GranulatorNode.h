#pragma once

#include "dsp_network/core/FilePlayerNode.h"

#include <array>

namespace scriptnode::core
{

/** One grain: a stretch of the sample read at its own speed under a squared
    trapezoid window (a quarter rising, a half full, a quarter falling). */
struct Grain
{
    enum State
    {
        Rising = 0,
        Full,
        Falling,
        Idle
    };

    bool isIdle() const noexcept { return state == Idle; }

    /** Adds this grain's frame to (l, r) and moves it on. */
    void addFrame (float& l, float& r) noexcept
    {
        if (state == Idle)
            return;

        const float w = envelope * envelope * gain;
        const int i = (int) position;
        const float fraction = (float) (position - (double) i);
        l += read (left, i, fraction) * (w * leftGain);
        r += read (right, i, fraction) * (w * rightGain);

        position += increment;
        const int p = (int) position;
        const int n = left.numSamples;
        state = (p >= quarter) + (p >= n - quarter) + (p >= n);

        if (state == Rising)
            envelope += (float) increment * envelopeStep;
        else if (state == Full)
            envelope = 1.0f;
        else if (state == Falling)
            envelope -= (float) increment * envelopeStep;
    }

    static float read (const snex::NoteSample::Channel& ch, int i, float fraction) noexcept
    {
        const int c = juce::jmax (1, ch.numSamples);
        const float a = ch.data[juce::jlimit (0, c - 1, i)];
        const float b = ch.data[juce::jlimit (0, c - 1, i + 1)];
        return (float) ((double) a + ((double) b - (double) a) * (double) fraction);
    }

    double position = 0.0;
    double increment = 1.0;
    int quarter = 0;
    float envelopeStep = 1.0f;
    float envelope = 0.0f;
    int state = Idle;
    float gain = 1.0f;
    float leftGain = 1.0f, rightGain = 1.0f;
    snex::NoteSample::Channel left, right;
};

/** Plays held notes as clouds of up to 128 grains over the sample of its file
    slot, added to a stereo signal: grains start every "spacing" frames (jittered
    by up to 15 %), at the note of a held note picked at random, read around
    "Position", spread in the stereo field and detuned at random. Parameters are
    written from any thread as single words; the audio thread owns the grains
    and takes a "Pitch" change at its next block. Never allocates. */
class granulator : public data::base
{
public:
    static constexpr int NumGrains = 128;
    static constexpr int MaxHeldNotes = 7;

    granulator()
    {
        NodeFlagRegistry::addNodeId ("granulator", juce::Identifier ("UncompileableNode"));
    }

    static const char* getDescription() { return "A granular synthesiser"; }

    void prepare (PrepareSpecs ps) noexcept;
    void reset() noexcept
    {
        notesToForget.store (false, std::memory_order_relaxed);
        heldNotes.fill ({});
        numHeldNotes = 0;
    }

    /** The slot holds the object's write lock: grains stop, held notes go. */
    void attachExternalData (const snex::ExternalData& d, int index) override;

    void handleEvent (taiv::TaivEvent& e) noexcept;
    void process (ProcessBlockData& d) noexcept;
    void processFrame (float* frame, int numChannels) noexcept;

    void setPosition (double v) noexcept;
    void setPitch (double v) noexcept;
    void setGrainSize (double v) noexcept;
    void setDensity (double v) noexcept;
    void setSpread (double v) noexcept { spread.store ((float) v, std::memory_order_relaxed); }
    void setDetune (double v) noexcept { detune.store (taiv::checkedFloat<double> (v, detune.load(), 0.0, 1.0), std::memory_order_relaxed); }

    void createParameters (juce::Array<ParameterSpec>& list);

    /** Reseeds this node's generator: grains become repeatable. */
    void setRandomSeed (juce::int64 seed) noexcept { random.setSeed (seed); }

    // What the tests and the display read -----------------------------------------
    double getGrainLength() const noexcept { return grainLength.load(); }
    int getSpacing() const noexcept { return spacing.load(); }
    float getGainCompensation() const noexcept { return gainCompensation.load(); }
    int getNumHeldNotes() const noexcept { return notesToForget.load() ? 0 : numHeldNotes; }
    int getNumActiveGrains() const noexcept;
    const Grain& getGrain (int i) const noexcept { return grains[(size_t) i]; }

private:
    /** Spacing, grain length and gain from the parameters and rate; any thread. */
    void recompute() noexcept;

    /** Audio thread: a new "Pitch" rescales the running grains by new / old. */
    void takePitch() noexcept;

    /** Audio thread: forgets the held notes when new data asked for it. */
    void takeForgetNotes() noexcept;

    void schedule() noexcept;
    void startGrain (const snex::NoteSample& rec, double increment) noexcept;
    void handleNoteOff (const taiv::TaivEvent& e) noexcept;
    void processStereo (float& l, float& r) noexcept;
    bool isUsable() const noexcept;

    std::array<Grain, NumGrains> grains;
    std::atomic<float> gainCompensation { 1.0f };
    int frameCounter = 0;
    int lastGrainStart = 0;
    std::atomic<int> spacing { 20 };
    std::atomic<int> grainSize { 9000 };
    std::atomic<double> grainLength { 2000.0 };
    std::atomic<double> pitch { 1.0 };
    double appliedPitch = 1.0;
    std::atomic<double> sampleRate { 44100.0 };
    double dataSampleRate = 44100.0;
    std::atomic<double> density { 1.0 };
    std::atomic<double> detune { 0.0 };
    std::atomic<float> spread { 0.0f };
    std::atomic<double> position { 0.0 };
    bool sustain = false;
    std::array<taiv::TaivEvent, 8> heldNotes;
    int numHeldNotes = 0;
    std::array<taiv::TaivEvent, 8> sustainedNoteOffs;
    int numSustainedNoteOffs = 0;
    int nextNotePick = 0;
    std::atomic<bool> notesToForget { false };
    snex::NoteSample lookup;
    juce::Random random;
    BoundAudioFile bound;
};

} // namespace scriptnode::core
