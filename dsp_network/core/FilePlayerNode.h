#pragma once

#include "core/util/CheckedNumber.h"
#include "dsp/audiofile/NoteSample.h"
#include "dsp_network/DynamicParameter.h"
#include "dsp_network/VoiceStateArray.h"
#include "dsp_network/data/DataSlots.h"
#include "dsp_network/data/PolyphonicBase.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cmath>

namespace scriptnode::core
{

/** What the audio-file nodes share about their bound data: a one-shot hold
    that a binding waits for and the audio paths only try, so a block never
    sees half a binding, and the check that the bound views still show the
    data object's audio (the object frees replaced audio before its users are
    bound again). Binding runs on the thread that edits the slot, the checks on
    the audio thread under the object's read side. */
class BoundAudioFile
{
public:
    /** Binding side: waits for a running block. */
    struct ScopedBinding
    {
        explicit ScopedBinding (BoundAudioFile& b) : owner (b)
        {
            while (owner.hold.exchange (true, std::memory_order_acquire))
                taiv::ReadWriteSpinLock::pause();
        }

        ~ScopedBinding() { owner.hold.store (false, std::memory_order_release); }

        BoundAudioFile& owner;
    };

    /** Audio side: gives up at once when a binding runs. */
    struct ScopedUse
    {
        explicit ScopedUse (BoundAudioFile& b) noexcept : owner (b), held (! b.hold.exchange (true, std::memory_order_acquire)) {}

        ~ScopedUse()
        {
            if (held)
                owner.hold.store (false, std::memory_order_release);
        }

        BoundAudioFile& owner;
        const bool held;
    };

    /** Remembers which audio the record shows; call under ScopedBinding. */
    void bind (const snex::ExternalData& d) noexcept
    {
        file = dynamic_cast<taiv::MultiChannelAudioBuffer*> (d.obj);
        view = nullptr;
        viewSize = 0;

        if (file != nullptr)
        {
            if (d.isXYZ != 0)
            {
                view = d.data;
                viewSize = d.numSamples;
            }
            else if (file->getBuffer().getNumChannels() > 0)
            {
                view = file->getBuffer().getArrayOfReadPointers()[0];
                viewSize = file->getBuffer().getNumSamples();
            }
        }
    }

