#pragma once

#include "sampler/ModulatorSamplerSound.h"
#include "script_objects/DebugInformationBase.h"
#include "script_objects/ScriptingObject.h"

namespace taiv
{
class ModulatorSampler;
class Processor;

namespace ScriptingObjects
{

/** "Sample": a script's hold on one mapped sample of a sampler. It keeps the
    sound alive, also after the sound left its map; made for no sound every
    method answers its neutral value and raises nothing. Subscripts read and
    write properties by index or name. */
class ScriptingSamplerSound : public ConstScriptingObject,
                              public AssignableObject
{
public:
    ScriptingSamplerSound (ProcessorWithScriptingContent* owner, ModulatorSampler* sampler, ModulatorSamplerSound::Ptr sound);
    ~ScriptingSamplerSound() override;

    juce::Identifier getObjectName() const override;
    juce::String getDebugName() const override { return "Sample"; }
    juce::String getDebugValue() const override;

    /** The 23 sample properties, read from the sound whenever the debugger
        asks, then the custom properties once they exist. */
    int getNumChildElements() const override;
    DebugInformationBase::Ptr getChildElement (int index) override;
    bool referenceIsGone() const override { return sound == nullptr; }
    bool referenceIsValid() const override { return sound != nullptr; }

    void assign (int index, const juce::var& newValue) override { set (index, newValue); }
    juce::var getAssignedValue (int index) const override { return get (index); }
    int resolveIndex (const juce::var& key) const override;

    ModulatorSamplerSound* getSound() const noexcept { return sound.get(); }

    /** FileName as text, every other property as an integer; 0 outside the
        table; void without a sound. */
    juce::var get (int propertyIndex) const;
    void set (int propertyIndex, const juce::var& newValue);
    juce::var getRange (int propertyIndex) const;
    void setFromJSON (const juce::var& object);
    juce::var getCustomProperties();
    bool refersToSameSample (const juce::var& other) const;

    /** The whole audio of every mic position: two buffers for a stereo
        stream, one for a mono one. Empty without a sound. */
    juce::var loadIntoBufferArray() const;

    /** Writes one buffer per channel into the files of all mic positions:
        every file is written to a temporary file first and they replace the
        originals only when all were written, so a failure changes no file. */
    bool replaceAudioFile (const juce::var& audioData);

    /** The longest a caller waits for the audio to fall silent for a copy. */
    static constexpr int maxDuplicateWaitMs = 1000;

    /** Appends a copy of the sample to the map and answers a handle on it.
        The copy runs once the voices are silent, on the sample loading thread
        when the audio runs (the caller waits for it at most maxWaitMs, then
        gives up and the copy is never made); refused on an audio thread.
        Void when refused, given up or without a sound or sampler. */
    juce::var duplicateSample (int maxWaitMs = maxDuplicateWaitMs);

private:
    juce::WeakReference<Processor> sampler;
    ModulatorSamplerSound::Ptr sound;
    juce::var customObject;
};

} // namespace ScriptingObjects
} // namespace taiv
