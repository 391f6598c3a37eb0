#pragma once

#include "core/ControlledObject.h"
#include "core/threads/ReadWriteSpinLock.h"
#include "core/threads/RelaxedAtomic.h"
#include "data/Table.h"
#include "modules/ModulatorSynthSound.h"
#include "sampler/SampleMap.h"
#include "sampler/StreamingSamplerSound.h"

#include <atomic>
#include <memory>
#include <vector>

namespace taiv
{

/** One mapped sample of a sampler: its "sample" entry of the sample map
    (every setting lives there as a property) and one streaming sound per mic
    position. Properties are written through setSampleProperty, which clamps
    them and records undo; updateInternalData turns a value into the ready
    factors the voices read on the audio thread (gain, pitch, pan and
    normalisation atomically).
    Built by its sample map, which finds or makes the streaming sound of
    every mic position through the "Samples" pool. */
class ModulatorSamplerSound : public ModulatorSynthSound,
                              public ControlledObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ModulatorSamplerSound>;

    /** A curve over the sample's length turned into one value per 32 samples
        of the file, in the unit the voices use: a gain factor, a pitch factor
        or a low-pass frequency in Hz. Voices read values on the audio thread
        under a try-read; meeting a rebuild they take 1.0. An edited curve is
        written back into its property at once (with undo) and the values are
        rebuilt once the curve has been still for 200 ms. */
    class EnvelopeTable : public ComplexDataUIUpdaterBase::EventListener,
                          public juce::Timer
    {
    public:
        enum Type
        {
            Gain = 0,
            Pitch,
            LowPass,
            numTypes
        };

        /** With an owner, the curve's edits go back into the owner's entry. */
        EnvelopeTable (Type type, const juce::String& tableText, ModulatorSamplerSound* owner = nullptr);
        ~EnvelopeTable() override;

        /** Any edit but a display position: into the property, then the rebuild timer. */
        void onComplexDataEvent (ComplexDataUIUpdaterBase::EventType t, const juce::var& value) override;

        /** Rebuilds the values from the owner's first streaming sound. */
        void timerCallback() override;

        /** Restores the curve from a property text (undo, a preset) unless it already says that. */
        void restoreFromText (const juce::String& text);

        static juce::Identifier getPropertyId (Type type);

        /** The voices' value of a curve value x (0 .. 1). */
        static float getValue (Type type, float x);
        static juce::String getDisplayText (Type type, float x);

        /** The curve's baseline at both ends. */
        static float getStartAndEndValue (Type type) noexcept { return type == LowPass ? 1.0f : 0.5f; }

        /** fileLength / 32 + 1 values from the curve; the last repeats the one before. */
        void rebuildValues (juce::int64 fileLength);

        /** The value at a file position (nearest of the 32-sample grid). Audio thread. */
        float getValueAt (double filePosition) const noexcept;

        int getNumValues() const noexcept { return numValues; }
        Type getType() const noexcept { return type; }
        SampleLookupTable& getTable() noexcept { return *table; }

        /** Set while the curve's own edit is being written back. */
        bool isInsideCallback() const noexcept { return insideCallback; }

        /** Taken out of its sound: no more rebuilds. */
        void retire() noexcept { retired = true; }

    private:
        Type type;
        ModulatorSamplerSound* owner = nullptr;
        bool insideCallback = false;
        bool retired = false;
        SampleLookupTable::Ptr table { new SampleLookupTable() };
        juce::HeapBlock<float> values;
        int numValues = 0;
        mutable ReadWriteSpinLock lock;
    };

    /** A voice's hold on the sound's envelope tables for one block: while it
        lives no table it got is deleted. Audio thread; never waits. */
    class ScopedEnvelopeRead
    {
    public:
        explicit ScopedEnvelopeRead (ModulatorSamplerSound& s) noexcept : sound (s) { ++sound.envelopeReaders; }
        ~ScopedEnvelopeRead() noexcept { --sound.envelopeReaders; }

        /** The table of a type, or null. */
        EnvelopeTable* get (EnvelopeTable::Type type) const noexcept { return sound.envelopes[type].load(); }

    private:
        ModulatorSamplerSound& sound;
        JUCE_DECLARE_NON_COPYABLE (ScopedEnvelopeRead)
    };

    /** Applies every stored property at once (streaming ones included). */
    ModulatorSamplerSound (MainControllerBase* mc, const juce::ValueTree& entry,
                           const juce::ReferenceCountedArray<StreamingSamplerSound>& streamingSounds, int maxRRGroup = 1);

    /** Finds or makes one streaming sound per mic position (shared through
        the map's pool, `Duplicate` telling which), then applies every stored
        property and loads the preloads. Loading thread. */
    ModulatorSamplerSound (SampleMap* map, const juce::ValueTree& entry, BrikMonolithInfo::Ptr monolith);

    ~ModulatorSamplerSound() override;

    /** The text under which the pool shares a sample's streaming sound: a
        monolith sample's absolute path becomes "{PROJECT_FOLDER}" plus its
        file name (a drive path keeps its last folder); other names stay. */
    static juce::String getPoolLookupName (const juce::String& fileName, bool isMonolith);

    /** Once the files are open (their lengths known): values for every table. */
    void rebuildEnvelopes();

    SampleMap* getParentMap() const noexcept { return parentMap.get(); }