    /** Under the object's read side: the views point at its current audio. */
    bool isCurrent (const snex::ExternalData& d) const noexcept
    {
        if (file == nullptr)
            return d.obj != nullptr;

        if (d.isXYZ != 0)
            return view == (const void*) file->getXYZItems().begin() && viewSize == file->getXYZItems().size();

        const auto& b = file->getBuffer();
        return b.getNumChannels() > 0 && view == (const void*) b.getArrayOfReadPointers()[0] && viewSize == b.getNumSamples();
    }

private:
    std::atomic<bool> hold { false };
    taiv::MultiChannelAudioBuffer* file = nullptr;
    const void* view = nullptr;
    int viewSize = 0;
};

/** One voice of the file player: where it reads (in samples at the processing
    rate), how far it moves per sample, the "FreqRatio" factor, and a reset that
    a "PlaybackMode" change leaves for the audio thread. Setters write single
    words; the audio paths own the running position. */
struct FilePlayerVoice
{
    std::atomic<double> position { 0.0 };
    std::atomic<double> increment { 0.0 };
    std::atomic<double> speed { 1.0 };
    std::atomic<bool> resetPending { false };
};

/** Plays the audio of its file slot: "Static" loops it from the start, "Signal
    in" reads it at the position the input gives (0 first, 1 last sample), "MIDI"
    restarts it on every note-on at the note's speed, picking the sample of a
    multi-sample set by key and velocity. Static and MIDI add to the signal,
    Signal in replaces it. NV 256 keeps a position and a sample per voice. Reads
    stay inside the channels whatever the loop range; the audio thread takes the
    data only without waiting and never allocates. */
template <int NV> class file_player : public data::base, public polyphonic_base
{
public:
    enum PlaybackMode
    {
        Static = 0,
        SignalIn,
        Midi
    };

    file_player() : polyphonic_base ("file_player")
    {
        NodeFlagRegistry::addNodeId ("file_player", juce::Identifier ("IsProcessingTaivEvent"));
    }

    static const char* getDescription() { return "A simple file player with multiple playback modes"; }

    void prepare (PrepareSpecs ps) noexcept
    {
        specs = ps;

        if (ps.sampleRate > 0.0)
            sampleRateRatio = externalData.sampleRate / ps.sampleRate;

        voices.prepare (ps);
        records.prepare (ps);
        reset();
    }

    /** Restarts the addressed voices from the start at the speed of note 64.
        A binding running meanwhile resets them itself. */
    void reset() noexcept
    {
        BoundAudioFile::ScopedUse use (bound);

        if (use.held)
            resetAddressedVoices();
    }

    /** Binding side (the slot holds the object's write lock): every record is
        emptied so no voice reads replaced audio, then the voices restart. */
    void attachExternalData (const snex::ExternalData& d, int index) override
    {
        BoundAudioFile::ScopedBinding sb (bound);
        data::base::attachExternalData (d, index);
        bound.bind (d);

        for (auto& r : records)
            r.clear (64.0, 1);

        if (specs.isValid())
        {
            sampleRateRatio = externalData.sampleRate / specs.sampleRate;
            voices.prepare (specs);
            records.prepare (specs);
            resetAddressedVoices();
        }

        voices.forEachAddressed ([] (FilePlayerVoice& s)
        {
            s.increment.store (0.0, std::memory_order_relaxed);
            s.position.store (0.0, std::memory_order_relaxed);
        });

        resetAddressedVoices();
    }

    void handleEvent (taiv::TaivEvent& e) noexcept
    {
        if (mode.load (std::memory_order_relaxed) != Midi || ! e.isNoteOn())
            return;

        BoundAudioFile::ScopedUse use (bound);

        if (! use.held)
            return;

        const int v = currentVoice();
        auto& rec = records[v];
        double f;

        if (snex::findNoteSample (externalData, rec, e.getNoteNumber(), e.getVelocity(), e.getTransposeAmount()))
        {
            f = rec.getPitchFactor();
        }
        else
        {
            double d = 1.0;

            if (e.getCoarseDetune() != 0 || e.getFineDetune() != 0)
                d = std::pow (2.0, (e.getCoarseDetune() + e.getFineDetune() / 100.0) / 12.0);

            f = 440.0 * std::pow (2.0, (e.getNoteNumber() + e.getTransposeAmount() - 69) / 12.0) * d
                / rootFrequency.load (std::memory_order_relaxed);
        }

        voices[v].increment.store (f, std::memory_order_relaxed);
        voices[v].position.store (0.0, std::memory_order_relaxed);
    }

    void process (ProcessBlockData& d) noexcept
    {
        if (d.numChannels != 1 && d.numChannels != 2)
            return;

        const int m = mode.load (std::memory_order_relaxed);
        BoundAudioFile::ScopedUse use (bound);

        if (! use.held)
            return;

        const int v = currentVoice();
        takePendingReset (v);

        taiv::ReadWriteSpinLock::ScopedTryReadLock sl (lockOf());

        if (! sl.ok())
            return;

        auto& rec = records[v];

        if (! isUsable (rec))
        {
            if (m == SignalIn)
                for (int c = 0; c < d.numChannels; ++c)
                    juce::FloatVectorOperations::clear (d.channels[c], d.numSamples);

            return;
        }

        auto& s = voices[v];

        if (d.numSamples > 0)
            postBlockDisplay (m, rec, s, d.channels[0][0]);

        float frame[2];

        for (int i = 0; i < d.numSamples; ++i)
        {
            for (int c = 0; c < d.numChannels; ++c)
                frame[c] = d.channels[c][i];

            if (m == SignalIn)
                positionRead (rec, frame, d.numChannels);
            else
                loopRead (rec, s, frame, d.numChannels);

            for (int c = 0; c < d.numChannels; ++c)
                d.channels[c][i] = frame[c];
        }
    }

    void processFrame (float* frame, int numChannels) noexcept
    {
        BoundAudioFile::ScopedUse use (bound);

        if (! use.held)
            return;

        const int v = currentVoice();
        takePendingReset (v);

        taiv::ReadWriteSpinLock::ScopedTryReadLock sl (lockOf());

        if (! sl.ok())
            return;

        auto& rec = records[v];
        auto& s = voices[v];
        const bool usable = isUsable (rec);
        const int m = mode.load (std::memory_order_relaxed);

        if (m == Static || m == Midi)
        {
            if (advanceDisplayCounter() && usable)
                postDisplay ((float) std::fmod (s.position.load (std::memory_order_relaxed) * sampleRateRatio,
                                                (double) rec.left.numSamples));

            if (usable)
                loopRead (rec, s, frame, numChannels);
        }
        else if (m == SignalIn)
        {
            if (! usable)
            {
                for (int c = 0; c < juce::jmin (2, numChannels); ++c)
                    frame[c] = 0.0f;

                return;
            }

            if (advanceDisplayCounter())
                postDisplay ((float) rec.left.numSamples * clampedPosition (frame[0]));

            positionRead (rec, frame, numChannels);
        }
    }

    //==============================================================================
    void setPlaybackMode (double v) noexcept
    {
        mode.store (taiv::checkedInt (v, getPlaybackMode()), std::memory_order_relaxed);

        // The audio thread owns the records: it resets the voices itself.
        voices.forEachAddressed ([] (FilePlayerVoice& s) { s.resetPending.store (true, std::memory_order_release); });
    }

    void setGate (double v) noexcept
    {
        const bool on = v > 0.5;

        voices.forEachAddressed ([on] (FilePlayerVoice& s)
        {
            if (on)
            {
                s.position.store (0.0, std::memory_order_relaxed);
                s.increment.store (1.0, std::memory_order_relaxed);
            }
            else
            {
                s.increment.store (0.0, std::memory_order_relaxed);
            }
        });
    }

    void setRootFrequency (double v) noexcept
    {
        rootFrequency.store (taiv::checkedFloat<double> (v, rootFrequency.load (std::memory_order_relaxed), 20.0, 8000.0), std::memory_order_relaxed);
    }

    void setFreqRatio (double v) noexcept
    {
        voices.forEachAddressed ([v] (FilePlayerVoice& s) { s.speed.store (v, std::memory_order_relaxed); });
    }

    void createParameters (juce::Array<ParameterSpec>& list)
    {
        ParameterSpec m (0, "PlaybackMode", 0.0f, 2.0f, 0.0f, 1.0f, 1.0f);
        m.valueNames = { "Static", "Signal in", "MIDI" };
        m.setCallback (this, [] (void* o, double v) { static_cast<file_player*> (o)->setPlaybackMode (v); });
        list.add (m);

        ParameterSpec g (1, "Gate", 0.0f, 1.0f, 1.0f, 1.0f, 1.0f);
        g.setCallback (this, [] (void* o, double v) { static_cast<file_player*> (o)->setGate (v); });
        list.add (g);

        ParameterSpec r (2, "RootFrequency", 20.0f, 2000.0f, 440.0f, 1.0f, 0.0f);
        r.setCallback (this, [] (void* o, double v) { static_cast<file_player*> (o)->setRootFrequency (v); });
        list.add (r);

        ParameterSpec f (3, "FreqRatio", 0.0f, 2.0f, 1.0f, 1.0f, 0.01f);
        f.setCallback (this, [] (void* o, double v) { static_cast<file_player*> (o)->setFreqRatio (v); });
        list.add (f);
    }

    //==============================================================================
    const FilePlayerVoice& getVoice (int v) const noexcept { return voices[v]; }
    const snex::NoteSample& getRecord (int v) const noexcept { return records[v]; }
    double getSampleRateRatio() const noexcept { return sampleRateRatio; }
    double getRootFrequency() const noexcept { return rootFrequency.load(); }
    int getPlaybackMode() const noexcept { return mode.load(); }

    /** The loop read of one channel: position x (in samples of the data), the
        loop indices of the channel; linear between the two neighbours. */
    static float readLooped (const snex::NoteSample::Channel& ch, const snex::LoopIndex& loop, int i, float fraction) noexcept
    {
        const int ia = loop (i);
        const int ib = i < 0 ? 0 : loop (i + 1);
        const float a = ch.data[juce::jmin (ia, ch.numSamples - 1)];
        const float b = ch.data[juce::jmin (ib, ch.numSamples - 1)];
        return (float) ((double) a + ((double) b - (double) a) * (double) fraction);
    }

private:
    /** Positions far beyond any sample are folded back into the loop, so the
        integer index never overflows however long a voice plays. */
    static constexpr double foldLimit = 1.0e9;

    static float clampedPosition (float u) noexcept { return u > 0.0f ? (u < 1.0f ? u : 1.0f) : 0.0f; }

    taiv::ReadWriteSpinLock& lockOf() noexcept { return externalData.obj != nullptr ? externalData.obj->getDataLock() : noDataLock; }

    int currentVoice() const noexcept { return NV == 1 ? 0 : juce::jmax (0, voices.resolveVoice()); }

    template <typename F> void forEachVoiceIndex (F&& f) noexcept
    {
        const int v = voices.resolveVoice();

        if (v == -1)
            for (int i = 0; i < NV; ++i)
                f (i);
        else
            f (v);
    }

    void resetAddressedVoices() noexcept
    {
        forEachVoiceIndex ([this] (int v) { resetVoice (v); });
    }

    void resetVoice (int v) noexcept
    {
        auto& s = voices[v];
        s.resetPending.store (false, std::memory_order_relaxed);

        if (mode.load (std::memory_order_relaxed) == Midi)
            return;

        if (snex::findNoteSample (externalData, records[v], 64, 1, 0))
            s.increment.store (records[v].getPitchFactor(), std::memory_order_relaxed);

        s.position.store (0.0, std::memory_order_relaxed);
    }

    void takePendingReset (int v) noexcept
    {
        auto& s = voices[v];

        if (s.resetPending.load (std::memory_order_relaxed) && s.resetPending.exchange (false, std::memory_order_acquire))
            resetVoice (v);
    }

    bool isUsable (const snex::NoteSample& rec) const noexcept
    {
        const auto& d = externalData;
        return d.dataType != snex::ExternalData::DataType::NoType && d.numSamples != 0 && d.numChannels != 0
               && d.data != nullptr && d.obj != nullptr && rec.hasAudio() && bound.isCurrent (d);
    }

    bool advanceDisplayCounter() noexcept
    {
        const bool wraps = displayCounter >= 1024;
        displayCounter = wraps ? 0 : displayCounter + 1;
        return wraps;
    }

    void postDisplay (float v) noexcept
    {
        if (externalData.obj != nullptr)
            externalData.obj->getUpdater().postDisplayValue (v);
    }

    void postBlockDisplay (int m, const snex::NoteSample& rec, const FilePlayerVoice& s, float firstLeft) noexcept
    {
        if (m == SignalIn)
        {
            postDisplay ((float) rec.left.numSamples * clampedPosition (firstLeft));
            return;
        }

        const double pos = s.position.load (std::memory_order_relaxed);
        const int p = pos < foldLimit ? taiv::checkedInt (pos, 0) : 0;
        const snex::LoopIndex loop (rec.rangeStart, rec.rangeEnd, rec.left.numSamples);
        postDisplay ((float) (p < loop.loopStart ? juce::jmax (0, p) : loop (p)));
    }

    void loopRead (const snex::NoteSample& rec, FilePlayerVoice& s, float* frame, int numChannels) noexcept
    {
        const double inc = s.increment.load (std::memory_order_relaxed);

        if (inc == 0.0)
            return;

        const snex::LoopIndex loopL (rec.rangeStart, rec.rangeEnd, rec.left.numSamples);
        double p = s.position.load (std::memory_order_relaxed);
        double x = p * sampleRateRatio;

        if (! (std::abs (x) < foldLimit))
        {
            // Same sample, smaller number: fold by whole loops (or restart).
            x = std::isfinite (x) && x > 0.0 ? loopL.loopStart + std::fmod (x - loopL.loopStart, (double) loopL.loopLength) : 0.0;
            p = sampleRateRatio > 0.0 ? x / sampleRateRatio : 0.0;
        }

        s.position.store (p + inc * s.speed.load (std::memory_order_relaxed), std::memory_order_relaxed);

        const int i = (int) x;
        const float fraction = (float) (x - (double) i);
        const float l = readLooped (rec.left, loopL, i, fraction);
        float r = l;

        if (numChannels > 1 && rec.right.data != rec.left.data)
        {
            const snex::LoopIndex loopR (rec.rangeStart, rec.rangeEnd, rec.right.numSamples);
            r = readLooped (rec.right, loopR, i, fraction);
        }

        frame[0] += l;

        if (numChannels > 1)
            frame[1] += r;
    }

    static float readAt (const snex::NoteSample::Channel& ch, float u) noexcept
    {
        const int n = ch.numSamples;
        const float x = (float) n * u;
        const int i = (int) x;
        const float fraction = x - (float) i;
        const float a = ch.data[juce::jlimit (0, n - 1, i)];
        const float b = ch.data[juce::jlimit (0, n - 1, i + 1)];
        return (b - a) * fraction + a;
    }

    void positionRead (const snex::NoteSample& rec, float* frame, int numChannels) noexcept
    {
        const float u = clampedPosition (frame[0]);
        frame[0] = readAt (rec.left, u);

        if (numChannels > 1)
            frame[1] = rec.right.numSamples > 0 ? readAt (rec.right, u) : frame[0];
    }

    VoiceStateArray<snex::NoteSample, NV> records;
    double sampleRateRatio = 1.0;
    std::atomic<double> rootFrequency { 440.0 };
    int displayCounter = 0;
    std::atomic<int> mode { Static };
    VoiceStateArray<FilePlayerVoice, NV> voices;
    PrepareSpecs specs;
    BoundAudioFile bound;
    taiv::ReadWriteSpinLock noDataLock;
};

} // namespace scriptnode::core
