#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace taiv::host
{

struct BusInfo
{
    juce::String name;
    int numChannels = 0;
};

/** What the bundle's factory and the created instance say of themselves. */
struct PluginInfo
{
    juce::String name, vendor, category, version, format;
    juce::Array<BusInfo> inputs, outputs;
    juce::StringArray parameters;
    /** Per parameter: its lowest and highest value as the plug-in shows them. */
    juce::StringArray parameterRanges;
    bool acceptsMidi = false, producesMidi = false;

    juce::String toText() const;
};

struct RenderStats
{
    double audioSeconds = 0.0;
    /** The plug-in's own time (the thread's clock read around every block), or
        with the whole-loop clock the loop's, the host's copying included. */
    double cpuSeconds = 0.0;

    /** Seconds of processing per second of audio. */
    double cpuPerAudioSecond() const { return audioSeconds > 0.0 ? cpuSeconds / audioSeconds : 0.0; }
};

/** Loads one VST3 bundle (or, in the command-line host, one LV2 plug-in) and drives it from the calling thread, which acts as
    the host's message thread and audio thread at once. */
class HeadlessHost
{
public:
    using ProgressCallback = std::function<void (double fractionDone)>;

    /** Loads the first plug-in of the bundle and prepares it; nullptr and an
        error text when the bundle cannot be loaded. */
    static std::unique_ptr<HeadlessHost> load (const juce::File& bundle, double sampleRate,
                                               int blockSize, juce::String& error);

    /** Whether a command-line plug-in argument names an LV2 plug-in by its URI
        rather than a VST3 bundle by its path. */
    static bool isLv2Uri (const juce::String& text);

    /** Loads the LV2 plug-in of that URI from the system's LV2 folders; nullptr
        and an error text when it is missing or this build hosts no LV2. */
    static std::unique_ptr<HeadlessHost> loadLv2 (const juce::String& uri, double sampleRate,
                                                  int blockSize, juce::String& error);

    /** The URIs of the installed LV2 plug-ins whose URI or name contains the
        filter (all for an empty filter), each with its name. */
    static juce::StringArray listLv2Plugins (const juce::String& filter);

    ~HeadlessHost();

    PluginInfo getInfo() const;

    /** Re-prepares at another rate or block size. */
    void prepare (double sampleRate, int blockSize);

    /** Wall-clock seconds from the start of the instance's creation until it
        was prepared the first time. */
    double getLoadSeconds() const noexcept { return loadSeconds; }

    /** The calling thread's CPU seconds over the same span, and the process's
        minor page faults in it (threads the plug-in starts count in the faults
        but not in the CPU time). */
    double getLoadCpuSeconds() const noexcept { return loadCpuSeconds; }
    long getLoadPageFaults() const noexcept { return loadPageFaults; }

    double getSampleRate() const noexcept { return sampleRate; }
    int getBlockSize() const noexcept { return blockSize; }

    /** Times the whole render loop instead of each block: no clock reads, and so
        no kernel calls, between blocks. Those leave a plug-in colder caches, which
        costs more the more code and memory a block touches. */
    void setClockWholeLoop (bool shouldClockWholeLoop) noexcept { clockWholeLoop = shouldClockWholeLoop; }

    /** Sets a parameter found by name (case-insensitive) from its text form,
        as a host's parameter field would. */
    juce::Result setParameter (const juce::String& name, const juce::String& textValue);

    /** Sets a parameter found by name to a normalised value (0 to 1). */
    juce::Result setParameterNormalised (const juce::String& name, float value);

    juce::MemoryBlock saveState();
    void restoreState (const juce::MemoryBlock& state);

    /** Renders the input through the plug-in in blocks of the prepared size;
        the output has the plug-in's output channel count and the input's
        length. */
    RenderStats render (const juce::AudioBuffer<float>& input, juce::AudioBuffer<float>& output,
                        const ProgressCallback& progress = {});

    /** The plug-in's editor drawn by the plug-in itself, off-screen, as PNG;
        fails when the plug-in does not offer the snapshot interface. */
    juce::Result renderEditorSnapshot (float zoom, juce::MemoryBlock& png);

    juce::AudioPluginInstance& getInstance() noexcept { return *instance; }

private:
    HeadlessHost (std::unique_ptr<juce::AudioPluginInstance>, juce::PluginDescription);

    static std::unique_ptr<HeadlessHost> create (juce::AudioPluginFormat& format, const juce::String& identifier,
                                                 double sampleRate, int blockSize, juce::String& error);

    juce::AudioProcessorParameter* findParameter (const juce::String& name) const;

    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::PluginDescription description;
    double sampleRate = 44100.0;
    int blockSize = 512;
    bool clockWholeLoop = false;
    double loadSeconds = 0.0, loadCpuSeconds = 0.0;
    long loadPageFaults = 0;
};

} // namespace taiv::host
