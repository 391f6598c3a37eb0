#include "tests/support/AudioRoadFixtures.h"
#include "tests/tools/EnteredBundle.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>
#include <juce_data_structures/juce_data_structures.h>

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/base/smartpointer.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>
#include <pluginterfaces/vst/ivstprocesscontext.h>
#include <public.sdk/source/common/memorystream.h>
#include <public.sdk/source/vst/hosting/hostclasses.h>


#include <array>
#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// The built bundle as a VST3 host drives it, with the host's side written
// here: JUCE's hosting keeps the edit controller to itself, and a host reads
// the controller's copy of each value (getParamNormalized) to show it, to
// record automation from it and to save it in its session. After each step of
// a host's use, that copy, the host's own value and what the plug-in saves
// agree, and the plug-in told the host nothing of the values the host set.

// Named: the program's files are built as one, beside other hosts of the bundle.
namespace controllerCopy
{
using namespace Steinberg;

using Bundle = taiv::test::EnteredBundle;

/** A parameter's changes within one block: its last point. */
class Queue : public Vst::IParamValueQueue
{
public:
    Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return numPoints; }

    tresult PLUGIN_API getPoint (int32 index, int32& offset, Vst::ParamValue& v) override
    {
        if (index != 0 || numPoints == 0)
            return kResultFalse;

        offset = 0;
        v = value;
        return kResultTrue;
    }

    tresult PLUGIN_API addPoint (int32, Vst::ParamValue v, int32& index) override
    {
        value = v;
        numPoints = 1;
        index = 0;
        return kResultTrue;
    }

    uint32 PLUGIN_API addRef() override { return 1000; }
    uint32 PLUGIN_API release() override { return 1000; }

