#pragma once

#include "data/ExternalData.h"
#include "script_objects/ScriptingObject.h"

namespace taiv
{
class Processor;
class MultiChannelAudioBuffer;

namespace ScriptingObjects
{

/** "AudioSampleProcessor": a module's attributes and bypass plus its first
    audio file (range, file, reference) and references to any of its audio
    files. Held weakly; made for no module, or with its module gone, it
    answers neutral values and raises nothing. */
class ScriptingAudioSampleProcessor : public ConstScriptingObject
{
public:
    ScriptingAudioSampleProcessor (ProcessorWithScriptingContent* owner, Processor* module);

    juce::Identifier getObjectName() const override;
    bool referenceIsGone() const override { return module.get() == nullptr; }
    bool referenceIsValid() const override { return module.get() != nullptr; }

    Processor* getModule() const noexcept { return module.get(); }

    int getSampleLength() const;
    int getSampleStart() const;
    void setSampleRange (int start, int end);
    void setFile (const juce::String& reference);
    juce::String getFilename() const;
    juce::var getAudioFile (int index) const;

private:
    MultiChannelAudioBuffer* getFirstAudioFile() const;

    juce::WeakReference<Processor> module;
};

/** "SliderPackProcessor": references to a module's slider packs. */
class ScriptSliderPackProcessor : public ConstScriptingObject
{
public:
    ScriptSliderPackProcessor (ProcessorWithScriptingContent* owner, snex::ExternalDataHolder* holder);

    juce::Identifier getObjectName() const override;
    bool referenceIsGone() const override { return module.get() == nullptr; }
    bool referenceIsValid() const override { return module.get() != nullptr; }

    juce::var getSliderPack (int index) const;

private:
    juce::WeakReference<Processor> module;
};

/** "DisplayBufferSource": references to a module's display buffers. */
class ScriptDisplayBufferSource : public ConstScriptingObject
{
public:
    ScriptDisplayBufferSource (ProcessorWithScriptingContent* owner, snex::ExternalDataHolder* holder);

    juce::Identifier getObjectName() const override;
    bool referenceIsGone() const override { return holder.get() == nullptr; }
    bool referenceIsValid() const override { return holder.get() != nullptr; }

    /** Void for an index outside the module's display buffers. */
    juce::var getDisplayBuffer (int index) const;

private:
    juce::WeakReference<snex::ExternalDataHolder> holder;
};

} // namespace ScriptingObjects
} // namespace taiv
