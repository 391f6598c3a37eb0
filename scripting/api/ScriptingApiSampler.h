#pragma once

#include "sampler/ModulatorSamplerSound.h"
#include "script_objects/ScriptingObject.h"

namespace taiv
{

class ModulatorSampler;
class Processor;

namespace ScriptingApi
{

/** "Sampler": a script's hold on one sampler module, by weak reference; may
    be bound to no sampler, when every method changes nothing and answers its
    neutral value. The group methods take no lock and never allocate, so note
    callbacks on the audio thread may call them. */
class Sampler : public ConstScriptingObject
{
public:
    static constexpr int numSampleIds = 23;

    Sampler (ProcessorWithScriptingContent* owner, ModulatorSampler* sampler);
    ~Sampler() override;

    juce::Identifier getObjectName() const override;
    bool referenceIsGone() const override { return sampler.get() == nullptr; }
    bool referenceIsValid() const override { return sampler.get() != nullptr; }

    /** The property id at a position of the sample-property list; the empty
        identifier outside 0 .. 22. */
    static juce::Identifier getSampleId (int index);

    void enableRoundRobin (bool on);
    void setActiveGroup (int group);
    int getActiveRRGroup() const;
    void setRRGroupVolume (int group, int gainDb);
    void setMultiGroupIndex (const juce::var& groups, bool enabled);
    int getRRGroupsForMessage (int note, int velocity) const;
    void refreshRRMap();
    void selectSounds (const juce::String& pattern);
    int getNumSelectedSounds() const;
    void refreshInterface();
    int getNumAttributes() const;
    juce::var getAttribute (int index) const;
    juce::String getAttributeId (int index) const;
    int getAttributeIndex (const juce::String& id) const;
    void setAttribute (int index, double value);
    bool isNoteNumberMapped (int note) const;
    void setUseStaticMatrix (bool on);
    void setSortByRRGroup (bool on);

    ModulatorSampler* getSampler() const noexcept;

    // Sound properties and mic positions of the sounds this object selected.
    juce::var getSoundProperty (int propertyIndex, int soundIndex) const;
    void setSoundProperty (int soundIndex, int propertyIndex, const juce::var& value);
    /** Deferred behind the sampler's queued loading jobs, at once without any. */
    void setSoundPropertyForSelection (int propertyIndex, const juce::var& value);
    void setSoundPropertyForAllSamples (int propertyIndex, const juce::var& value);
    juce::String getMicPositionName (int index) const;
    void purgeMicPosition (const juce::String& name, bool shouldBePurged);
    juce::var loadSampleForAnalysis (int index) const;

    // Lists of sound handles; void without a sampler.
    juce::var createSelection (const juce::String& pattern) const;
    juce::var createSelectionFromIndexes (const juce::var& indexes) const;
    juce::var createSelectionWithFilter (const juce::var& filter) const;
    juce::var createListFromScriptSelection() const;

    // Sample maps: every change runs on the sample-loading thread.
    void loadSampleMap (const juce::String& name);
    void loadSampleMapFromJSON (const juce::var& description);
    void loadSampleMapFromBase64 (const juce::String& text);
    juce::String getSampleMapAsBase64() const;
    bool clearSampleMap();
    /** Void once handed on; else "Unknown error", "No sample content" or the
        parse error ("Line n: message"). */
    juce::var loadSfzFile (const juce::var& fileOrPath);

    /** The sampler metadata of a sample file (a file object or an absolute
        path) as an object; void when no reader opens it. */
    juce::var parseSampleFile (const juce::var& fileOrPath) const;

    /** A one-sample map of the audio file of a waveform state ("data",
        "rangeStart", "rangeEnd") as compressed text. */
    juce::String getAudioWaveformContentAsBase64 (const juce::var& state) const;

    /** "CustomJSON" maps: each element's properties, then the default zone;
        an invalid tree for anything but an array, and (with the reason in
        error) for a property value the map's stored forms cannot carry. */
    static juce::ValueTree sampleMapFromJSON (const juce::var& description, juce::String* error = nullptr);

    /** The tree as zstd-compressed text in JUCE's base-64 form, and back (an
        invalid tree for text that does not decode). */
    static juce::String sampleMapToText (const juce::ValueTree& map);
    static juce::ValueTree sampleMapFromText (const juce::String& text);

private:
    static juce::File fileOf (const juce::var& fileOrPath);
    void loadSampleMapTree (const juce::ValueTree& map);
    ModulatorSamplerSound* selectedSound (int index) const;
    bool isMultiMic() const;
    juce::var makeHandle (ModulatorSamplerSound::Ptr sound) const;

    juce::WeakReference<Processor> sampler;
    juce::SelectedItemSet<ModulatorSamplerSound::Ptr> soundSelection;
};

} // namespace ScriptingApi
} // namespace taiv