    bool appliesToNote (int midiNoteNumber) override;
    bool appliesToChannel (int) override { return true; }
    bool appliesToVelocity (int velocity) override;

    juce::var getSampleProperty (const juce::Identifier& id) const;
    int getSamplePropertyAsInt (const juce::Identifier& id) const;
    juce::Range<int> getPropertyRange (const juce::Identifier& id) const;

    /** Clamps to the property's range and stores it (with undo when asked).
        `FileName` and `ID` are refused: files are bound at construction and
        the id is the entry's position. */
    void setSampleProperty (const juce::Identifier& id, const juce::var& newValue, bool useUndo = true);

    /** Turns one property value into internal state. */
    void updateInternalData (const juce::Identifier& id, const juce::var& newValue);

    /** One of the eight streaming properties (or `Reversed`) on every mic position. */
    void applyStreamingProperty (const juce::Identifier& id, int value);

    static bool isStreamingProperty (const juce::Identifier& id);

    double getMaxPitchRatio() const;

    /** Above a pitch ratio of 8, hands the loading thread a job that loads
        every mic position whole; the job holds the sound weakly and resets
        the voices that play it before it replaces their buffers. */
    void loadEntireSampleIfMaxPitch();
    void setReversed (bool shouldBeReversed);
    void checkFileReferences();

    //==========================================================================
    int getRootNote() const noexcept { return rootNote; }
    int getRRGroup() const noexcept { return rrGroup; }
    void setMaxRRGroupIndex (int maxGroup) noexcept { maxRRGroup = juce::jmax (1, maxGroup); }
    float getPropertyVolume() const noexcept { return gain.load(); }
    double getPropertyPitch() const noexcept { return pitchFactor.load(); }
    float getBalance (bool getRight) const noexcept { return getRight ? rightBalanceGain : leftBalanceGain; }
    bool isNormalizedEnabled() const noexcept { return normalized; }
    float getNormalizedPeak() const noexcept { return normalizedGain; }
    int getVelocityXFade (bool upper) const noexcept { return upper ? upperVeloXFade : lowerVeloXFade; }
    bool isReversed() const noexcept { return reversed; }
    bool isPurged() const noexcept { return purged.load(); }

    /** Marks the sound purged alone (its streaming sounds may be shared):
        voices stop picking it up. Before it leaves the sampler. */
    void setPurged (bool shouldBePurged) noexcept { purged.store (shouldBePurged); }

    /** One mic position purged by the sampler's channel data. */
    void setChannelPurged (int micIndex, bool shouldBePurged) { purgedChannels.setBit (micIndex, shouldBePurged); }
    bool isChannelPurged (int micIndex) const { return purgedChannels[micIndex]; }

    /** A sample property as the user sees it: note names, dB, pan sides. */
    juce::String getPropertyAsString (const juce::Identifier& id) const;
    bool allFilesExist() const noexcept { return allFilesExistFlag; }
    int getNumMultiMicSamples() const noexcept { return soundArray.size(); }
    StreamingSamplerSound* getSampleForMicPosition (int index) const noexcept { return soundArray[index].get(); }
    const juce::ValueTree& getData() const noexcept { return data; }

    /** Turns to true after construction; the loading-thread deferral of
        streaming changes is the sample map's, so they still apply at once. */
    bool isAsyncPropertyChangeEnabled() const noexcept { return enableAsyncPropertyChange; }

private:
    void applyStoredProperties();
    void loadSampleFromValueTree (SampleMap& map, const juce::ValueTree& micEntry, const BrikMonolithInfo::Ptr& monolith);
    void computeNormalisation();

    /** Swaps a table in (or out, with null) and deletes the old one once no
        voice reads any table: the audio thread never waits for it. */
    void installEnvelope (EnvelopeTable::Type type, std::unique_ptr<EnvelopeTable> table);
    void setRange (juce::BigInteger& bits, int low, int high);

    juce::ValueTree data;
    juce::WeakReference<SampleMap> parentMap;
    juce::UndoManager* undoManager = nullptr;
    RelaxedAtomic<float> normalizedGain = 1.0f;
    RelaxedAtomic<bool> normalized = false;
    bool reversed = false;
    int upperVeloXFade = 0, lowerVeloXFade = 0;
    int rrGroup = 1;
    int rootNote = 0;
    int maxRRGroup = 1;
    juce::BigInteger velocityRange, midiNotes, purgedChannels;
    std::atomic<float> gain { 1.0f };
    std::atomic<double> pitchFactor { 1.0 };
    // Set whole by the editing thread while voices read them once per block.
    RelaxedAtomic<float> leftBalanceGain = 1.0f, rightBalanceGain = 1.0f;
    bool allFilesExistFlag = true;
    bool isMultiMicSound = false;
    std::atomic<bool> purged { false };
    juce::ReferenceCountedArray<StreamingSamplerSound> soundArray;
    bool enableAsyncPropertyChange = true;
    std::atomic<EnvelopeTable*> envelopes[EnvelopeTable::numTypes] {};
    std::vector<std::unique_ptr<EnvelopeTable>> retiredEnvelopes; // removed inside their own edit
    std::atomic<int> envelopeReaders { 0 };

    JUCE_DECLARE_WEAK_REFERENCEABLE (ModulatorSamplerSound)
    JUCE_DECLARE_NON_COPYABLE (ModulatorSamplerSound)
};

} // namespace taiv
