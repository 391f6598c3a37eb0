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

private:
    juce::WeakReference<Processor> sampler;
    juce::SelectedItemSet<ModulatorSamplerSound::Ptr> soundSelection;
};

} // namespace ScriptingApi
} // namespace taiv
