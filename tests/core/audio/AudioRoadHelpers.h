#pragma once

#include "controller/MainController.h"
#include "core/audio/ChunkedRenderer.h"
#include "core/threads/KillStateHandler.h"
#include "controller/SampleManager.h"
#include "tests/support/AudioRoadFixtures.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

namespace taiv::test
{

/** A controller whose root chain records what each render call receives. */
class RootStandIn : public MainController,
                    public ChunkRecorder
{
public:
    // The loading thread is stopped here, while the controller's members still exist; they are
    // destroyed only after this body has run.
    ~RootStandIn() override { getSampleManager().stopLoadingThread (5000); }

    int numRootChannels = 2;
    juce::StringArray consoleLines;

protected:
    // Nothing is rendered into the buffer: the recorder gets the chunk as it arrives, along with
    // the audio road's master event buffer, which is how tests see events such as transport notes.
    void renderChunk (juce::AudioBuffer<float>& b, juce::MidiBuffer& midi) override
    {
        record (b, midi, &getAudioRoad().masterEventBuffer);
    }

    int getRootNumChannels() const override { return numRootChannels; }
    void writeAudioConsoleLine (const juce::String& text) override { consoleLines.add (text); }
};

/** A host play head whose answer the test sets. */
struct FakePlayHead : public juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        // With answers set to false the play head behaves like a host that gives no position at
        // all.
        if (! answers)
            return {};

        return info;
    }

    // Arguments left out go back to zero rather than keeping their earlier value. The position
    // does not move by itself, so blocks see the same one until the next call.
    void set (double bpm, int num, int den, bool playing, double ppq = 0.0, juce::int64 samples = 0, double lastBar = 0.0)
    {
        info.setBpm (bpm);
        info.setTimeSignature (TimeSignature { num, den });
        info.setIsPlaying (playing);
        info.setPpqPosition (ppq);
        info.setTimeInSamples (samples);
        info.setPpqPositionOfLastBarStart (lastBar);
    }

    bool answers = true;
    PositionInfo info;
};

/** Just enough of a plug-in to carry a play head. */
struct PlayHeadCarrier : public juce::AudioProcessor
{
    const juce::String getName() const override { return "carrier"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};

/** A root stand-in whose audio road reads the host position from a fake play
    head; the controller goes first, before what it points at. */
struct RootWithPlayHead
{
    RootWithPlayHead()
    {
        carrier.setPlayHead (&playHead);
        mc.setAudioProcessorForPlayHead (&carrier);
    }

    PlayHeadCarrier carrier;
    FakePlayHead playHead;
    // Members are destroyed in reverse order of declaration, so mc has to stay last: it holds the
    // carrier's address until it is gone.
    RootStandIn mc;
};

/** Records every tempo and beat call. */
struct RecordingTempoListener : public TempoListener
{
    void tempoChanged (double t) override { tempos.add (t); }
    void onTransportChange (bool p) override { transport.add (p); }
    // Each call adds one entry to both arrays, so beats[i] and bars[i] belong to the same call.
    // Adding may allocate unless storage was reserved, which matters to tests that count heap
    // calls.
    void onBeatChange (int b, bool bar) override { beats.add (b); bars.add (bar); }
    void onGridChange (int i, uint16_t ts, bool first) override { grids.add ({ i, (int) ts, first }); }
    void onSignatureChange (int n, int d) override { signatures.add ({ n, d }); }

    struct Grid { int index, timestamp; bool first; };

    juce::Array<double> tempos;
    juce::Array<bool> transport, bars;
    juce::Array<int> beats;
    juce::Array<Grid> grids;
    juce::Array<std::pair<int, int>> signatures;
};

} // namespace taiv::test
