#pragma once

#include "data/Table.h"
#include "modules/Chain.h"
#include "modules/Modulators.h"
#include "modules/ProcessorWithExternalData.h"

namespace taiv
{

class GlobalModulatorContainer;

/** What the three global modulators share: a link to a modulator in the
    "Global Modulators" chain of a global modulator container, made from a
    "container:modulator" text, with optional table and inversion. Links are
    weak and resolved at every evaluation; a missing link reads 1.0. Links
    change on the loading, message or script thread; evaluation runs on the
    audio thread and never allocates. */
class GlobalModulator : public LookupTableProcessor, public Chain::Handler::Listener
{
public:
    enum Parameters
    {
        UseTable = 0,
        Inverted,
        numParameters
    };

    enum SourceKind
    {
        VoiceStartSource = 0,
        TimeVariantSource,
        StaticTimeVariantSource
    };

    ~GlobalModulator() override;

    virtual int getSourceKind() const = 0;

    /** Links to the source the text names; true when both links hold. An empty
        text changes nothing and answers true. */
    bool connectToGlobalModulator (const juce::String& connectionText);

    static juce::String buildConnectionText (const Processor* container, const Processor* modulator);

    void restoreGlobalProperties (const juce::ValueTree& v);
    void exportGlobalProperties (juce::ValueTree& v) const;

    void linkedDataChanged (DataType, int) override;
    void processorChanged (EventType, Processor*) override;

    GlobalModulatorContainer* getConnectedContainer() const;
    Processor* getSourceModulator() const { return sourceModulator.get(); }
    const juce::String& getPendingConnection() const noexcept { return pendingConnection; }

    /** After a whole tree is restored: tries every pending connection below the root. */
    static void reconnectPendingConnections (Processor* root);

protected:
    GlobalModulator (MainControllerBase* mc, Processor& self);

    void tryPendingConnection();
    float applyTable (float input) noexcept;
    float getGlobalAttribute (int index) const;
    bool setGlobalAttribute (int index, float value, bool tableNeedsMoreThanHalf);

    Processor& self;
    SampleLookupTable* table = nullptr;
    bool useTable = false, inverted = false;

private:
    juce::String pendingConnection;
    juce::WeakReference<Processor> connectedContainer, sourceModulator;
    juce::Array<juce::WeakReference<Processor>> watchedContainers;
};

/** The container's stored start value of a voice-start source for the note. */
class GlobalVoiceStartModulator : public VoiceStartModulator, public GlobalModulator
{
public:
    GlobalVoiceStartModulator (MainControllerBase* mc, const juce::String& id, int numVoices, Modulation::Mode m);

    juce::Identifier getType() const override { return "GlobalVoiceStartModulator"; }
    juce::String getName() const override { return "Global Voice Start Modulator"; }
    juce::String getDescription() const override { return "A modulator that connects to a global VoiceStartModulator (eg. Velocity)."; }
    int getSourceKind() const override { return VoiceStartSource; }

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;
    float getAttribute (int index) const override { return getGlobalAttribute (index); }
    void setInternalAttribute (int index, float v) override { setGlobalAttribute (index, v, false); }
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    float calculateVoiceStartValue (const TaivEvent& e) override;
};

/** A time-variant source's last computed value, taken once at note-on. */
class GlobalStaticTimeVariantModulator : public VoiceStartModulator, public GlobalModulator
{
public:
    GlobalStaticTimeVariantModulator (MainControllerBase* mc, const juce::String& id, int numVoices, Modulation::Mode m);

    juce::Identifier getType() const override { return "GlobalStaticTimeVariantModulator"; }
    juce::String getName() const override { return "Global Static Time Variant Modulator"; }
    juce::String getDescription() const override { return "A voice start modulator that connects to a global TimeVariantModulator (eg. LFO)."; }
    int getSourceKind() const override { return StaticTimeVariantSource; }

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;
    float getAttribute (int index) const override { return getGlobalAttribute (index); }
    void setInternalAttribute (int index, float v) override { setGlobalAttribute (index, v, true); }
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    float calculateVoiceStartValue (const TaivEvent& e) override;
};

/** A time-variant source's block, as the container computed it. */
class GlobalTimeVariantModulator : public TimeVariantModulator, public GlobalModulator
{
public:
    GlobalTimeVariantModulator (MainControllerBase* mc, const juce::String& id, int numVoices, Modulation::Mode m);

    juce::Identifier getType() const override { return "GlobalTimeVariantModulator"; }
    juce::String getName() const override { return "Global Time Variant Modulator"; }
    juce::String getDescription() const override { return "A modulator that connects to a global TimeVariantModulator (eg. LFO)."; }
    int getSourceKind() const override { return TimeVariantSource; }

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;
    float getAttribute (int index) const override { return getGlobalAttribute (index); }
    void setInternalAttribute (int index, float v) override { setGlobalAttribute (index, v, false); }
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void handleEvent (const TaivEvent&) override {}
    void calculateBlock (int startSample, int numSamples) override;
};

} // namespace taiv
