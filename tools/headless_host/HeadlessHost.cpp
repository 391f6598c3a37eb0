/*
 * Creates a plug-in instance through JUCE's hosting classes and drives it without a window or an
 * audio device. load and loadLv2 differ only in the format they hand to create, which finds the
 * plug-in, instantiates it, prepares it and records what that cost. prepare fixes the sample rate
 * and block size that render later works with, so both must change through it. render cuts the
 * input into blocks, feeds them through the instance and clocks the processing. The editor picture
 * bypasses JUCE and asks the VST3 component directly for an interface of its own.
 */
#include "tools/headless_host/HeadlessHost.h"

#include "plugin/EditorSnapshotInterface.h"

#include <pluginterfaces/vst/ivstcomponent.h>

#include <ctime>
#include <sys/resource.h>

namespace taiv::host
{

namespace
{
    // CPU time of the calling thread alone: time spent asleep and work done on other threads do
    // not show. 2 s and 500000000 ns give 2.5. Only differences between two readings on the same
    // thread mean anything.
    double threadCpuSeconds()
    {
        timespec ts {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
        return (double) ts.tv_sec + (double) ts.tv_nsec * 1.0e-9;
    }

    /** The process's minor page faults so far: first touches of memory and code. */
    long minorPageFaults()
    {
        rusage usage {};
        getrusage (RUSAGE_SELF, &usage);
        return usage.ru_minflt;
    }

    juce::Array<BusInfo> busesOf (const juce::AudioProcessor& p, bool isInput)
    {
        juce::Array<BusInfo> result;

        // An index without a bus is skipped, so the result can be shorter than the bus count.
        for (int i = 0; i < p.getBusCount (isInput); ++i)
            if (auto* bus = p.getBus (isInput, i))
                result.add ({ bus->getName(), bus->getNumberOfChannels() });

        return result;
    }
}

juce::String PluginInfo::toText() const
{
    juce::String s;
    s << "Name:     " << name << "\n"
      << "Vendor:   " << vendor << "\n"
      << "Category: " << category << "\n"
      << "Version:  " << version << "\n"
      << "Format:   " << format << "\n"
      << "MIDI:     " << (acceptsMidi ? "in" : "no in") << ", " << (producesMidi ? "out" : "no out") << "\n";

    auto listBuses = [&s] (const char* kind, const juce::Array<BusInfo>& buses)
    {
        for (auto& b : buses)
            s << kind << " bus: " << b.name << " (" << b.numChannels << " channels)\n";
    };

    listBuses ("Input", inputs);
    listBuses ("Output", outputs);

    s << "Parameters: " << parameters.size() << "\n";
    // A parameter without a matching range entry is listed by its name alone.
    for (int i = 0; i < parameters.size(); ++i)
        s << "  " << parameters[i] << (i < parameterRanges.size() ? "  (" + parameterRanges[i] + ")" : juce::String()) << "\n";

    return s;
}

HeadlessHost::HeadlessHost (std::unique_ptr<juce::AudioPluginInstance> p, juce::PluginDescription d)
    : instance (std::move (p)), description (std::move (d))
{
}

HeadlessHost::~HeadlessHost()
{
    // The instance is told to let go of its processing resources before the members are destroyed.
    if (instance != nullptr)
        instance->releaseResources();
}

std::unique_ptr<HeadlessHost> HeadlessHost::create (juce::AudioPluginFormat& format, const juce::String& identifier,
                                                    double rate, int blockSize, juce::String& error)
{
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, identifier);

    if (types.isEmpty())
    {
        error = "No " + format.getName() + " plug-in found in " + identifier;
        return nullptr;
    }

    // The readings start after the search for plug-in types, so that search is not part of the
    // load figures.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto startCpu = threadCpuSeconds();
    const auto startFaults = minorPageFaults();
    // Where the identifier holds several plug-ins, the first one found is taken.
    auto instance = format.createInstanceFromDescription (*types.getFirst(), rate, blockSize, error);

    if (instance == nullptr)
    {
        // The format may give no reason of its own; callers print this text, so it must not be
        // empty.
        if (error.isEmpty())
            error = "The plug-in could not be created";

        return nullptr;
    }

