#pragma once

#include "core/ControlledObject.h"
#include "data/MultiChannelAudioBuffer.h"

#include <juce_core/juce_core.h>

namespace taiv
{

class FileHandlerBase;

/** Gives a multi-channel audio buffer the audio of a reference text through
    the audio-file pool of the expansion the text names, else the project's.
    The sample reference owns a copy of the samples, so the audio thread can
    use it while the pool entry goes. Message, script or loading thread. */
class PooledAudioFileDataProvider : public MultiChannelAudioBuffer::DataProvider,
                                    public ControlledObject
{
public:
    explicit PooledAudioFileDataProvider (MainControllerBase* mc) : ControlledObject (mc) {}

    /** Null for an empty text and for audio that could not be loaded. */
    MultiChannelAudioBuffer::SampleReference::Ptr loadFile (const juce::String& referenceString) override;

    /** The AudioFiles folder of the handler that served the last load (or of
        the current expansion, else the project, before any load). */
    juce::File getRootDirectory() override;

    FileHandlerBase* getLastHandler() const noexcept { return lastHandler; }

private:
    FileHandlerBase* lastHandler = nullptr;
};

} // namespace taiv
