#pragma once

#include "script_objects/ScriptingObject.h"

namespace juce
{
class AudioDeviceManager;
class AudioIODevice;
}

namespace taiv
{

class AudioProcessorDriver;
class GlobalSettingManager;

namespace ScriptingApi
{

/** "Settings": the instance's user-facing settings (zoom, disk mode, voice
    multiplier, OpenGL, MIDI learn and channels, debug log) and, in a build
    that owns an audio device manager, its device. Holds nothing of its own.
    Without a settings manager or device manager every row answers with a
    neutral value (0, -1, "", false, an empty array) and changes nothing.
    Runs on the thread that runs the script. */
class Settings : public ConstScriptingObject
{
public:
    explicit Settings (ProcessorWithScriptingContent* owner);
    juce::Identifier getObjectName() const override { return "Settings"; }

    /** The device's sizes, cut to the usual powers of two when it offers many,
        with its default and current size, ascending. */
    static juce::Array<int> chooseBufferSizes (const juce::Array<int>& available, int defaultSize, int currentSize);

    /** The device's rates that are among the usual six, in their order. */
    static juce::Array<double> chooseSampleRates (const juce::Array<double>& available);

    /** Index of the active output pair from the active channels; -1 for none. */
    static int getOutputPairIndex (const juce::BigInteger& activeOutputs);

private:
    GlobalSettingManager* settings = nullptr;
    AudioProcessorDriver* driver = nullptr;

    juce::AudioDeviceManager* getDeviceManager() const noexcept;
    juce::AudioIODevice* getCurrentDevice() const;

    void registerSettingsMethods();
    void registerDeviceMethods();
    void registerMidiMethods();
};

} // namespace ScriptingApi
} // namespace taiv