    std::unique_ptr<HeadlessHost> host (new HeadlessHost (std::move (instance), *types.getFirst()));
    // Preparing belongs to the measured span, so the three figures are taken after it. The counter
    // runs in milliseconds: 1250 becomes 1.25 s.
    host->prepare (rate, blockSize);
    host->loadSeconds = (juce::Time::getMillisecondCounterHiRes() - start) * 0.001;
    host->loadCpuSeconds = threadCpuSeconds() - startCpu;
    host->loadPageFaults = minorPageFaults() - startFaults;
    return host;
}

std::unique_ptr<HeadlessHost> HeadlessHost::load (const juce::File& bundle, double rate,
                                                  int blockSize, juce::String& error)
{
    if (! bundle.exists())
    {
        error = "No such plug-in bundle: " + bundle.getFullPathName();
        return nullptr;
    }

    juce::VST3PluginFormat format;
    return create (format, bundle.getFullPathName(), rate, blockSize, error);
}

bool HeadlessHost::isLv2Uri (const juce::String& text)
{
    // The test is case-sensitive and looks at the start only, so "urn:example:comp" is a URI and
    // "/plugins/comp.vst3" is a path.
    return text.startsWith ("urn:") || text.startsWith ("http://") || text.startsWith ("https://");
}

std::unique_ptr<HeadlessHost> HeadlessHost::loadLv2 (const juce::String& uri, double rate, int blockSize, juce::String& error)
{
   #if JUCE_PLUGINHOST_LV2
    juce::LV2PluginFormat format;
    return create (format, uri, rate, blockSize, error);
   #else
    juce::ignoreUnused (uri, rate, blockSize);
    error = "This host is built without LV2 hosting";
    return nullptr;
   #endif
}

juce::StringArray HeadlessHost::listLv2Plugins (const juce::String& filter)
{
    juce::StringArray result;

   #if JUCE_PLUGINHOST_LV2
    juce::LV2PluginFormat format;

    for (const auto& uri : format.searchPathsForPlugins (format.getDefaultLocationsToSearch(), true, false))
    {
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, uri);
        // A URI that yields no description is still listed, with an empty name, when the filter is
        // empty or matches the URI.
        const auto name = types.isEmpty() ? juce::String() : types.getFirst()->name;

        if (filter.isEmpty() || uri.containsIgnoreCase (filter) || name.containsIgnoreCase (filter))
            result.add (uri + "\t" + name);
    }
   #else
    juce::ignoreUnused (filter);
   #endif

    return result;
}

PluginInfo HeadlessHost::getInfo() const
{
    PluginInfo info;
    info.name = description.name;
    info.vendor = description.manufacturerName;
    info.category = description.category;
    info.version = description.version;
    info.format = description.pluginFormatName;
    info.inputs = busesOf (*instance, true);
    info.outputs = busesOf (*instance, false);
    info.acceptsMidi = instance->acceptsMidi();
    info.producesMidi = instance->producesMidi();

    for (auto* p : instance->getParameters())
    {
        info.parameters.add (p->getName (128));

        // One blank between value and unit, also for a label that brings its own.
        const auto unit = p->getLabel().trimStart();
        const auto label = unit.isNotEmpty() ? " " + unit : juce::String();
        // The range is the plug-in's text for the normalised ends 0 and 1, for example "-60.0 dB
        // ... 0.0 dB". The label is added to both.
        info.parameterRanges.add (p->getText (0.0f, 32) + label + " ... " + p->getText (1.0f, 32) + label);
    }

    return info;
}

void HeadlessHost::prepare (double rate, int size)
{
    jassert (rate > 0.0 && size > 0);
    // Also runs on the first call from create. Later calls need it so that the plug-in drops what
    // it set up for the old rate and size before it is prepared again.
    instance->releaseResources();
    // render takes its block length and its audio seconds from these two members, so they have to
    // match what the plug-in is told below.
    sampleRate = rate;
    blockSize = size;
    instance->setRateAndBufferSizeDetails (rate, size);
    instance->prepareToPlay (rate, size);
}

juce::AudioProcessorParameter* HeadlessHost::findParameter (const juce::String& name) const
{
    // The first match wins when two parameters share a name. Blanks around the name asked for are
    // ignored.
    for (auto* p : instance->getParameters())
        if (p->getName (128).equalsIgnoreCase (name.trim()))
            return p;

    return nullptr;
}

juce::Result HeadlessHost::setParameter (const juce::String& name, const juce::String& textValue)
{
    auto* p = findParameter (name);

    if (p == nullptr)
        return juce::Result::fail ("No parameter named '" + name + "'");

    // The plug-in itself turns the text into a normalised value, so the text must be in the form
    // it displays.
    p->setValueNotifyingHost (p->getValueForText (textValue));
    return juce::Result::ok();
}

juce::Result HeadlessHost::setParameterNormalised (const juce::String& name, float value)
{
    auto* p = findParameter (name);

    if (p == nullptr)
        return juce::Result::fail ("No parameter named '" + name + "'");

    // Written as a negation so that NaN, which fails every comparison, is refused too.
    if (! (value >= 0.0f && value <= 1.0f))
        return juce::Result::fail ("A normalised value lies between 0 and 1");

    p->setValueNotifyingHost (value);
    return juce::Result::ok();
}

juce::MemoryBlock HeadlessHost::saveState()
{
    juce::MemoryBlock block;
    instance->getStateInformation (block);
    return block;
}

void HeadlessHost::restoreState (const juce::MemoryBlock& state)
{
    instance->setStateInformation (state.getData(), (int) state.getSize());
}