    tresult PLUGIN_API queryInterface (const TUID iid, void** object) override
    {
        if (FUnknownPrivate::iidEqual (iid, Vst::IParamValueQueue::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
        {
            *object = this;
            return kResultOk;
        }

        *object = nullptr;
        return kNoInterface;
    }

    Vst::ParamID id = 0;
    int32 numPoints = 0;
    Vst::ParamValue value = 0.0;
};

/** The changes of one block, in fixed storage. */
class Changes : public Vst::IParameterChanges
{
public:
    int32 PLUGIN_API getParameterCount() override { return numUsed; }
    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override
    {
        return index >= 0 && index < numUsed ? &queues[(size_t) index] : nullptr;
    }

    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID& id, int32& index) override
    {
        for (index = 0; index < numUsed; ++index)
            if (queues[(size_t) index].id == id)
                return &queues[(size_t) index];

        if (numUsed == (int32) queues.size())
            return nullptr;

        auto& q = queues[(size_t) numUsed];
        q.id = id;
        q.numPoints = 0;
        index = numUsed++;
        return &q;
    }

    uint32 PLUGIN_API addRef() override { return 1000; }
    uint32 PLUGIN_API release() override { return 1000; }

    tresult PLUGIN_API queryInterface (const TUID iid, void** object) override
    {
        if (FUnknownPrivate::iidEqual (iid, Vst::IParameterChanges::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
        {
            *object = this;
            return kResultOk;
        }

        *object = nullptr;
        return kNoInterface;
    }

    std::array<Queue, 16> queues;
    int32 numUsed = 0;
};

/** What the plug-in told the host of one parameter as an edit of its own. */
struct Report
{
    Vst::ParamID id;
    double value;
    const char* how;
};

/** The host: its own value of each parameter, a value it handed over and the
    block has still to carry, and one its UI thread has still to tell the
    controller (a value set on another of its threads, as JUCE's hosting
    keeps it for its timer). Its UI thread is the test's. */
class Host : public Vst::IComponentHandler
{
public:
    struct Parameter
    {
        Vst::ParamID id = 0;
        juce::String name;
        double value = 0.0;
        bool queued = false;
        double queuedValue = 0.0;
        bool forController = false;
        double forControllerValue = 0.0;
    };

    Host (IPluginFactory& factory, bool transportPlays) : playing (transportPlays)
    {
        for (int32 i = 0; i < factory.countClasses(); ++i)
        {
            PClassInfo info;

            if (factory.getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
            {
                Vst::IComponent* c = nullptr;

                if (factory.createInstance (info.cid, Vst::IComponent::iid, (void**) &c) == kResultOk && c != nullptr)
                    component = owned (c);

                break;
            }
        }

        if (component == nullptr || component->initialize (&hostContext) != kResultOk)
            return;

        TUID controllerId;
        Vst::IEditController* e = nullptr;

        if (component->getControllerClassId (controllerId) != kResultOk
            || factory.createInstance (controllerId, Vst::IEditController::iid, (void**) &e) != kResultOk || e == nullptr)
            return;

        controller = owned (e);

        if (controller->initialize (&hostContext) != kResultOk)
            return;

        componentPoint = FUnknownPtr<Vst::IConnectionPoint> (component);
        controllerPoint = FUnknownPtr<Vst::IConnectionPoint> (controller);
        processor = FUnknownPtr<Vst::IAudioProcessor> (component);

        if (componentPoint == nullptr || controllerPoint == nullptr || processor == nullptr)
            return;

        componentPoint->connect (controllerPoint);
        controllerPoint->connect (componentPoint);
        connected = true;
        controller->setComponentHandler (this);

        for (int32 i = 0; i < controller->getParameterCount(); ++i)
        {
            Vst::ParameterInfo info {};
            controller->getParameterInfo (i, info);
            Parameter p;
            p.id = info.id;
            p.name = juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (info.title)));
            programChange = programChange || (info.flags & Vst::ParameterInfo::kIsProgramChange) != 0;
            parameters.push_back (p);
        }

        for (auto direction : { Vst::kInput, Vst::kOutput })
        {
            auto& buses = direction == Vst::kInput ? inputs : outputs;

            for (int32 b = 0; b < component->getBusCount (Vst::kAudio, direction); ++b)
            {
                Vst::BusInfo info {};
                component->getBusInfo (Vst::kAudio, direction, b, info);
                component->activateBus (Vst::kAudio, direction, b, true);
                buses.push_back ({ std::vector<float> ((size_t) (info.channelCount * blockSize), 0.0f), {} });
            }
        }

        Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, blockSize, 48000.0 };
        processor->setupProcessing (setup);
        component->setActive (true);
        processor->setProcessing (true);

        // The host's first look at every value, once the plug-in is active.
        for (auto& p : parameters)
            p.value = controller->getParamNormalized (p.id);

        rereadAsked = false;
        ready = true;
    }

    virtual ~Host()
    {
        stopAudio();

        if (processor != nullptr && ready)
        {
            processor->setProcessing (false);
            component->setActive (false);
        }

        if (connected)
        {
            controller->setComponentHandler (nullptr);
            componentPoint->disconnect (controllerPoint);
            controllerPoint->disconnect (componentPoint);
        }

        componentPoint = nullptr;
        controllerPoint = nullptr;
        processor = nullptr;

        if (controller != nullptr)
            controller->terminate();

        if (component != nullptr)
            component->terminate();
    }

    bool isReady() const { return ready; }
    bool hasAProgramChange() const { return programChange; }
    int getNumParameters() const { return (int) parameters.size(); }

    int indexOf (const juce::String& name) const
    {
        for (size_t i = 0; i < parameters.size(); ++i)
            if (parameters[i].name == name)
                return (int) i;

        return -1;
    }

    //==============================================================================
    /** A value set on the host's UI thread: the controller hears it at once,
        the processor with the next block. */
    void setOnTheUiThread (int index, double value)
    {
        const auto id = set (index, value, false);
        controller->setParamNormalized (id, value);
    }

    /** A value set on another of the host's threads (its automation, a
        control surface): the next block carries it, the UI thread tells the
        controller on its next tick. */
    void setOnAnotherThread (int index, double value) { set (index, value, true); }

    /** A restore on the UI thread as a host makes it: what it set before
        reaches the plug-in first (the values its ticks still owe the
        controller, and the blocks that carry them), then the component's
        state, the controller's, and the host reads every value again. Blocks
        play on. */
    void restore (const juce::MemoryBlock& state)
    {
        deliverWhatWasSet();

        auto stream = owned (new MemoryStream (const_cast<void*> (state.getData()), (TSize) state.getSize()));
        component->setState (stream);
        stream->seek (0, IBStream::kIBSeekSet, nullptr);
        controller->setComponentState (stream);
        reread();
    }

    /** What the plug-in saves now. */
    juce::ValueTree save()
    {
        auto stream = owned (new MemoryStream());
        component->getState (stream);
        return juce::ValueTree::readFromData (stream->getData(), (size_t) stream->getSize());
    }

    static juce::MemoryBlock toBlock (const juce::ValueTree& state)
    {
        juce::MemoryBlock block;
        juce::MemoryOutputStream out (block, false);
        state.writeToStream (out);
        out.flush();
        return block;
    }

    /** One tick of the host's UI thread: the controller hears the values the
        other threads set (and the next block carries them again, as the
        controller may have heard a restore's since), and the host reads every
        value again where the plug-in asked it to. */
    void tick()
    {
        for (size_t i = 0; i < parameters.size(); ++i)
        {
            Vst::ParamID id;
            double value;

            {
                const std::lock_guard<std::mutex> sl (lock);
                auto& p = parameters[i];

                if (! p.forController)
                    continue;

                p.forController = false;
                p.queued = true;
                p.queuedValue = p.forControllerValue;
                id = p.id;
                value = p.forControllerValue;
            }

            controller->setParamNormalized (id, value);
        }

        if (rereadAsked.exchange (false))
            reread();
    }

    /** Ticks until what the host set reached the controller and the
        processor: a value set before a restore, carried by a block after it,
        would be the host's own value asked again after the restore, while
        the host reads the restored one back. */
    void deliverWhatWasSet()
    {
        for (tick(); ! isSettled(); tick())
            std::this_thread::yield();

        // The block that took the last value has ended once the next one has.
        for (const auto carried = numBlocks.load() + 2; numBlocks.load() < carried;)
            std::this_thread::yield();
    }

    /** Whether nothing the host set is still on its way to the plug-in. */
    bool isSettled()
    {
        const std::lock_guard<std::mutex> sl (lock);

        for (const auto& p : parameters)
            if (p.queued || p.forController)
                return false;

        return ! rereadAsked;
    }

    double hostValue (int index)
    {
        const std::lock_guard<std::mutex> sl (lock);
        return parameters[(size_t) index].value;
    }

    double controllersCopy (int index) { return controller->getParamNormalized (parameters[(size_t) index].id); }
    const juce::String& nameOf (int index) const { return parameters[(size_t) index].name; }

    juce::String nameOfId (Vst::ParamID id) const
    {
        for (const auto& p : parameters)
            if (p.id == id)
                return p.name;

        return juce::String (id);
    }

    std::vector<Report> takeReports()
    {
        const std::lock_guard<std::mutex> sl (reportLock);
        auto r = std::move (reports);
        reports.clear();
        return r;
    }

    //==============================================================================
    void startAudio()
    {
        audioRuns = true;
        audio = std::thread ([this]
        {
            while (audioRuns)
            {
                renderBlock();
                std::this_thread::yield();
            }
        });
    }

    void stopAudio()
    {
        audioRuns = false;

        if (audio.joinable())
            audio.join();
    }

    /** The blocks played so far. */
    int getNumBlocks() const { return numBlocks.load(); }

    //==============================================================================
    tresult PLUGIN_API beginEdit (Vst::ParamID id) override
    {
        note ({ id, -1.0, "beginEdit" });
        return kResultOk;
    }

    tresult PLUGIN_API performEdit (Vst::ParamID id, Vst::ParamValue value) override
    {
        note ({ id, value, "performEdit" });
        heard (id, value);
        return kResultOk;
    }

    tresult PLUGIN_API endEdit (Vst::ParamID) override { return kResultOk; }

    tresult PLUGIN_API restartComponent (int32 flags) override
    {
        if ((flags & Vst::kParamValuesChanged) != 0)
            rereadAsked = true;

        return kResultOk;
    }

    uint32 PLUGIN_API addRef() override { return 1000; }
    uint32 PLUGIN_API release() override { return 1000; }

    tresult PLUGIN_API queryInterface (const TUID iid, void** object) override
    {
        if (FUnknownPrivate::iidEqual (iid, Vst::IComponentHandler::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
        {
            *object = this;
            return kResultOk;
        }

        *object = nullptr;
        return kNoInterface;
    }

private:
    struct Bus
    {
        std::vector<float> samples;
        std::array<float*, 8> channels;
    };

    Vst::ParamID set (int index, double value, bool controllerLater)
    {
        const std::lock_guard<std::mutex> sl (lock);
        auto& p = parameters[(size_t) index];
        p.value = value;
        p.queued = true;
        p.queuedValue = value;
        p.forController = controllerLater;
        p.forControllerValue = value;
        return p.id;
    }

    /** The host reads every value from the controller, but those it set
        itself since, which are on their way. */
    void reread()
    {
        const std::lock_guard<std::mutex> sl (lock);

        for (auto& p : parameters)
            if (! p.queued && ! p.forController)
                p.value = controller->getParamNormalized (p.id);
    }

    void heard (Vst::ParamID id, double value)
    {
        const std::lock_guard<std::mutex> sl (lock);

        for (auto& p : parameters)
            if (p.id == id)
                p.value = value;
    }

    void note (const Report& r)
    {
        const std::lock_guard<std::mutex> sl (reportLock);
        reports.push_back (r);
    }

    void renderBlock()
    {
        inChanges.numUsed = 0;
        outChanges.numUsed = 0;

        {
            const std::lock_guard<std::mutex> sl (lock);

            for (auto& p : parameters)
            {
                if (! p.queued)
                    continue;

                p.queued = false;
                int32 index = 0, point = 0;

                if (auto* q = inChanges.addParameterData (p.id, index))
                    q->addPoint (0, p.queuedValue, point);
            }
        }

        std::array<Vst::AudioBusBuffers, 4> in {}, out {};
        const auto prepare = [] (std::vector<Bus>& buses, std::array<Vst::AudioBusBuffers, 4>& buffers)
        {
            for (size_t b = 0; b < buses.size() && b < buffers.size(); ++b)
            {
                const auto numChannels = (int32) (buses[b].samples.size() / (size_t) blockSize);

                for (int32 c = 0; c < numChannels && c < 8; ++c)
                    buses[b].channels[(size_t) c] = buses[b].samples.data() + c * blockSize;

                buffers[b].numChannels = juce::jmin (numChannels, 8);
                buffers[b].channelBuffers32 = buses[b].channels.data();
            }
        };

        prepare (inputs, in);
        prepare (outputs, out);

        Vst::ProcessContext context {};
        context.sampleRate = 48000.0;
        context.tempo = 120.0;
        context.state = Vst::ProcessContext::kTempoValid | (playing ? Vst::ProcessContext::kPlaying : 0u);
        context.projectTimeSamples = (int64) numBlocks.load() * blockSize;

        Vst::ProcessData data;
        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        data.numSamples = blockSize;
        data.numInputs = (int32) juce::jmin (inputs.size(), in.size());
        data.numOutputs = (int32) juce::jmin (outputs.size(), out.size());
        data.inputs = in.data();
        data.outputs = out.data();
        data.inputParameterChanges = &inChanges;
        data.outputParameterChanges = &outChanges;
        data.processContext = &context;
        processor->process (data);

        // A value the processor sends back is the plug-in's own edit.
        for (int32 i = 0; i < outChanges.numUsed; ++i)
        {
            const auto& q = outChanges.queues[(size_t) i];

            if (q.numPoints > 0)
            {
                note ({ q.id, q.value, "an output parameter change" });
                heard (q.id, q.value);
            }
        }

        ++numBlocks;
    }

    static constexpr int32 blockSize = 512;

    const bool playing;
    Vst::HostApplication hostContext;
    IPtr<Vst::IComponent> component;
    IPtr<Vst::IEditController> controller;
    IPtr<Vst::IAudioProcessor> processor;
    IPtr<Vst::IConnectionPoint> componentPoint, controllerPoint;
    bool connected = false, ready = false, programChange = false;

    std::mutex lock;
    std::vector<Parameter> parameters;
    std::atomic<bool> rereadAsked { false };

    std::mutex reportLock;
    std::vector<Report> reports;

    std::vector<Bus> inputs, outputs;
    Changes inChanges, outChanges;
    std::thread audio;
    std::atomic<bool> audioRuns { false };
    std::atomic<int> numBlocks { 0 };
};

//==============================================================================
/** The face's host parameters and their ranges: what the plug-in saves is the
    plain value, each within half a step of the host's. */
struct FaceParameter
{
    const char* name;
    juce::NormalisableRange<double> range;
    double step;
};

juce::NormalisableRange<double> skewedAt (double start, double end, double middle)
{
    juce::NormalisableRange<double> r (start, end);
    r.setSkewForCentre (middle);
    return r;
}

const std::array<FaceParameter, 4> faceParameters { {
    { "Input", { -10.0, 10.0 }, 0.01 },
    { "Release", skewedAt (10.0, 420.0, 150.0), 1.0 },
    { "Mix", { 0.0, 1.0 }, 0.01 },
    { "Output", { -10.0, 10.0 }, 0.01 },
} };

juce::ValueTree faceValues (const juce::ValueTree& state)
{
    return state.getChildWithName ("InterfaceData").getChildWithProperty ("Processor", "Interface");
}

double savedValue (const juce::ValueTree& state, const char* name)
{
    return (double) faceValues (state).getChildWithProperty ("id", name).getProperty ("value", -1.0e9);
}

/** The state with each named face value at its plain value. */
juce::ValueTree withValues (const juce::ValueTree& state, const std::vector<std::pair<const char*, double>>& values)
{
    auto v = state.createCopy();

    for (const auto& [name, value] : values)
        faceValues (v).getChildWithProperty ("id", name).setProperty ("value", value, nullptr);

    return v;
}

/** A host value of a face parameter, on a step of its own, so that what the
    plug-in saves is that very value. */
double onAStep (std::mt19937& random, const FaceParameter& p)
{
    const auto numSteps = (int) std::lround ((p.range.end - p.range.start) / p.step);
    const auto plain = p.range.start + p.step * (double) std::uniform_int_distribution<int> (0, numSteps) (random);
    return p.range.convertTo0to1 (plain);
}

struct Agreement
{
    bool holds = true;
    std::string text;
};

/** Whether the controller's copy, the host's value and what the plug-in
    saves agree, with each of them for the message. */
Agreement compare (Host& host, const juce::ValueTree& saved)
{
    Agreement a;
    std::ostringstream out;

    for (int i = 0; i < host.getNumParameters(); ++i)
    {
        const auto hostValue = host.hostValue (i);
        const auto copy = host.controllersCopy (i);
        out << host.nameOf (i) << ": host " << hostValue << ", controller " << copy;

        if (std::abs (hostValue - copy) > 1.0e-6)
            a.holds = false;

        for (const auto& f : faceParameters)
        {
            if (host.nameOf (i) != f.name)
                continue;

            const auto plain = savedValue (saved, f.name);
            out << ", saved " << plain << " (host's " << f.range.convertFrom0to1 (hostValue) << ")";

            if (std::abs (plain - f.range.convertFrom0to1 (hostValue)) > f.step * 0.5 + 1.0e-4)
                a.holds = false;
        }

        out << "; ";
    }

    a.text = out.str();
    return a;
}

/** Runs the host's UI thread until what it set reached the plug-in and the
    three agree, or the watchdog ends the program naming the step. */
void waitForAgreement (Host& host, const std::string& step)
{
    std::string last;
    const auto what = "the controller's copy, the host's value and the saved value to agree after " + step;
    const taiv::test::Watchdog watchdog (what.c_str(), 120, [&last] { return last; });

    for (;;)
    {
        host.tick();

        if (host.isSettled())
        {
            const auto a = compare (host, host.save());
            last = a.text;

            // Settled and agreeing: one more tick hears what the save may have asked.
            host.tick();

            if (a.holds && host.isSettled() && compare (host, host.save()).holds)
                return;
        }

        std::this_thread::yield();
    }
}

/** Host threads that set values, each once a few blocks played since the
    call (so the threads start together), while the UI thread does what it
    does meanwhile: a restore spans some dozens of blocks, and the values fall
    inside the plug-in's restore as a rule, wherever they fall. */
void onHostThreads (Host& host, const std::vector<std::function<void()>>& setters, const std::function<void()>& meanwhile = {})
{
    const auto begun = host.getNumBlocks();
    std::vector<std::thread> threads;

    for (const auto& set : setters)
        threads.emplace_back ([&host, &set, begun]
        {
            while (host.getNumBlocks() < begun + 3)
                std::this_thread::yield();

            set();
        });

    if (meanwhile)
        meanwhile();

    for (auto& t : threads)
        t.join();
}

/** Two host threads that each set every face value, one after another. */
std::vector<std::function<void()>> twoThreadsSettingEveryValue (Host& host, std::mt19937& random);

struct Step
{
    const char* name;
    std::function<void (Host&, std::mt19937&)> run;
};

int pick (Host& host, std::mt19937& random)
{
    return host.indexOf (faceParameters[(size_t) std::uniform_int_distribution<int> (0, 3) (random)].name);
}

const FaceParameter& faceOf (Host& host, int index)
{
    for (const auto& f : faceParameters)
        if (host.nameOf (index) == f.name)
            return f;

    return faceParameters[0];
}

/** The saved state with every face value moved to a value on a step. */
juce::ValueTree movedState (Host& host, std::mt19937& random)
{
    std::vector<std::pair<const char*, double>> values;

    for (const auto& f : faceParameters)
        values.push_back ({ f.name, f.range.convertFrom0to1 (onAStep (random, f)) });

    return withValues (host.save(), values);
}

const std::vector<Step> steps {
    { "a host value set on the host's UI thread", [] (Host& host, std::mt19937& random)
      {
          const auto i = pick (host, random);
          host.setOnTheUiThread (i, onAStep (random, faceOf (host, i)));
      } },

    { "a host value set on another host thread, which the next block carries", [] (Host& host, std::mt19937& random)
      {
          const auto i = pick (host, random);
          const auto v = onAStep (random, faceOf (host, i));
          std::thread ([&host, i, v] { host.setOnAnotherThread (i, v); }).join();
      } },

    { "a restore that changes every value the host set", [] (Host& host, std::mt19937& random)
      {
          for (const auto& f : faceParameters)
              host.setOnTheUiThread (host.indexOf (f.name), onAStep (random, f));

          waitForAgreement (host, "the host's values before the restore");
          host.restore (Host::toBlock (movedState (host, random)));
      } },

    { "a host value set on another host thread during a restore", [] (Host& host, std::mt19937& random)
      {
          const auto i = pick (host, random);
          const auto v = onAStep (random, faceOf (host, i));
          const auto state = Host::toBlock (movedState (host, random));
          onHostThreads (host, { [&host, i, v] { host.setOnAnotherThread (i, v); } }, [&] { host.restore (state); });
      } },

    { "a value set back to where it stood during a restore that moves it", [] (Host& host, std::mt19937& random)
      {
          const auto i = pick (host, random);
          const auto& f = faceOf (host, i);
          const auto stood = onAStep (random, f);
          host.setOnTheUiThread (i, stood);
          waitForAgreement (host, "the value where it stood");

          auto moved = movedState (host, random);
          auto elsewhere = stood;

          while (elsewhere == stood)
              elsewhere = onAStep (random, f);

          moved = withValues (moved, { { f.name, f.range.convertFrom0to1 (elsewhere) } });
          const auto state = Host::toBlock (moved);
          onHostThreads (host, { [&host, i, stood] { host.setOnAnotherThread (i, stood); } }, [&] { host.restore (state); });
      } },

    { "two host threads setting every value at once", [] (Host& host, std::mt19937& random)
      {
          onHostThreads (host, twoThreadsSettingEveryValue (host, random));
      } },

    { "two host threads setting every value during a restore", [] (Host& host, std::mt19937& random)
      {
          const auto state = Host::toBlock (movedState (host, random));
          onHostThreads (host, twoThreadsSettingEveryValue (host, random), [&] { host.restore (state); });
      } },
};

std::vector<std::function<void()>> twoThreadsSettingEveryValue (Host& host, std::mt19937& random)
{
    std::vector<std::function<void()>> setters;

    for (int thread = 0; thread < 2; ++thread)
    {
        std::array<double, faceParameters.size()> values;

        for (size_t f = 0; f < values.size(); ++f)
            values[f] = onAStep (random, faceParameters[f]);

        setters.push_back ([&host, values]
        {
            for (size_t f = 0; f < values.size(); ++f)
            {
                host.setOnAnotherThread (host.indexOf (faceParameters[f].name), values[f]);
                std::this_thread::yield();
            }
        });
    }

    return setters;
}
} // namespace controllerCopy

// A program change would be a preset's load among these steps: the plug-in
// offers none (one program, which VST3 shows as no program parameter).
TEST (TheControllersCopy, FollowsEveryValueAHostSetsOrRestoresWhileBlocksPlay)
{
    using namespace controllerCopy;

    // The plug-in writes below the product data folder of HOME.
    const taiv::test::TemporaryHome home;
    Bundle bundle (juce::File (TAIV_TEST_BUNDLE));
    ASSERT_NE (bundle.factory, nullptr);

    for (const bool playing : { false, true })
    {
        SCOPED_TRACE (playing ? "the transport plays" : "the transport stands");
        Host host (*bundle.factory, playing);
        ASSERT_TRUE (host.isReady());
        EXPECT_FALSE (host.hasAProgramChange());

        for (const auto& f : faceParameters)
            ASSERT_NE (host.indexOf (f.name), -1) << f.name;

        const auto expectNothingTold = [&host] (const std::string& after)
        {
            for (const auto& r : host.takeReports())
                ADD_FAILURE() << "the plug-in told the host " << r.how << " of " << host.nameOfId (r.id) << " (" << r.value
                              << ") after " << after;
        };

        host.startAudio();
        waitForAgreement (host, "the first blocks");
        expectNothingTold ("the first blocks");
        std::mt19937 random (playing ? 2718u : 3141u);

        for (int round = 0; round < 8; ++round)
        {
            for (const auto& step : steps)
            {
                SCOPED_TRACE (step.name);
                step.run (host, random);
                waitForAgreement (host, step.name);
                expectNothingTold (step.name + std::string (" in round ") + std::to_string (round));
            }
        }

        host.stopAudio();
    }
}