RenderStats HeadlessHost::render (const juce::AudioBuffer<float>& input, juce::AudioBuffer<float>& output,
                                  const ProgressCallback& progress)
{
    const auto numIns = instance->getTotalNumInputChannels();
    const auto numOuts = instance->getTotalNumOutputChannels();
    const auto numSamples = input.getNumSamples();

    output.setSize (numOuts, numSamples);
    output.clear();

    // The plug-in processes in place, so one buffer has to hold the larger of both channel counts:
    // one input and two outputs need two channels. At least one channel is kept for a plug-in that
    // has none.
    juce::AudioBuffer<float> block (juce::jmax (1, numIns, numOuts), blockSize);
    juce::MidiBuffer midi;
    RenderStats stats;
    // No percentage equals -1, so the first block always reports, even at 0 percent.
    int lastPercent = -1;
    const auto loopStart = clockWholeLoop ? threadCpuSeconds() : 0.0;

    for (int pos = 0; pos < numSamples; pos += blockSize)
    {
        // The last block may be short: 1300 samples in blocks of 512 run as 512, 512 and 276.
        const auto n = juce::jmin (blockSize, numSamples - pos);
        // The last argument keeps the memory already allocated, so a shorter last block causes no
        // new allocation.
        block.setSize (block.getNumChannels(), n, false, false, true);
        // The buffer still holds the previous block's output, which would otherwise reach the
        // plug-in in channels the input does not fill.
        block.clear();

        // A mono file feeds every input channel.
        for (int ch = 0; ch < numIns && input.getNumChannels() > 0; ++ch)
            block.copyFrom (ch, 0, input, juce::jmin (ch, input.getNumChannels() - 1), pos, n);

        // Processing may leave the plug-in's own MIDI output in the buffer; it must not come back
        // as input to the next block.
        midi.clear();

        if (clockWholeLoop)
        {
            instance->processBlock (block, midi);
        }
        else
        {
            // The two readings enclose the processing alone, which keeps the copying and the
            // progress callback out of the sum.
            const auto start = threadCpuSeconds();
            instance->processBlock (block, midi);
            stats.cpuSeconds += threadCpuSeconds() - start;
        }

        // Output lands at the position its input came from, so a delay the plug-in adds stays in
        // the result.
        for (int ch = 0; ch < numOuts; ++ch)
            output.copyFrom (ch, pos, block, ch, 0, n);

        if (progress != nullptr)
        {
            // Progress is reported only when the whole percentage changes, which limits the calls
            // on long inputs. The 1300 samples above report at 39, 78 and 100 percent, while the
            // callback gets the exact fraction.
            const auto percent = (int) (100.0 * (pos + n) / numSamples);

            if (percent != lastPercent)
            {
                lastPercent = percent;
                progress ((double) (pos + n) / numSamples);
            }
        }
    }

    if (clockWholeLoop)
        stats.cpuSeconds = threadCpuSeconds() - loopStart;

    // An empty input renders no block and gives 0 seconds here, which cpuPerAudioSecond handles
    // without dividing.
    stats.audioSeconds = numSamples / sampleRate;
    return stats;
}

juce::Result HeadlessHost::renderEditorSnapshot (float zoom, juce::MemoryBlock& png)
{
    // The plug-in's component is asked through the FUnknown it derives from:
    // the snapshot interface is only laid out like one, the component is none.
    struct ComponentFinder : public juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
        Steinberg::Vst::IComponent* component = nullptr;
    };

    ComponentFinder finder;
    // JUCE calls the visitor's function that fits the plug-in's format. For anything but VST3 the
    // pointer stays null and the next check fails.
    instance->getExtensions (finder);

    if (finder.component == nullptr)
        return juce::Result::fail ("Only a VST3 plug-in can draw its editor here");

    void* object = nullptr;
    Steinberg::FUnknown* unknown = finder.component;

    if (unknown->queryInterface (snapshot::interfaceId, &object) != snapshot::resultOk || object == nullptr)
        return juce::Result::fail ("The plug-in does not draw its editor off-screen");

    auto* snapshotter = static_cast<snapshot::EditorSnapshotInterface*> (object);
    // The callback below appends, so old content has to go first; the check for an empty result
    // relies on that as well.
    png.reset();

    // The lambda captures nothing and gets the target block through the context pointer. Appending
    // lets the picture arrive in several pieces.
    const auto result = snapshotter->renderEditorSnapshot (zoom, &png, [] (void* context, const void* data, int64_t numBytes)
    {
        static_cast<juce::MemoryBlock*> (context)->append (data, (size_t) numBytes);
    });

    // A successful queryInterface adds a reference. It is given back before the result is checked,
    // so success and failure both release it.
    snapshotter->release();

    if (result != snapshot::resultOk || png.isEmpty())
        return juce::Result::fail ("The plug-in could not draw its editor");

    return juce::Result::ok();
}

} // namespace taiv::host
