#include "controller/UserPresetFileFormat.h"
#include "core/threads/HostAudioCallback.h"
#include "core/threads/JavascriptThreadPool.h"
#include "core/threads/KillStateHandler.h"
#include "core/threads/LockHelpers.h"
#include "data/MultiChannelAudioBuffer.h"
#include "modules/ModuleTreeQueries.h"
#include "modules/ModuleTreeWalker.h"
#include "modules/ProcessorWithDynamicExternalData.h"
#include "plugin/FrontendProcessor.h"
#include "scripting/api/ComplexDataScriptComponent.h"
#include "scripting/api/ScriptingApiContent.h"
#include "scripting/objects/TimerObject.h"
#include "scripting/processors/JavascriptMasterEffect.h"
#include "scripting/processors/JavascriptMidiProcessor.h"
#include "tests/plugin/FacePlugin.h"
#include "tests/plugin/RootChainTree.h"
#include "tests/support/CountingAllocator.h"
#include "tests/support/DrivenClock.h"
#include "tests/support/MessageLoop.h"
#include "tests/support/PrivateTempFolder.h"
#include "tests/widgets/data_editors/MouseEvents.h"
#include "ui/interface/ScriptContentComponent.h"
#include "ui/interface/ScriptCreatedComponentWrapper.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <tuple>

using namespace taiv;

namespace
{
using JMP = JavascriptMidiProcessor;
using JME = JavascriptMasterEffect;
using taiv::test::FacePlugin;
using taiv::test::Loop;
using taiv::test::scriptState;
using taiv::test::SlowRestoreSteps;
using taiv::test::Watchdog;

/** A plug-in whose host asks for its state while its scripts run: the front
    interface "Interface" with the knobs "A" and "B" (a control callback sets
    both to the same numbers, one after the other) and "Trigger"; a MIDI
    script "Counter" counting note-ons and note-offs in Globals; a script
    effect "Invert" turning every sample's sign; and a MIDI script "Slow"
    whose compile runs until the time limit ends it. The host's transport
    toggles every block, which the engine turns into a note-on or note-off. */
struct ScriptedPlugin
{
    static constexpr int blockSize = 64;

    ScriptedPlugin()
    {
        const taiv::test::RootChainTree root;
        auto midiChain = root.midiProcessors();
        midiChain.appendChild (scriptState<JMP> ("Interface", {
            { JMP::onInit, "Content.makeFrontInterface(600, 100);\n"
                           "const var A = Content.addKnob(\"A\", 0, 0);\n"
                           "const var B = Content.addKnob(\"B\", 150, 0);\n"
                           "const var Trigger = Content.addKnob(\"Trigger\", 300, 0);\n"
                           "A.set(\"max\", 1000000); B.set(\"max\", 1000000); Trigger.set(\"max\", 1000000);\n"
                           "Trigger.set(\"saveInPreset\", false);\n" },
            { JMP::onControl, "function onControl(number, value)\n{\n"
                              "    for (i = 0; i < 20; i++) { A.setValue(value * 100 + i); B.setValue(value * 100 + i); }\n}\n" } }),
                               nullptr);
        midiChain.appendChild (scriptState<JMP> ("Counter", {
            { JMP::onInit, "Globals.ons = 0; Globals.offs = 0;" },
            { JMP::onNoteOn, "function onNoteOn()\n{\n    Globals.ons = Globals.ons + 1;\n}\n" },
            { JMP::onNoteOff, "function onNoteOff()\n{\n    Globals.offs = Globals.offs + 1;\n}\n" } }),
                               nullptr);
        midiChain.appendChild (scriptState<JMP> ("Slow", { { JMP::onInit, "" } }), nullptr);

        root.effects().appendChild (scriptState<JME> ("Invert", {
            { JME::onInit, "" },
            { JME::processBlockCallback, "function processBlock(channels)\n{\n"
                                         "    for (c = 0; c < channels.length; c++)\n"
                                         "        for (s = 0; s < channels[c].length; s++)\n"
                                         "            channels[c][s] = -channels[c][s];\n}\n" } }),
                                    nullptr);

        plugin = std::make_unique<FrontendProcessor> (root.tree, nullptr, nullptr, nullptr, nullptr, nullptr);
        plugin->setPlayHead (&playHead);
        plugin->prepareToPlay (44100.0, blockSize);
    }

    ~ScriptedPlugin() { plugin = nullptr; }

    template <typename T>
    T* module (const char* id) const
    {
        return dynamic_cast<T*> (ModuleTreeQueries::getFirstProcessorWithId (plugin->getRootContainer(), id));
    }

    juce::var global (const char* name) const { return plugin->getGlobalVariableObject()->getProperty (name); }

    /** Whether the script thread holds the script lock: a compile, or a
        control callback it runs. */
    bool scriptThreadHoldsTheLock() const
    {
        using KSH = MainControllerBase::KillStateHandler;
        return plugin->getKillStateHandler().getLockOwner ((int) LockHelpers::Type::ScriptLock) == KSH::ScriptingThread;
    }

    /** The audio thread: blocks of 1.0 until told to stop. Counts the
        transport's note-ons and note-offs and the blocks that left the effect
        with a sample above 0: all of them, and those that began while the
        script thread held the script lock (one that ends as it takes the
        lock may have begun beside another thread's hold). */
    struct Audio
    {
        explicit Audio (ScriptedPlugin& p) : owner (p) {}

        void render()
        {
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 1.0f, blockSize);

            const auto playing = ! owner.playHead.info.getIsPlaying();
            owner.playHead.info.setIsPlaying (playing);
            ++(playing ? ons : offs);
            const auto heldBefore = owner.scriptThreadHoldsTheLock();
            owner.plugin->processBlock (buffer, midi);

            if (buffer.findMinMax (0, 0, blockSize).getEnd() > 0.0f || buffer.findMinMax (1, 0, blockSize).getEnd() > 0.0f)
            {
                ++uninverted;

                if (heldBefore)
                    ++uninvertedWithinTheScriptThreadsHold;
            }
        }

        ScriptedPlugin& owner;
        juce::AudioBuffer<float> buffer { 2, blockSize };
        juce::MidiBuffer midi;
        std::atomic<int> uninverted { 0 }, uninvertedWithinTheScriptThreadsHold { 0 };
        int ons = 0, offs = 0;
        Loop blocks { [this] { render(); } };
    };

    /** A host thread asking for the state until told to stop: the requests
        that began and ended within the script thread's hold of the script
        lock, and the states whose interface values are not what one callback
        left. */
    struct Host
    {
        explicit Host (ScriptedPlugin& p) : owner (p) {}

        void request()
        {
            juce::MemoryBlock block;
            const auto heldAtTheStart = owner.scriptThreadHoldsTheLock();
            owner.plugin->getStateInformation (block);

            if (heldAtTheStart && owner.scriptThreadHoldsTheLock())
                ++withinTheScriptThreadsHold;

            const auto state = juce::ValueTree::readFromData (block.getData(), block.getSize());
            const auto values = state.getChildWithName ("InterfaceData").getChildWithProperty ("Processor", "Interface");
            const auto a = values.getChildWithProperty ("id", "A");
            const auto b = values.getChildWithProperty ("id", "B");

            if (! a.isValid() || ! b.isValid() || (double) a["value"] != (double) b["value"]
                || values.getChildWithProperty ("id", "Trigger").isValid())
                ++inconsistent;
        }

        ScriptedPlugin& owner;
        std::atomic<int> inconsistent { 0 }, withinTheScriptThreadsHold { 0 };
        Loop requests { [this] { request(); } };
    };

    struct PlayHead : public juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override { return info; }
        PositionInfo info;
    } playHead;

    std::unique_ptr<FrontendProcessor> plugin;
};
} // namespace

// Hosts ask for the state during playback, for autosave and undo points.
TEST (HostStateRequest, LeavesEveryScriptCallbackOfTheAudioThreadToRun)
{
    ScriptedPlugin p;

    for (const auto* id : { "Interface", "Counter", "Invert" })
    {
        auto* script = p.module<JavascriptProcessor> (id);
        ASSERT_NE (script, nullptr) << id;
        ASSERT_TRUE (script->getLastResult().wasOk()) << id << ": " << script->getLastResult().getErrorMessage();
    }

    int ons = 0, offs = 0, blocks = 0, uninverted = 0, requests = 0;

    {
        ScriptedPlugin::Host host (p);
        ScriptedPlugin::Audio audio (p);

        while (audio.blocks.rounds.load() < 2000 || host.requests.rounds.load() < 200)
            std::this_thread::yield();

        audio.blocks.join();
        host.requests.join();
        ons = audio.ons;
        offs = audio.offs;
        blocks = audio.blocks.rounds.load();
        uninverted = audio.uninverted.load();
        requests = host.requests.rounds.load();
    }

    EXPECT_EQ (uninverted, 0) << "of " << blocks << " blocks, " << requests << " requests";
    EXPECT_EQ ((int) p.global ("ons"), ons);
    EXPECT_EQ ((int) p.global ("offs"), offs);
}

TEST (HostStateRequest, ReturnsPromptlyWhileACompileHoldsTheScriptLock)
{
    ScriptedPlugin p;
    auto* slow = p.module<JMP> ("Slow");
    ASSERT_NE (slow, nullptr);
    slow->getSnippet (JMP::onInit)->replaceContentWithoutUndo ("while (true) { Globals.spins = 1; }");

    ScriptedPlugin::Audio audio (p);
    ScriptedPlugin::Host host (p);
    std::atomic<bool> compiled { false };

    // With the audio running the compile goes to the script thread.
    while (audio.blocks.rounds.load() < 10)
        std::this_thread::yield();

    slow->compileScript ([&compiled] (const JavascriptProcessor::SnippetResult&) { compiled.store (true); });

    // The compile runs on the script thread until its time limit (two seconds) ends it.
    {
        const Watchdog watchdog ("the slow compile", 120);

        while (! compiled.load())
        {
            taiv::test::pumpMessages();
            std::this_thread::yield();
        }
    }

    host.requests.join();
    audio.blocks.join();

    ASSERT_TRUE (compiled.load());
    EXPECT_FALSE (slow->getLastResult().wasOk());

    // A request that waited for the compile would end only after its hold.
    EXPECT_GT (host.withinTheScriptThreadsHold.load(), 0) << host.requests.rounds.load() << " requests";

    // The audio is suspended before the compile takes the lock, so no block
    // that begins within its hold passes the effect. A tick on the message
    // thread (the update dispatcher's) may hold the lock while the audio
    // plays or fades, and such a block then passes as it came.
    EXPECT_EQ (audio.uninvertedWithinTheScriptThreadsHold.load(), 0) << "of " << audio.uninverted.load() << " uninverted blocks";
    EXPECT_EQ (host.inconsistent.load(), 0);
}

// A control callback on the script thread sets A and B in turn: a state shows
// them as one callback left them, never one between the two.
TEST (HostStateRequest, ShowsTheValuesOneCallbackLeft)
{
    ScriptedPlugin p;
    auto* ui = p.module<JMP> ("Interface");
    ASSERT_NE (ui, nullptr);
    const auto trigger = ui->getScriptingContent()->getComponentIndex ("Trigger");
    ASSERT_GE (trigger, 0);

    ScriptedPlugin::Audio audio (p);
    ScriptedPlugin::Host host (p);

    for (int i = 1; i <= 300; ++i)
    {
        ui->setAttribute (trigger, (float) i, juce::sendNotificationAsync);
        taiv::test::pumpMessages();
    }

    // The last callback has run once A shows its last number.
    auto* a = ui->getScriptingContent()->getComponentWithName ("A");

    {
        const Watchdog watchdog ("the last callback's number on A", 120);

        while ((double) a->getValue() != 30019.0)
            std::this_thread::yield();
    }

    host.requests.join();
    audio.blocks.join();

    EXPECT_EQ ((double) a->getValue(), 30019.0);
    EXPECT_EQ (host.inconsistent.load(), 0) << "of " << host.requests.rounds.load() << " requests";
}

namespace
{
/** "value" as a control saves it: "JSON" and the text of an object or array. */
juce::var savedForm (const juce::var& v)
{
    return v.isObject() || v.isArray() ? juce::var ("JSON" + juce::JSON::toString (v, true, 15)) : v;
}

juce::var jsonValue (const char* json)
{
    return savedForm (juce::JSON::parse (json));
}

/** A value's kind and text: juce::var's own comparison takes a text for the
    number it starts with, so that 0.0 would equal "JSON...". */
juce::String strictly (const juce::var& v)
{
    return juce::String (v.isString() ? "text " : v.isVoid() || v.isUndefined() ? "none " : "number ") + v.toString();
}

/** One property of one saved control. */
struct Saved
{
    const char* id;
    const char* property;
    juce::var value;
};
} // namespace

// Whoever gives a value, on whatever thread, with or without a callback: the
// very next state has it, and no tick of any loop runs in between.
TEST (HostStateRequest, HoldsEveryValueGivenInTheVeryNextState)
{
    struct Case
    {
        const char* name;
        std::function<std::vector<Saved> (FacePlugin&)> giveValues;
    };

    const Case cases[] = {
        { "a label's text typed on the face", [] (FacePlugin& p) -> std::vector<Saved>
          {
              p.showFace();
              p.faceComponent<juce::Label> ("Name").setText ("typed", juce::sendNotificationSync);
              return { { "Name", "value", "typed" } };
          } },
        { "a slider pack's bar dragged", [] (FacePlugin& p) -> std::vector<Saved>
          {
              p.showFace();
              auto& pack = p.component<ScriptingApi::Content::ScriptSliderPack> ("Steps");
              const auto before = pack.getShownPack()->getAsString();
              FacePlugin::clickAt (p.faceComponent<juce::Component> ("Steps"), { 35.0f, 0.0f });
              EXPECT_NE (pack.getShownPack()->getAsString(), before) << "the drag moved a bar";
              return { { "Steps", "data", pack.getShownPack()->getAsString() } };
          } },
        { "a table point added in its editor", [] (FacePlugin& p) -> std::vector<Saved>
          {
              p.showFace();
              auto& table = p.component<ScriptingApi::Content::ScriptTable> ("Curve");
              FacePlugin::clickAt (p.faceComponent<juce::Component> ("Curve"), { 100.0f, 25.0f });
              EXPECT_EQ (dynamic_cast<Table*> (table.getShownData())->getNumGraphPoints(), 3) << "the click added a point";
              return { { "Curve", "data", table.getShownData()->getAsString() } };
          } },
        { "an audio file dropped on a waveform", [] (FacePlugin& p) -> std::vector<Saved>
          {
              static const taiv::test::PrivateTempFolder folder ("taiv_face_drop");
              const auto file = folder.get().getChildFile ("dropped.wav");

              {
                  std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
                      file.createOutputStream().release(), 44100.0, 1, 16, {}, 0));
                  juce::AudioBuffer<float> samples (1, 441);
                  samples.clear();
                  writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples());
              }

              p.showFace();
              auto& target = p.faceComponent<juce::FileDragAndDropTarget> ("Sample");
              target.filesDropped ({ file.getFullPathName() }, 10, 10);
              auto& waveform = p.component<ScriptingApi::Content::ScriptAudioWaveform> ("Sample");
              EXPECT_TRUE (waveform.getShownBuffer()->getAsString().isNotEmpty()) << "the drop loaded the file";
              return { { "Sample", "data", waveform.getShownBuffer()->getAsString() },
                       { "Sample", "rangeEnd", waveform.getRangeEnd() } };
          } },
        { "a restore that ends while the audio thread holds the script lock", [] (FacePlugin& p) -> std::vector<Saved>
          {
              auto restored = p.state();
              auto values = FacePlugin::faceValues (restored);
              values.getChildWithProperty ("id", "Name").setProperty ("value", "restored", nullptr);
              juce::Array<juce::var> steps;

              for (int i = 0; i < 16; ++i)
                  steps.add (0.25);

              SliderPackData pack;
              pack.setFromVar (steps);
              values.getChildWithProperty ("id", "Steps").setProperty ("data", pack.getAsString(), nullptr);

              // A MIDI callback's hold, as the audio thread takes it.
              std::atomic<bool> holding { false }, release { false };
              std::thread audio ([&]
              {
                  p.plugin->getKillStateHandler().registerAudioThread();
                  const LockHelpers::ScopedScriptTryLock sl (p.plugin.get());
                  holding.store (sl.isLocked());

                  while (! release.load())
                      std::this_thread::yield();
              });

              while (! holding.load())
                  std::this_thread::yield();

              p.restore (restored);
              release.store (true);
              audio.join();
              return { { "Name", "value", "restored" }, { "Steps", "data", pack.getAsString() } };
          } },
        { "an object and an array a MIDI callback gives on the audio thread", [] (FacePlugin& p) -> std::vector<Saved>
          {
              p.playNoteOnAudioThread (64);
              return { { "State", "value", jsonValue ("{\"note\": 64}") }, { "List", "value", jsonValue ("[64, 0]") } };
          } },
        { "an object given on the audio thread, which costs that thread no heap call", [] (FacePlugin& p) -> std::vector<Saved>
          {
              // What the script's call does there, without the interpreter's own heap calls.
              const auto drawn = juce::JSON::parse ("{\"drawnWidth\": 7}");
              auto& component = p.component<ScriptingApi::Content::ScriptComponent> ("Drawn");
              EXPECT_EQ (p.onAudioThread ([&] { component.setValue (drawn); }), 0u) << "heap calls on the audio thread";
              return { { "Drawn", "value", jsonValue ("{\"drawnWidth\": 7}") } };
          } },
        { "a script timer's writes on the message thread", [] (FacePlugin& p) -> std::vector<Saved>
          {
              auto* timer = dynamic_cast<ScriptingObjects::TimerObject*> (p.plugin->getGlobalVariableObject()->getProperty ("timer").getObject());
              // Its tick runs the callback as a task of the script thread.
              timer->timerCallback();
              p.waitForTheScriptThread();
              return { { "Name", "value", "from the timer" }, { "List", "value", jsonValue ("[1, 2, 3]") } };
          } },
        { "a scripted look-and-feel's write while the face paints", [] (FacePlugin& p) -> std::vector<Saved>
          {
              // After the face's first panel paints on the script thread: no hold of
              // the script lock comes between the paint and the request.
              p.showFace();
              p.waitForTheScriptThread();
              auto& knob = p.faceComponent<juce::Component> ("Knob");
              juce::Image image (juce::Image::ARGB, knob.getWidth(), knob.getHeight(), true);
              juce::Graphics g (image);
              knob.paintEntireComponent (g, false);
              juce::DynamicObject::Ptr drawn (new juce::DynamicObject());
              drawn->setProperty ("drawnWidth", (double) knob.getWidth());
              return { { "Drawn", "value", "JSON" + juce::JSON::toString (juce::var (drawn.get()), true, 15) } };
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FacePlugin p;
        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();

        const auto expected = c.giveValues (p);
        const auto values = FacePlugin::faceValues (p.state());

        for (const auto& e : expected)
        {
            const auto control = values.getChildWithProperty ("id", e.id);
            ASSERT_TRUE (control.isValid()) << e.id;
            EXPECT_EQ (strictly (control[e.property]), strictly (e.value)) << e.id << "." << e.property;
        }
    }
}

// The other readers of the saved values: a user preset saved on the message
// thread, and a script's own export under the script lock, which reads the
// components themselves. Both write what the state does.
TEST (HostStateRequest, WritesWhatAPresetAndTheLockedExportWrite)
{
    FacePlugin p;

    p.playNoteOnAudioThread (61);

    p.showFace();
    p.faceComponent<juce::Label> ("Name").setText ("typed", juce::sendNotificationSync);
    FacePlugin::clickAt (p.faceComponent<juce::Component> ("Steps"), { 35.0f, 0.0f });
    FacePlugin::clickAt (p.faceComponent<juce::Component> ("Curve"), { 100.0f, 25.0f });
    p.component<ScriptingApi::Content::ScriptComponent> ("Knob").setValue (0.25);
    p.component<ScriptingApi::Content::ScriptComponent> ("List").setValue (juce::JSON::parse ("{\"a\": [1, 2], \"b\": \"text\"}"));

    const auto requested = FacePlugin::faceValues (p.state());
    const auto preset = UserPresetFiles::createPresetTree (*p.plugin, p.plugin->getRootContainer()).getChildWithName ("Content");

    juce::ValueTree locked;

    {
        const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
        locked = p.content().exportAsValueTree();
    }

    locked.setProperty ("Processor", "Face", nullptr);

    EXPECT_EQ (strictly (requested.getChildWithProperty ("id", "Name")["value"]), strictly ("typed"));
    EXPECT_EQ (strictly (requested.getChildWithProperty ("id", "State")["value"]), strictly (jsonValue ("{\"note\": 61}")));

    // As XML, which writes each value as its text.
    EXPECT_EQ (requested.toXmlString(), locked.toXmlString());
    EXPECT_EQ (requested.toXmlString(), preset.toXmlString());
}

namespace
{
using FaceComponent = ScriptingApi::Content::ScriptComponent;

/** The plug-in's clock for a request that waits for an audio thread's hold:
    its time moves only by the waits of the thread that asks for the state,
    which it counts, and each of those lasts until the hold has ended (a wait
    long enough for one callback), so that neither another wait on the clock
    (the kill state's for the voices, say) nor a busy machine ends the
    request's first; another thread's wait only yields. */
struct RequestClock
{
    static inline std::atomic<double> now { 1000.0 };
    static inline std::atomic<int> requestWaits { 0 };
    static inline std::atomic<bool> holdEnded { true };
    static inline std::atomic<std::thread::id> requester {};

    static double read() noexcept { return now.load(); }

    static void sleep (int milliseconds)
    {
        if (std::this_thread::get_id() != requester.load())
        {
            std::this_thread::yield();
            return;
        }

        ++requestWaits;

        for (auto t = now.load(); ! now.compare_exchange_weak (t, t + milliseconds / 1000.0);)
        {
        }

        while (! holdEnded.load())
            std::this_thread::yield();
    }

    /** Installs the clock for requests made on the calling thread. */
    static void install (FrontendProcessor& plugin)
    {
        requester.store (std::this_thread::get_id());
        requestWaits.store (0);
        plugin.getKillStateHandler().setClock (read, sleep);
    }
};

/** Gives a ready object to a component on an audio thread that holds the
    script lock as a MIDI callback does (its try of the lock names it the
    owner), and keeps holding it until a request
    waits for the hold on the RequestClock or is done: the heap calls of the give. */
struct AudioHoldGivingAnObject
{
    AudioHoldGivingAnObject (FacePlugin& p, FaceComponent& c, const juce::var& object)
        : thread ([this, &p, &c, object]
        {
            auto& killState = p.plugin->getKillStateHandler();
            killState.registerAudioThread();
            RequestClock::holdEnded.store (false);

            {
                const LockHelpers::ScopedScriptTryLock sl (p.plugin.get());

                if (sl.isLocked())
                {
                    taiv::test::ScopedAllocationCounter counter;
                    c.setValue (object);
                    heapCalls = counter.getNumHeapCalls();
                }

                held.store (sl.isLocked() ? 1 : 0);

                while (sl.isLocked() && RequestClock::requestWaits.load() == 0 && ! requestDone.load())
                    std::this_thread::yield();
            }

            RequestClock::holdEnded.store (true);
            killState.unregisterAudioThread();
        })
    {
        while (held.load() < 0)
            std::this_thread::yield();
    }

    ~AudioHoldGivingAnObject() { finish(); }

    void finish()
    {
        requestDone.store (true);

        if (thread.joinable())
            thread.join();
    }

    std::atomic<int> held { -1 };
    std::atomic<bool> requestDone { false };
    size_t heapCalls = 0;
    std::thread thread;
};

/** The floats of a saved slider pack's "value": "JSON" and the text of its buffer. */
juce::Array<float> packValueFloats (const juce::var& value)
{
    const auto text = juce::JSON::fromString (value.toString().fromFirstOccurrenceOf ("JSON", false, false)).toString();
    return SliderPackData::decodeValues (text.fromFirstOccurrenceOf ("Buffer", false, false));
}
} // namespace

// An object the audio thread gives while it holds the script lock (in a MIDI
// callback, say) is in the very next state: the request waits for that hold to
// end, and the give costs the audio thread no heap call.
TEST (HostStateRequest, HoldsAnObjectTheAudioThreadGivesWithinItsHold)
{
    FacePlugin p;
    RequestClock::install (*p.plugin);

    AudioHoldGivingAnObject audio (p, p.component<FaceComponent> ("State"), juce::JSON::parse ("{\"note\": 65}"));
    ASSERT_EQ (audio.held.load(), 1) << "the audio thread held the script lock";

    const auto values = FacePlugin::faceValues (p.state());
    audio.finish();
    EXPECT_GT (RequestClock::requestWaits.load(), 0) << "the request waited for the hold";

    EXPECT_EQ (audio.heapCalls, 0u) << "heap calls on the audio thread";
    EXPECT_EQ (strictly (values.getChildWithProperty ("id", "State")["value"]), strictly (jsonValue ("{\"note\": 65}")));
}

// A number the audio thread gives replaces an object given before: neither the
// object nor its saved text is freed there, whoever gave it, and the next state
// has the number.
TEST (HostStateRequest, FreesNoTextOnTheAudioThreadWhenANumberReplacesAnObject)
{
    struct Case
    {
        const char* name;
        std::function<void (FacePlugin&, FaceComponent&)> giveObject;
    };

    const Case cases[] = {
        { "an object a restore gave on the message thread", [] (FacePlugin&, FaceComponent& c)
          {
              c.setValue (juce::JSON::parse ("{\"a\": [1, 2, 3], \"b\": \"text\"}"));
          } },
        { "an object the audio thread gave, whose text a request wrote", [] (FacePlugin& p, FaceComponent& c)
          {
              auto object = juce::JSON::parse ("{\"a\": [1, 2, 3], \"b\": \"text\"}");
              p.onAudioThread ([&] { c.setValue (std::exchange (object, {})); });
              EXPECT_EQ (strictly (FacePlugin::faceValues (p.state()).getChildWithProperty ("id", "State")["value"]),
                         strictly (jsonValue ("{\"a\": [1, 2, 3], \"b\": \"text\"}")));
          } },
        { "an array a script gave", [] (FacePlugin& p, FaceComponent& c)
          {
              const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
              c.setValue (juce::JSON::parse ("[4, 5, 6]"));
          } },
    };

    for (const auto& kase : cases)
    {
        SCOPED_TRACE (kase.name);
        FacePlugin p;
        auto& state = p.component<FaceComponent> ("State");
        kase.giveObject (p, state);

        EXPECT_EQ (p.onAudioThread ([&] { state.setValue (0.25); }), 0u) << "heap calls on the audio thread";
        EXPECT_EQ (strictly (FacePlugin::faceValues (p.state()).getChildWithProperty ("id", "State")["value"]), strictly (0.25));
    }
}

// Two threads without the script lock (a host's parameter thread, a drag on the
// face) give at once: the state saves the value the knob keeps.
TEST (HostStateRequest, SavesTheValueTheKnobKeepsWhenTwoThreadsGiveAtOnce)
{
    FacePlugin p;
    auto& knob = p.component<FaceComponent> ("Knob");
    constexpr int numRounds = 5000;
    std::atomic<int> round { -1 }, given { 0 };

    auto give = [&] (int offset)
    {
        for (int r = 0; r < numRounds; ++r)
        {
            while (round.load() < r)
                std::this_thread::yield();

            knob.setValue (2.0 * r + offset);
            ++given;
        }
    };

    std::thread even (give, 0), odd (give, 1);
    int differing = 0;

    for (int r = 0; r < numRounds; ++r)
    {
        round.store (r);

        while (given.load() < 2 * (r + 1))
            std::this_thread::yield();

        const auto saved = p.content().exportSavedValues().getChildWithProperty ("id", "Knob")["value"];

        if (strictly (saved) != strictly (knob.getValue()))
            ++differing;
    }

    even.join();
    odd.join();

    EXPECT_EQ (differing, 0) << "of " << numRounds << " rounds";
    EXPECT_EQ (strictly (FacePlugin::faceValues (p.state()).getChildWithProperty ("id", "Knob")["value"]), strictly (knob.getValue()));
}

// A hold of the script lock (a script's run) and a thread without it give in
// turn while the hold lasts: the state saves the value the knob keeps once the
// hold ends, and meanwhile what the thread without it gave.
TEST (HostStateRequest, SavesTheLastGiveOfAHoldAndAnotherThread)
{
    enum class Giver
    {
        hold,
        other,
        audio
    };

    struct Case
    {
        const char* name;
        std::vector<std::pair<Giver, juce::var>> gives;
    };

    const auto object = juce::JSON::parse ("{\"held\": 1}");

    const Case cases[] = {
        { "the hold first, then a thread without the lock", { { Giver::hold, object }, { Giver::other, 0.25 } } },
        { "a thread without the lock first, then the hold", { { Giver::other, 0.25 }, { Giver::hold, object } } },
        { "the hold first, then the audio thread (a host parameter there)", { { Giver::hold, object }, { Giver::audio, 0.5 } } },
        { "the audio thread first, then the hold", { { Giver::audio, 0.5 }, { Giver::hold, 0.75 } } },
    };

    for (const auto& kase : cases)
    {
        SCOPED_TRACE (kase.name);
        FacePlugin p;
        auto& knob = p.component<FaceComponent> ("State");
        std::atomic<int> step { 0 };
        std::atomic<bool> holding { false }, release { false };
        juce::var lastOutsideTheHold;

        std::thread hold ([&]
        {
            const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
            holding.store (true);

            for (size_t i = 0; i < kase.gives.size(); ++i)
            {
                while (step.load() < (int) i)
                    std::this_thread::yield();

                if (kase.gives[i].first == Giver::hold)
                {
                    knob.setValue (kase.gives[i].second);
                    ++step;
                }
            }

            while (! release.load())
                std::this_thread::yield();
        });

        while (! holding.load())
            std::this_thread::yield();

        for (size_t i = 0; i < kase.gives.size(); ++i)
        {
            while (step.load() < (int) i)
                std::this_thread::yield();

            const auto giver = kase.gives[i].first;
            const auto value = kase.gives[i].second;

            if (giver == Giver::other)
                knob.setValue (value);
            else if (giver == Giver::audio)
                EXPECT_EQ (p.onAudioThread ([&] { knob.setValue (value); }), 0u) << "heap calls on the audio thread";
            else
                continue;

            lastOutsideTheHold = value;
            ++step;
        }

        while (step.load() < (int) kase.gives.size())
            std::this_thread::yield();

        const auto during = FacePlugin::faceValues (p.state()).getChildWithProperty ("id", "State")["value"];
        release.store (true);
        hold.join();

        EXPECT_EQ (strictly (during), strictly (savedForm (lastOutsideTheHold)));
        EXPECT_EQ (strictly (FacePlugin::faceValues (p.state()).getChildWithProperty ("id", "State")["value"]),
                   strictly (savedForm (knob.getValue())));
    }
}

// The audio thread gives objects a script holds within its holds of the
// script lock (a MIDI callback) and numbers outside them (a host parameter
// there), while a thread without the lock gives objects and numbers of its own
// and a host asks for the state: each state holds one of the values given, the
// last state the value the knob keeps, and the audio thread's gives make no heap call.
TEST (HostStateRequest, SavesWhatTheAudioThreadAndOtherThreadsGiveAtOnce)
{
    FacePlugin p;
    auto& knob = p.component<FaceComponent> ("State");
    constexpr int numRounds = 2000;

    // Made before: the script's own objects, which the audio thread only passes on.
    juce::Array<juce::var> scriptObjects;
    juce::StringArray givenTexts;

    for (int i = 0; i < 4; ++i)
    {
        scriptObjects.add (juce::JSON::parse ("{\"script\": " + juce::String (i) + "}"));
        givenTexts.add (savedForm (scriptObjects.getLast()).toString());
    }

    for (int i = 0; i < 8; ++i)
        givenTexts.add (savedForm (juce::JSON::parse ("{\"other\": " + juce::String (i) + "}")).toString());

    auto wasGiven = [&givenTexts] (const juce::var& saved)
    {
        // Numbers are what the audio thread (i / 1000) or the other thread (-i) gave.
        return (! saved.isString() && ! saved.isVoid()) || givenTexts.contains (saved.toString());
    };

    std::atomic<bool> audioDone { false };
    std::atomic<int> notGiven { 0 }, skipped { 0 };
    size_t audioHeapCalls = 0;

    {
        Loop requests ([&]
        {
            if (! wasGiven (FacePlugin::faceValues (p.state()).getChildWithProperty ("id", "State")["value"]))
                ++notGiven;
        });

        int otherRound = 0;
        Loop other ([&]
        {
            ++otherRound;

            if (otherRound % 2 == 0)
                knob.setValue (juce::JSON::parse ("{\"other\": " + juce::String (otherRound % 8) + "}"));
            else
                knob.setValue (-(double) otherRound);
        });

        std::thread audio ([&]
        {
            auto& killState = p.plugin->getKillStateHandler();
            killState.registerAudioThread();

            for (int i = 0; i < numRounds; ++i)
            {
                {
                    const LockHelpers::ScopedScriptTryLock sl (p.plugin.get());

                    if (sl.isLocked())
                    {
                        taiv::test::ScopedAllocationCounter counter;
                        knob.setValue (scriptObjects[i % scriptObjects.size()]);
                        audioHeapCalls += counter.getNumHeapCalls();
                    }
                    else
                    {
                        ++skipped;
                    }
                }

                taiv::test::ScopedAllocationCounter counter;
                knob.setValue ((double) i / 1000.0);
                audioHeapCalls += counter.getNumHeapCalls();
            }

            killState.unregisterAudioThread();
            audioDone.store (true);
        });

        while (! audioDone.load() || requests.rounds.load() < 200)
            std::this_thread::yield();

        audio.join();
    }

    EXPECT_EQ (audioHeapCalls, 0u) << "heap calls on the audio thread";
    EXPECT_EQ (notGiven.load(), 0) << "states with a value no one gave";
    EXPECT_EQ (strictly (FacePlugin::faceValues (p.state()).getChildWithProperty ("id", "State")["value"]),
               strictly (savedForm (knob.getValue())));
    RecordProperty ("skippedHolds", skipped.load());
}

// A face component that shows a module's table, slider pack or audio file is
// saved while that object goes: the module replaces it (as a script's
// registerAtParent or linkTo does), or the module itself is removed and
// another takes its place (as a script or a preset that rebuilds the tree
// does). The request reads only what it holds, never an object that is going.
TEST (HostStateRequest, SavesModuleDataThatGoesMeanwhile)
{
    using DataType = snex::ExternalData::DataType;

    struct Shown
    {
        const char* id;
        const char* indexProperty;
        DataType type;
    };

    const Shown shown[] = { { "Curve", "tableIndex", DataType::Table },
                            { "Steps", "SliderPackIndex", DataType::SliderPack },
                            { "Sample", "sampleIndex", DataType::AudioFile } };

    /** The module whose objects the face shows, by the id it has. */
    struct Road
    {
        const char* name;
        const char* moduleId;
        int minRounds;
        std::function<void (FacePlugin&)> letGo;
    };

    auto holderOf = [] (FacePlugin& p, const char* id)
    {
        return dynamic_cast<ProcessorWithDynamicExternalData*> (ModuleTreeQueries::getFirstProcessorWithId (p.plugin->getRootContainer(), id));
    };

    auto effects = [] (FacePlugin& p) { return p.plugin->getRootContainer()->getEffectChain().getHandler(); };

    const Road roads[] = {
        { "replaced by the module", "Face", 2000, [&] (FacePlugin& p)
          {
              auto* holder = holderOf (p, "Face");

              for (const auto& s : shown)
                  holder->setExternalObject (s.type, 0, holder->createDataObject (s.type));
          } },
        { "the module removed and another put in its place", "Data", 100, [&] (FacePlugin& p)
          {
              effects (p)->remove (ModuleTreeQueries::getFirstProcessorWithId (p.plugin->getRootContainer(), "Data"));
              effects (p)->add (new JME (p.plugin.get(), "Data"), nullptr);
          } },
    };

    for (const auto& road : roads)
    {
        SCOPED_TRACE (road.name);
        FacePlugin p ({ { JMP::onInit, "Content.makeFrontInterface(600, 400);\n"
                                       "const var Curve = Content.addTable(\"Curve\", 0, 0);\n"
                                       "const var Steps = Content.addSliderPack(\"Steps\", 0, 100);\n"
                                       "const var Sample = Content.addAudioWaveform(\"Sample\", 0, 200);\n" } });
        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        effects (p)->add (new JME (p.plugin.get(), "Data"), nullptr);

        // Each component finds the module and its object once it is told again.
        auto showModuleData = [&]
        {
            for (const auto& s : shown)
            {
                auto& c = p.component<FaceComponent> (s.id);
                c.setScriptObjectPropertyWithChangeMessage ("processorId", road.moduleId);
                c.setScriptObjectPropertyWithChangeMessage (s.indexProperty, 0);
            }
        };

        showModuleData();

        for (const auto& s : shown)
            ASSERT_EQ (p.component<ScriptingApi::Content::ComplexDataScriptComponent> (s.id).getShownData(),
                       holderOf (p, road.moduleId)->getComplexBaseType (s.type, 0)) << s.id << " shows the module's object";

        std::atomic<int> incomplete { 0 };

        {
            Loop requests ([&]
            {
                const auto values = FacePlugin::faceValues (p.state());

                for (const auto& s : shown)
                    if (! values.getChildWithProperty ("id", s.id).isValid())
                        ++incomplete;
            });

            for (int round = 0; round < road.minRounds || requests.rounds.load() < 200; ++round)
            {
                road.letGo (p);
                showModuleData();
            }
        }

        EXPECT_EQ (incomplete.load(), 0);

        const auto values = FacePlugin::faceValues (p.state());
        auto& curve = p.component<ScriptingApi::Content::ComplexDataScriptComponent> ("Curve");
        EXPECT_EQ (curve.getShownData(), holderOf (p, road.moduleId)->getComplexBaseType (DataType::Table, 0));
        EXPECT_EQ (strictly (values.getChildWithProperty ("id", "Curve")["data"]), strictly (curve.getShownData()->getAsString()));
    }
}

// A slider pack's buffer is read once for its saved "value" and "data", under
// the pack's lock, while the face or the audio thread moves its sliders.
TEST (HostStateRequest, SavesASliderPackInOneReadBesideItsEdits)
{
    FacePlugin p;
    auto* pack = p.component<ScriptingApi::Content::ScriptSliderPack> ("Steps").getShownPack();
    ASSERT_NE (pack, nullptr);

    {
        const auto quiet = FacePlugin::faceValues (p.state()).getChildWithProperty ("id", "Steps");
        ASSERT_EQ (packValueFloats (quiet["value"]).size(), 16);
        ASSERT_EQ (packValueFloats (quiet["value"]), SliderPackData::decodeValues (quiet["data"].toString()));
    }

    std::atomic<int> mixed { 0 };

    {
        int step = 0;

        Loop edits ([pack, &step]
        {
            step = (step + 1) % 100;

            for (int i = 0; i < pack->getNumSliders(); ++i)
                pack->setValue (i, (float) step / 100.0f, juce::sendNotificationAsync);
        });

        for (int i = 0; i < 500; ++i)
        {
            const auto control = FacePlugin::faceValues (p.state()).getChildWithProperty ("id", "Steps");

            if (packValueFloats (control["value"]) != SliderPackData::decodeValues (control["data"].toString()))
                ++mixed;
        }
    }

    EXPECT_EQ (mixed.load(), 0) << "states whose pack value and data differ";
}

// A control callback that keeps an object as a panel's value and changes its
// fields: the state saves the object as it is, as a user preset made at the
// same moment does (the export under the script lock, which a script's preset
// writes).
TEST (HostStateRequest, SavesAnObjectValueChangedInPlace)
{
    struct Case
    {
        const char* name;
        std::function<void (FacePlugin&)> change;
    };

    const Case cases[] = {
        { "by a control callback on the host's thread", [] (FacePlugin& p)
          {
              const auto index = p.content().getComponentIndex ("Amount");
              std::thread ([&p, index] { p.script().setAttribute (index, 5.0f, juce::sendNotificationAsync); }).join();
          } },
        { "by a control callback on the audio thread (a host's automation there)", [] (FacePlugin& p)
          {
              const auto index = p.content().getComponentIndex ("Amount");
              p.onAudioThread ([&p, index] { p.script().setAttribute (index, 5.0f, juce::sendNotificationAsync); });
          } },
        { "by a script timer", [] (FacePlugin& p)
          {
              auto* timer = dynamic_cast<ScriptingObjects::TimerObject*> (p.plugin->getGlobalVariableObject()->getProperty ("timer").getObject());
              timer->timerCallback();
              p.waitForTheScriptThread();
          } },
    };

    for (const auto& kase : cases)
    {
        SCOPED_TRACE (kase.name);
        FacePlugin p ({ { JMP::onInit, "Content.makeFrontInterface(600, 400);\n"
                                       "const var Panel = Content.addPanel(\"Panel\", 0, 0);\n"
                                       "Panel.set(\"saveInPreset\", true);\n"
                                       "const var kept = { \"a\": 0.0 };\n"
                                       "const var Give = Content.addButton(\"Give\", 400, 0);\n"
                                       "Give.set(\"saveInPreset\", false);\n"
                                       "inline function onGive(component, value) { Panel.setValue(kept); }\n"
                                       "Give.setControlCallback(onGive);\n"
                                       "const var Amount = Content.addKnob(\"Amount\", 200, 0);\n"
                                       "Amount.set(\"max\", 10);\n"
                                       "inline function onAmount(component, value) { kept.a = value; }\n"
                                       "Amount.setControlCallback(onAmount);\n"
                                       "Globals.timer = Engine.createTimerObject();\n"
                                       "Globals.timer.setTimerCallback(function() { kept.a = 5.0; });\n" } });
        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();

        // First the object is the panel's value, saved as it was given.
        const auto give = p.content().getComponentIndex ("Give");
        std::thread ([&p, give] { p.script().setAttribute (give, 1.0f, juce::sendNotificationAsync); }).join();
        ASSERT_EQ (strictly (FacePlugin::faceValues (p.state()).getChildWithProperty ("id", "Panel")["value"]),
                   strictly (jsonValue ("{\"a\": 0.0}")));

        kase.change (p);
        EXPECT_EQ (strictly (p.content().getComponentWithName ("Panel")->getValue()["a"]), strictly (5.0)) << "the callback ran";

        const auto requested = FacePlugin::faceValues (p.state()).getChildWithProperty ("id", "Panel");
        juce::ValueTree locked;

        {
            const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
            locked = p.content().exportAsValueTree().getChildWithProperty ("id", "Panel");
        }

        EXPECT_EQ (strictly (requested["value"]), strictly (jsonValue ("{\"a\": 5.0}")));
        EXPECT_EQ (requested.toXmlString(), locked.toXmlString());
    }
}

// Each compile of the face rebuilds its script objects: a state requested
// meanwhile still holds the face's values, as it found them before.
TEST (HostStateRequest, KeepsTheFaceValuesWhileTheFaceCompiles)
{
    FacePlugin p;
    p.component<FaceComponent> ("Knob").setValue (0.5);
    std::atomic<int> withoutFace { 0 }, withOtherValue { 0 };

    {
        Loop requests ([&]
        {
            const auto knob = FacePlugin::faceValues (p.state()).getChildWithProperty ("id", "Knob");

            if (! knob.isValid())
                ++withoutFace;
            else if (strictly (knob["value"]) != strictly (0.5))
                ++withOtherValue;
        });

        // No audio runs: each compile runs at once, on this thread.
        for (int i = 0; i < 150 || requests.rounds.load() < 200; ++i)
        {
            p.script().compileScript();
            taiv::test::pumpMessages();
        }
    }

    EXPECT_TRUE (p.script().isFront());
    EXPECT_EQ (withoutFace.load(), 0);
    EXPECT_EQ (withOtherValue.load(), 0);
}

// A host restores a state (and a user preset is loaded) on a thread of its
// own while the face's script compiles, which builds its components again:
// the restore waits for the compile, the compile for the restore, and the
// face stays the front interface.
TEST (HostStateRequest, RestoresAStateWhileTheFaceCompiles)
{
    FacePlugin p;
    p.component<FaceComponent> ("Knob").setValue (0.5);
    const auto saved = p.state();

    {
        Loop restores ([&] { p.restore (saved); });

        // No audio runs: each compile runs at once, on this thread.
        for (int i = 0; i < 60 || restores.rounds.load() < 60; ++i)
        {
            p.script().compileScript();
            taiv::test::pumpMessages();
        }
    }

    taiv::test::pumpMessages();
    EXPECT_TRUE (p.script().isFront());
    p.component<FaceComponent> ("Knob").setValue (0.25);
    p.restore (saved);
    EXPECT_EQ (strictly (p.component<FaceComponent> ("Knob").getValue()), strictly (0.5));
}

// The face's script sets the properties of saved components on the message
// thread (a timer's tick, a click's callback) while a host restores a state
// on its own thread: the restore reads those components only between the
// script's runs.
TEST (HostStateRequest, RestoresAStateWhileTheFacesScriptSetsProperties)
{
    auto callbacks = FacePlugin::faceCallbacks();
    callbacks.front().second += "var ticks = 0;\n"
                                "Globals.timer.setTimerCallback(function()\n{\n"
                                "    ticks++;\n"
                                "    Knob.set(\"tooltip\", ticks % 2 ? \"tick\" : \"\");\n"
                                "    Knob.set(\"text\", \"Knob \" + ticks);\n"
                                "    Name.set(\"tooltip\", ticks % 2 ? \"\" : \"tock\");\n"
                                "    Name.set(\"enabled\", ticks % 3 != 0);\n});\n";
    FacePlugin p (callbacks);
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    p.component<FaceComponent> ("Knob").setValue (0.5);
    const auto saved = p.state();
    auto* timer = dynamic_cast<ScriptingObjects::TimerObject*> (p.plugin->getGlobalVariableObject()->getProperty ("timer").getObject());
    ASSERT_NE (timer, nullptr);

    {
        Loop restores ([&] { p.restore (saved); });

        // No audio runs: each tick's task runs at once, on this thread. A tick
        // that meets a restore is skipped, as one that meets a compile.
        auto& knob = p.component<FaceComponent> ("Knob");
        int ticked = 0;

        for (int i = 0; i < 400 || restores.rounds.load() < 60 || ticked < 20; ++i)
        {
            const auto before = knob.getScriptObjectProperty ("text");
            timer->timerCallback();

            if (knob.getScriptObjectProperty ("text") != before)
                ++ticked;
        }
    }

    EXPECT_TRUE (p.component<FaceComponent> ("Knob").getScriptObjectProperty ("text").toString().startsWith ("Knob "));
    p.component<FaceComponent> ("Knob").setValue (0.25);
    p.restore (saved);
    EXPECT_EQ (strictly (p.component<FaceComponent> ("Knob").getValue()), strictly (0.5));
}

namespace
{
using DataType = snex::ExternalData::DataType;

/** The face's table "Curve" and slider pack "Steps" made to show the script
    module's own table and pack (processorId "Face", index 0), as a script's
    connectToOtherTable or a designer's "processorId" does. */
ProcessorWithDynamicExternalData& showTheModulesObjects (FacePlugin& p)
{
    auto* holder = dynamic_cast<ProcessorWithDynamicExternalData*> (&p.script());
    EXPECT_NE (holder, nullptr);

    const std::tuple<const char*, const char*, DataType> shown[] = { { "Curve", "tableIndex", DataType::Table },
                                                                      { "Steps", "SliderPackIndex", DataType::SliderPack } };

    for (const auto& [id, indexProperty, type] : shown)
    {
        auto& c = p.component<FaceComponent> (id);
        c.setScriptObjectPropertyWithChangeMessage ("processorId", "Face");
        c.setScriptObjectPropertyWithChangeMessage (indexProperty, 0);
        EXPECT_EQ (p.component<ScriptingApi::Content::ComplexDataScriptComponent> (id).getShownData(),
                   holder->getComplexBaseType (type, 0)) << id << " shows the module's object";
    }

    return *holder;
}

/** Runs f while a listener of the script lock sees the calling thread take it:
    what another thread does within the hold of the lock that a state request makes. */
struct WithinTheRequestsHold : public LockHelpers::ScriptLockListener
{
    WithinTheRequestsHold (MainControllerBase& mc, std::function<void()> f) : controller (mc), step (std::move (f))
    {
        controller.addScriptLockListener (this);
    }

    ~WithinTheRequestsHold() override { controller.removeScriptLockListener (this); }

    void arm() { requester.store (juce::Thread::getCurrentThreadId()); }

    void scriptLockTaken() override
    {
        if (requester.load() == juce::Thread::getCurrentThreadId())
        {
            requester.store (nullptr);
            ran.store (true);
            step();
        }
    }

    void scriptLockReleasing() override {}

    MainControllerBase& controller;
    const std::function<void()> step;
    std::atomic<juce::Thread::ThreadID> requester { nullptr };
    std::atomic<bool> ran { false };
};
} // namespace

// A face table or slider pack that shows a module's object is saved with that
// object's data as it is when the state is asked for, whoever changed it and
// whichever event the change sent (none, one for the display only, one the
// message thread has not delivered yet): no tick of any loop runs in between.
TEST (HostStateRequest, SavesTheDataOfAModuleObjectTheFaceShowsAsItIs)
{
    struct Case
    {
        const char* name;
        const char* id;
        std::function<void (FacePlugin&, ProcessorWithDynamicExternalData&)> change;
    };

    using Pack = ScriptingApi::Content::ScriptSliderPack;

    const Case cases[] = {
        { "a script's setSliderAtIndex on the face's pack", "Steps", [] (FacePlugin& p, ProcessorWithDynamicExternalData&)
          {
              p.component<Pack> ("Steps").setSliderAtIndex (3, 0.7);
          } },
        { "a script's setValue with an array on the face's pack", "Steps", [] (FacePlugin& p, ProcessorWithDynamicExternalData&)
          {
              juce::Array<juce::var> values;

              for (int i = 0; i < 16; ++i)
                  values.add (0.4);

              p.component<Pack> ("Steps").setValue (values);
          } },
        { "a script's setAllValues on the face's pack", "Steps", [] (FacePlugin& p, ProcessorWithDynamicExternalData&)
          {
              p.component<Pack> ("Steps").setAllValues (0.3);
          } },
        { "a MIDI callback on the audio thread setting a slider of the module's pack", "Steps",
          [] (FacePlugin& p, ProcessorWithDynamicExternalData& m)
          {
              auto* pack = dynamic_cast<SliderPackData*> (m.getComplexBaseType (DataType::SliderPack, 0));
              p.onAudioThread ([pack] { pack->setValue (5, 0.9f, juce::sendNotificationAsync); });
          } },
        { "a point added to the module's table, announced for the message thread", "Curve",
          [] (FacePlugin&, ProcessorWithDynamicExternalData& m)
          {
              dynamic_cast<Table*> (m.getComplexBaseType (DataType::Table, 0))->addTablePoint (0.5f, 0.8f);
          } },
        { "a host's restore of the face's table", "Curve", [] (FacePlugin& p, ProcessorWithDynamicExternalData&)
          {
              SampleLookupTable points;
              points.setGraphPoints ({ { 0.0f, 0.1f, 0.5f }, { 0.3f, 0.9f, 0.5f }, { 1.0f, 0.6f, 0.5f } }, -1, true);
              auto restored = p.state();
              FacePlugin::faceValues (restored).getChildWithProperty ("id", "Curve").setProperty ("data", points.getAsString(), nullptr);
              p.restore (restored);
              ASSERT_EQ (p.component<ScriptingApi::Content::ComplexDataScriptComponent> ("Curve").getShownData()->getAsString(),
                         points.getAsString()) << "the restore reached the module's table";
          } },
    };

    for (const auto& kase : cases)
    {
        SCOPED_TRACE (kase.name);
        FacePlugin p;
        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        auto& module = showTheModulesObjects (p);

        auto& shown = p.component<ScriptingApi::Content::ComplexDataScriptComponent> (kase.id);
        const auto before = shown.getShownData()->getAsString();
        kase.change (p, module);
        ASSERT_NE (shown.getShownData()->getAsString(), before) << "the change reached the module's object";

        const auto control = FacePlugin::faceValues (p.state()).getChildWithProperty ("id", kase.id);
        EXPECT_EQ (strictly (control["data"]), strictly (shown.getShownData()->getAsString()));

        if (juce::String (kase.id) == "Steps")
            EXPECT_EQ (packValueFloats (control["value"]), SliderPackData::decodeValues (shown.getShownData()->getAsString()));
    }
}

// A table's or waveform's own value (a script's setValue) is saved as the
// export under the script lock and a user preset write it.
TEST (HostStateRequest, SavesTheValueOfATableAndAWaveformAsTheLockedExportDoes)
{
    for (const auto* id : { "Curve", "Sample" })
    {
        SCOPED_TRACE (id);
        FacePlugin p;
        auto& c = p.component<FaceComponent> (id);
        c.setValue (0.25);

        juce::ValueTree locked;

        {
            const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
            locked = p.content().exportAsValueTree().getChildWithProperty ("id", id);
        }

        const auto requested = FacePlugin::faceValues (p.state()).getChildWithProperty ("id", id);
        EXPECT_EQ (strictly (locked["value"]), strictly (0.25));
        EXPECT_EQ (strictly (requested["value"]), strictly (locked["value"]));
    }
}

// A MIDI callback gives a knob an object it made, host automation then gives
// the knob a number, round after round: no round's number frees the object on
// the audio thread.
TEST (HostStateRequest, FreesNoObjectOnTheAudioThreadInAnyRoundOfObjectsAndNumbers)
{
    FacePlugin p;
    auto& state = p.component<FaceComponent> ("State");

    for (int round = 1; round <= 3; ++round)
    {
        SCOPED_TRACE ("round " + juce::String (round));

        // Made here: the slot holds the only reference once it is given.
        auto object = juce::JSON::parse ("{\"round\": " + juce::String (round) + ", \"values\": [1, 2, 3]}");
        EXPECT_EQ (p.onAudioThread ([&] { state.setValue (std::exchange (object, {})); }), 0u) << "the object's give";
        EXPECT_EQ (p.onAudioThread ([&] { state.setValue (0.5 + round); }), 0u) << "the number's give";
    }

    EXPECT_EQ (strictly (FacePlugin::faceValues (p.state()).getChildWithProperty ("id", "State")["value"]), strictly (3.5));
}

// The room a slot keeps for what the audio thread replaces grows with what a
// reader found used: after a request, twice as many rounds of objects and
// numbers between two requests still free nothing on the audio thread, and
// each request frees what they replaced.
TEST (HostStateRequest, MakesRoomForMoreObjectsTheAudioThreadReplacesBetweenTwoRequests)
{
    FacePlugin p;
    auto& state = p.component<FaceComponent> ("State");
    auto rounds = (int) ScriptingApi::SavedState::minRetiredRoom;

    for (int batch = 1; batch <= 3; ++batch, rounds *= 2)
    {
        SCOPED_TRACE ("batch " + juce::String (batch));
        for (int round = 0; round < rounds; ++round)
        {
            auto object = juce::JSON::parse ("{\"round\": " + juce::String (round) + "}");
            EXPECT_EQ (p.onAudioThread ([&] { state.setValue (std::exchange (object, {})); }), 0u) << round;
            EXPECT_EQ (p.onAudioThread ([&] { state.setValue (round + 0.25); }), 0u) << round;
        }

        EXPECT_EQ (strictly (FacePlugin::faceValues (p.state()).getChildWithProperty ("id", "State")["value"]),
                   strictly (rounds - 1 + 0.25));
    }
}

namespace
{
/** An object value that counts its destructions, and those on the thread
    named as the audio thread. */
struct TrackedObject : public juce::DynamicObject
{
    ~TrackedObject() override
    {
        ++destroyed;

        if (std::this_thread::get_id() == audioThread.load())
            ++destroyedOnAudio;
    }

    static juce::var make()
    {
        ++made;
        return juce::var (new TrackedObject());
    }

    static inline std::atomic<int> made { 0 }, destroyed { 0 }, destroyedOnAudio { 0 };
    static inline std::atomic<std::thread::id> audioThread {};
};
} // namespace

// The host gives a knob an object on the message thread; then the audio
// thread gives it objects and numbers many times in a row, with no other
// thread's visit between: the host's object is not freed there. Then stretches
// of the audio thread's own objects, each shorter than the room kept for
// them, with only the interface's update tick between: none of them is freed
// there either. Every object is freed in the end, none on the audio thread.
TEST (HostStateRequest, FreesNoValueAnotherThreadGaveOnTheAudioThread)
{
    FacePlugin p;
    auto& state = p.component<FaceComponent> ("State");
    auto tick = [&p] { p.content().getUpdateDispatcher().timerCallback(); };
    auto asAudioThread = [] { TrackedObject::audioThread = std::this_thread::get_id(); };

    state.setValue (TrackedObject::make());

    {
        // Held here too, so that the audio thread's own objects it lets go
        // when the room is full free nothing: a heap call there is the host's.
        std::vector<juce::var> kept;

        for (int i = 0; i < 16 * (int) ScriptingApi::SavedState::minRetiredRoom; ++i)
            kept.push_back (TrackedObject::make());

        EXPECT_EQ (p.onAudioThread ([&]
        {
            asAudioThread();

            for (size_t i = 0; i < kept.size(); ++i)
            {
                state.setValue (kept[i]);
                state.setValue ((double) i + 0.5);
            }
        }), 0u) << "heap calls on the audio thread";

        EXPECT_EQ (TrackedObject::destroyedOnAudio.load(), 0);
    }

    tick();
    EXPECT_EQ (TrackedObject::destroyed.load(), TrackedObject::made.load()) << "the room is emptied by the tick";

    const auto stretch = (int) ScriptingApi::SavedState::minRetiredRoom - 1;

    for (int round = 0; round < 4; ++round)
    {
        // Made here: the slot holds the only reference once it is given.
        std::vector<juce::var> objects;

        for (int i = 0; i < stretch; ++i)
            objects.push_back (TrackedObject::make());

        EXPECT_EQ (p.onAudioThread ([&]
        {
            asAudioThread();

            for (int i = 0; i < stretch; ++i)
            {
                state.setValue (std::exchange (objects[(size_t) i], {}));
                state.setValue (i + 0.25);
            }
        }), 0u) << "round " << round;

        tick();
    }

    EXPECT_EQ (strictly (FacePlugin::faceValues (p.state()).getChildWithProperty ("id", "State")["value"]),
               strictly (stretch - 1 + 0.25));
    EXPECT_EQ (TrackedObject::destroyed.load(), TrackedObject::made.load()) << "none is lost";
    EXPECT_EQ (TrackedObject::destroyedOnAudio.load(), 0);
}

// A scripted look-and-feel paints on the message thread, holding the script
// lock as its draw functions run (as a script timer's tick and a script
// modulator's preparation hold it too, without the lock helper), while a host
// asks for the state on a thread of its own and an object the audio thread
// gave still awaits its text: the request waits for no hold but the audio
// thread's.
TEST (HostStateRequest, WaitsForNoPaintsHoldOfTheScriptLock)
{
    FacePlugin p;
    taiv::test::DrivenClock::sleeps.store (0);
    p.plugin->getKillStateHandler().setClock (taiv::test::DrivenClock::read, taiv::test::DrivenClock::sleep);

    auto object = juce::JSON::parse ("{\"note\": 70}");
    auto& state = p.component<FaceComponent> ("State");
    EXPECT_EQ (p.onAudioThread ([&] { state.setValue (std::exchange (object, {})); }), 0u);

    std::atomic<bool> holding { false }, release { false };
    std::thread paint ([&]
    {
        const juce::ScopedTryLock sl (p.plugin->getScriptLock());
        holding.store (sl.isLocked());

        while (! release.load())
            std::this_thread::yield();
    });

    while (! holding.load())
        std::this_thread::yield();

    const auto values = FacePlugin::faceValues (p.state());
    release.store (true);
    paint.join();

    EXPECT_TRUE (values.getChildWithProperty ("id", "State").isValid());
    EXPECT_EQ (taiv::test::DrivenClock::sleeps.load(), 0) << "waits of 1 ms on the plug-in's clock";
}

// A note the audio thread plays while a host asks for the state. With no text
// awaited the request tries no lock: a MIDI callback holding it meanwhile is
// neither waited for nor made to skip. With the text of an object the audio
// thread gave awaited, the request holds the lock once, for as long as
// writing the texts takes (the benchmark times it), and only a note that
// comes within that hold skips; the next one runs.
TEST (HostStateRequest, LetsAMidiCallbackRunWhileTheStateIsWritten)
{
    FacePlugin p;
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    RequestClock::install (*p.plugin);

    auto list = [&p] { return p.content().getComponentWithName ("List")->getValue(); };
    auto play = [&p] (int note)
    {
        p.onAudioThread ([&p, note]
        {
            TaivEvent e (TaivEvent::Type::NoteOn, 1, note, 100);
            p.script().processEvent (e);
        });
    };

    // The note-on gives "State" and "List" objects on the audio thread.
    p.playNoteOnAudioThread (64);

    {
        SCOPED_TRACE ("a text awaited");
        WithinTheRequestsHold note (*p.plugin, [&] { play (65); });
        note.arm();
        const auto values = FacePlugin::faceValues (p.state());
        note.requester.store (nullptr);

        EXPECT_TRUE (note.ran.load()) << "the request held the lock to write the text";
        EXPECT_EQ ((int) list()[0], 64) << "the note within that hold skipped";
        EXPECT_EQ (strictly (values.getChildWithProperty ("id", "List")["value"]), strictly (jsonValue ("[64, 0]")));
        EXPECT_EQ (RequestClock::requestWaits.load(), 0) << "no audio hold to wait for";

        play (66);
        EXPECT_EQ ((int) list()[0], 66) << "the next note runs";
    }

    // The texts of that note are written by a hold through the helper, as a
    // task's or a control callback's end writes them.
    {
        const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
    }

    {
        SCOPED_TRACE ("nothing awaited");
        WithinTheRequestsHold request (*p.plugin, [] {});
        std::atomic<bool> holding { false }, release { false };

        // A MIDI callback's hold that lasts until the request is done.
        std::thread audio ([&]
        {
            auto& killState = p.plugin->getKillStateHandler();
            killState.registerAudioThread();

            {
                const LockHelpers::ScopedScriptTryLock sl (p.plugin.get());
                holding.store (sl.isLocked());

                while (! release.load())
                    std::this_thread::yield();
            }

            killState.unregisterAudioThread();
        });

        while (! holding.load())
            std::this_thread::yield();

        request.arm();
        const auto values = FacePlugin::faceValues (p.state());
        request.requester.store (nullptr);
        release.store (true);
        audio.join();

        EXPECT_FALSE (request.ran.load()) << "the request took no lock";
        EXPECT_EQ (RequestClock::requestWaits.load(), 0) << "nor waited for the callback's hold";
        EXPECT_EQ (strictly (values.getChildWithProperty ("id", "List")["value"]), strictly (jsonValue ("[66, 0]")));
    }
}

// The face's editor drags a point of a module's table that a face table shows
// (its edits are announced at once, on the dragging thread) while a control
// callback on another thread sets the face table's tooltip and data index, as
// scripts do: what the state saves follows the table, and neither thread reads
// what the other writes (the thread sanitizer build shows it).
TEST (HostStateRequest, SavesAModuleTableDraggedWhileAScriptSetsTheFaceTablesProperties)
{
    FacePlugin p;
    auto& module = showTheModulesObjects (p);
    auto* table = dynamic_cast<Table*> (module.getComplexBaseType (DataType::Table, 0));
    ASSERT_NE (table, nullptr);
    auto& curve = p.component<FaceComponent> ("Curve");

    {
        int round = 0;

        Loop script ([&curve, &round]
        {
            ++round;
            curve.setScriptObjectPropertyWithChangeMessage ("tooltip", round % 2 == 0 ? juce::String() : "round " + juce::String (round),
                                                            juce::dontSendNotification);
            curve.setScriptObjectPropertyWithChangeMessage ("tableIndex", 0, juce::dontSendNotification);
        });

        for (int r = 0; r < 2000 || script.rounds.load() < 200; ++r)
            table->setTablePoint (0, 0.0f, (float) (r % 100) / 100.0f, 0.5f);
    }

    table->setTablePoint (0, 0.0f, 0.33f, 0.5f);
    EXPECT_EQ (strictly (FacePlugin::faceValues (p.state()).getChildWithProperty ("id", "Curve")["data"]), strictly (table->getAsString()));
}

// An object that is a component's value and that a script changes in place
// where it runs without the lock helper's hold (a MIDI callback on the audio
// thread, a scripted look-and-feel's draw function on the message thread): the
// state saves it as it is, as the export under the script lock does.
TEST (HostStateRequest, SavesAnObjectChangedInPlaceByAMidiCallbackOrAPaint)
{
    struct Case
    {
        const char* name;
        std::function<juce::var (FacePlugin&)> change;
    };

    const Case cases[] = {
        { "by a MIDI callback on the audio thread", [] (FacePlugin& p)
          {
              p.onAudioThread ([&p]
              {
                  TaivEvent e (TaivEvent::Type::NoteOn, 1, 65, 100);
                  p.script().processEvent (e);
              });

              return juce::var (65);
          } },
        { "by a look-and-feel's draw function as the face paints", [] (FacePlugin& p)
          {
              p.showFace();
              p.waitForTheScriptThread();
              auto& knob = p.faceComponent<juce::Component> ("Knob");
              juce::Image image (juce::Image::ARGB, knob.getWidth(), knob.getHeight(), true);
              juce::Graphics g (image);
              knob.paintEntireComponent (g, false);
              return juce::var (knob.getWidth());
          } },
    };

    for (const auto& kase : cases)
    {
        SCOPED_TRACE (kase.name);
        FacePlugin p ({ { JMP::onInit, "Content.makeFrontInterface(600, 400);\n"
                                       "const var Knob = Content.addKnob(\"Knob\", 0, 0);\n"
                                       "const var State = Content.addKnob(\"State\", 200, 0);\n"
                                       "Globals.kept = { \"note\": 0 };\n"
                                       "const var laf = Content.createLocalLookAndFeel();\n"
                                       "laf.registerFunction(\"drawRotarySlider\", function(g, obj) { Globals.kept.note = obj.area[2]; });\n"
                                       "Knob.setLocalLookAndFeel(laf);\n" },
                        { JMP::onNoteOn, "function onNoteOn()\n{\n    Globals.kept.note = Message.getNoteNumber();\n}\n" } });
        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();

        // The object becomes the value, given on the message thread.
        const auto kept = p.plugin->getGlobalVariableObject()->getProperty ("kept");
        ASSERT_TRUE (kept.isObject());
        p.component<FaceComponent> ("State").setValue (kept);
        ASSERT_EQ (strictly (FacePlugin::faceValues (p.state()).getChildWithProperty ("id", "State")["value"]),
                   strictly (jsonValue ("{\"note\": 0}")));

        const auto note = kase.change (p);
        ASSERT_EQ ((int) kept["note"], (int) note) << "the script changed the object";

        const auto requested = FacePlugin::faceValues (p.state()).getChildWithProperty ("id", "State");
        juce::ValueTree locked;

        {
            const LockHelpers::ScopedLockByType sl (p.plugin.get(), LockHelpers::Type::ScriptLock);
            locked = p.content().exportAsValueTree().getChildWithProperty ("id", "State");
        }

        EXPECT_EQ (strictly (requested["value"]), strictly ("JSON" + juce::JSON::toString (kept, true, 15)));
        EXPECT_EQ (requested.toXmlString(), locked.toXmlString());
    }
}

// A MIDI callback sets the ends of a knob in the "Range" style on the audio
// thread (setMinValue, setMaxValue): no heap call there, and the next state
// has them.
TEST (HostStateRequest, SavesTheEndsOfARangeKnobSetOnTheAudioThread)
{
    FacePlugin p;
    auto& knob = p.component<ScriptingApi::Content::ScriptSlider> ("Knob");
    knob.setStyle ("Range");
    ASSERT_TRUE (knob.isRangeStyle());
    (void) p.state();

    EXPECT_EQ (p.onAudioThread ([&knob]
    {
        knob.setRangeMinimum (0.2);
        knob.setRangeMaximum (0.8);
    }), 0u) << "heap calls on the audio thread";

    const auto control = FacePlugin::faceValues (p.state()).getChildWithProperty ("id", "Knob");
    EXPECT_EQ (strictly (control["rangeMin"]), strictly (0.2));
    EXPECT_EQ (strictly (control["rangeMax"]), strictly (0.8));
}

namespace
{
/** Within the first hold of the script lock that the armed thread takes
    through the helper: starts a host's restore on a thread of its own and
    lets the hold go on once that restore runs on the road (its deferred calls
    are made at once there from then on) while the script lock, which each of
    its steps takes, is held by the hold, as another thread finds. */
struct RestoreWithinTheHold : public LockHelpers::ScriptLockListener
{
    RestoreWithinTheHold (FacePlugin& p, juce::ValueTree s) : plugin (p), saved (std::move (s))
    {
        plugin.plugin->addScriptLockListener (this);
    }

    ~RestoreWithinTheHold() override
    {
        plugin.plugin->removeScriptLockListener (this);

        if (restorer.joinable())
            restorer.join();
    }

    void arm() { armed.store (juce::Thread::getCurrentThreadId()); }

    void scriptLockTaken() override
    {
        if (armed.load() != juce::Thread::getCurrentThreadId())
            return;

        armed.store (nullptr);
        restorer = std::thread ([this] { plugin.restore (saved); restored.store (true); });

        // Asked from a thread of its own: this thread takes the lock again at once.
        auto& lock = plugin.plugin->getScriptLock();
        auto& killState = plugin.plugin->getKillStateHandler();

        // Until the restore runs within the hold, under the caller's watchdog.
        std::thread probe ([&]
        {
            for (;;)
            {
                if (killState.isRestoringState())
                {
                    if (! lock.tryEnter())
                    {
                        restoreRanWithTheLockHeld.store (true);
                        return;
                    }

                    lock.exit();
                }

                std::this_thread::yield();
            }
        });

        probe.join();
    }

    void scriptLockReleasing() override {}

    FacePlugin& plugin;
    const juce::ValueTree saved;
    std::atomic<juce::Thread::ThreadID> armed { nullptr };
    std::atomic<bool> restoreRanWithTheLockHeld { false }, restored { false };
    std::thread restorer;
};

/** Saves a user preset of the face and then a state with its knob "Knob" at
    0.5, tells the script its step and the preset's path (globals "step",
    "presetPath"), and makes the hold, within which a host restores that
    state: the hold and the restore end, the restore last. */
void restoreWithinAHold (FacePlugin& p, const char* step, const std::function<void (RestoreWithinTheHold&)>& hold)
{
    taiv::test::PrivateTempFolder folder;
    const auto presetFile = folder.get().getChildFile ("Hold.preset");
    ASSERT_TRUE (presetFile.replaceWithText (UserPresetFiles::toFileText (
        UserPresetFiles::createPresetTree (*p.plugin, p.plugin->getRootContainer()))));

    p.component<FaceComponent> ("Knob").setValue (0.5);
    const auto saved = p.state();

    auto* globals = p.plugin->getGlobalVariableObject();
    globals->setProperty ("presetPath", presetFile.getFullPathName());
    globals->setProperty ("step", step);

    {
        RestoreWithinTheHold restore (p, saved);
        const Watchdog watchdog ("a hold of the script lock beside a host's restore", 60);
        hold (restore);
        EXPECT_TRUE (restore.restoreRanWithTheLockHeld.load()) << "the restore ran within the hold, the script lock held";
    }

    taiv::test::pumpMessages();
    EXPECT_EQ (strictly (p.component<FaceComponent> ("Knob").getValue()), strictly (0.5));
}
} // namespace

// A deferred interface script's timer runs on the message thread under the
// script lock. What it starts there that runs at once while a host restores
// (no audio runs: the kill-state handler runs its deferred calls at once, and
// the script thread pool its tasks on the message thread): loading a user
// preset, setting a knob with undo, whose control callback runs as a task.
// The restore on the road waits for the hold's end before its steps.
TEST (HostStateRequest, RestoresAStateWhileADeferredTimerLoadsAPresetOrSetsAKnobWithUndo)
{
    const char* const steps[] = { "preset", "undo" };

    for (const auto* step : steps)
    {
        SCOPED_TRACE (step);
        FacePlugin p ({ { JMP::onInit, "Content.makeFrontInterface(600, 100);\n"
                                       "Synth.deferCallbacks(true);\n"
                                       "const var Knob = Content.addKnob(\"Knob\", 0, 0);\n"
                                       "const var Other = Content.addKnob(\"Other\", 150, 0);\n"
                                       "inline function onKnob(c, v) { Globals.knob = v; }\n"
                                       "inline function onOther(c, v) { Globals.other = v; }\n"
                                       "Knob.setControlCallback(onKnob);\n"
                                       "Other.setControlCallback(onOther);\n" },
                        { JMP::onTimer, "function onTimer()\n{\n"
                                        "    if (Globals.step == \"preset\") Engine.loadUserPreset(Globals.presetPath);\n"
                                        "    if (Globals.step == \"undo\") Other.setValueWithUndo(0.3);\n}\n" } });
        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();

        // The message thread's tick of the deferred timer.
        restoreWithinAHold (p, step, [&] (RestoreWithinTheHold& restore)
        {
            restore.arm();
            p.script().timerCallback();
        });
    }
}

// The face's knob held an object once and holds a number now, whether a hold
// of the script lock ended after the number or not; the audio thread runs the
// face's MIDI callback, which changes nothing. No value is an object, so no
// text is awaited: the next request tries no lock, which an audio callback
// meeting it would skip for.
TEST (HostStateRequest, TriesNoLockOnceNoValueIsAnObject)
{
    struct Case
    {
        const char* name;
        std::function<void (FacePlugin&, FaceComponent&)> replaceTheObject;
    };

    const Case cases[] = {
        { "a number given before a request and the script thread's holds", [] (FacePlugin& p, FaceComponent& knob)
          {
              knob.setValue (juce::JSON::parse ("{\"a\": 1}"));
              knob.setValue (0.5);
              p.state();
              p.waitForTheScriptThread();
          } },
        // No hold of the script lock after it: the request itself finds no object value left.
        { "a number a host's parameter thread gives after them", [] (FacePlugin& p, FaceComponent& knob)
          {
              knob.setValue (juce::JSON::parse ("{\"a\": 1}"));
              p.state();
              p.waitForTheScriptThread();
              std::thread ([&knob] { knob.setValue (0.5); }).join();
          } },
    };

    for (const auto& kase : cases)
    {
        SCOPED_TRACE (kase.name);
        FacePlugin p ({ { JMP::onInit, "Content.makeFrontInterface(600, 100);\n"
                                       "const var Knob = Content.addKnob(\"Knob\", 0, 0);\n" },
                        { JMP::onNoteOn, "function onNoteOn()\n{\n    Globals.notes = 1;\n}\n" } });
        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();

        auto& knob = p.component<FaceComponent> ("Knob");
        kase.replaceTheObject (p, knob);

        auto& killState = p.plugin->getKillStateHandler();
        const auto holdsBefore = killState.getNumAudioScriptHolds();
        p.noteOnAudioThread (60);
        ASSERT_NE (killState.getNumAudioScriptHolds(), holdsBefore) << "the MIDI callback held the script lock";

        WithinTheRequestsHold request (*p.plugin, [] {});
        request.arm();
        const auto values = FacePlugin::faceValues (p.state());

        EXPECT_FALSE (request.ran.load()) << "the request took the script lock";
        EXPECT_EQ (strictly (values.getChildWithProperty ("id", "Knob")["value"]), strictly (0.5));
    }
}

// A value that left the object list for a number is listed again by the next
// object given there, on the message thread or the audio thread (with no heap
// call there): a MIDI callback that changes that object in place is saved.
TEST (HostStateRequest, SavesTheInPlaceChangeOfAnObjectGivenAgainAfterANumber)
{
    struct Case
    {
        const char* name;
        bool onAudioThread;
    };

    const Case cases[] = { { "given again on the message thread", false }, { "given again on the audio thread", true } };

    for (const auto& kase : cases)
    {
        SCOPED_TRACE (kase.name);
        FacePlugin p ({ { JMP::onInit, "Content.makeFrontInterface(600, 100);\n"
                                       "const var State = Content.addKnob(\"State\", 0, 0);\n"
                                       "Globals.kept = { \"note\": 0 };\n" },
                        { JMP::onNoteOn, "function onNoteOn()\n{\n    Globals.kept.note = Message.getNoteNumber();\n}\n" } });
        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();

        auto savedValue = [&p] { return FacePlugin::faceValues (p.state()).getChildWithProperty ("id", "State")["value"]; };

        // An object, then a number: the object list is left after the next hold and request.
        auto& state = p.component<FaceComponent> ("State");
        state.setValue (juce::JSON::parse ("{\"a\": 1}"));
        state.setValue (0.5);
        p.waitForTheScriptThread();
        p.noteOnAudioThread (60);
        ASSERT_EQ (strictly (savedValue()), strictly (0.5));

        const auto kept = p.plugin->getGlobalVariableObject()->getProperty ("kept");
        ASSERT_TRUE (kept.isObject());

        if (kase.onAudioThread)
            EXPECT_EQ (p.onAudioThread ([&] { state.setValue (kept); }), 0u) << "heap calls on the audio thread";
        else
            state.setValue (kept);

        ASSERT_EQ (strictly (savedValue()), strictly (jsonValue ("{\"note\": 60}")));

        p.noteOnAudioThread (65);
        ASSERT_EQ ((int) kept["note"], 65) << "the MIDI callback changed the object";
        EXPECT_EQ (strictly (savedValue()), strictly (jsonValue ("{\"note\": 65}")));
    }
}

// Requests after the audio thread's holds unlist the value beside a host's
// parameter thread that gives objects and numbers in turn: the object it gives
// last is listed, so that a MIDI callback's change to it in place is saved.
TEST (HostStateRequest, ListsTheObjectGivenLastBesideRequestsThatUnlistNumbers)
{
    FacePlugin p ({ { JMP::onInit, "Content.makeFrontInterface(600, 100);\n"
                                   "const var State = Content.addKnob(\"State\", 0, 0);\n"
                                   "Globals.kept = { \"note\": 0 };\n" },
                    { JMP::onNoteOn, "function onNoteOn()\n{\n"
                                     "    if (Message.getNoteNumber() == 65)\n        Globals.kept.note = 65;\n}\n" } });
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();

    auto& state = p.component<FaceComponent> ("State");
    const auto kept = p.plugin->getGlobalVariableObject()->getProperty ("kept");
    ASSERT_TRUE (kept.isObject());
    p.waitForTheScriptThread();

    constexpr int numRounds = 2000;
    std::atomic<bool> done { false };

    std::thread host ([&]
    {
        for (int r = 0; r < numRounds; ++r)
        {
            state.setValue (juce::JSON::parse ("{\"round\": " + juce::String (r) + "}"));
            state.setValue (0.5 + r);
        }

        state.setValue (kept);
        done.store (true);
    });

    int requests = 0;

    while (! done.load() || requests == 0)
    {
        p.noteOnAudioThread (60);
        p.state();
        ++requests;
    }

    host.join();

    p.noteOnAudioThread (65);
    ASSERT_EQ ((int) kept["note"], 65) << "the MIDI callback changed the object";
    EXPECT_EQ (strictly (FacePlugin::faceValues (p.state()).getChildWithProperty ("id", "State")["value"]),
               strictly (jsonValue ("{\"note\": 65}")));
}

// Other holds of the script lock in which a script starts what runs at once
// while a host restores: a control callback on a host's thread that loads a
// user preset, and a scripted look-and-feel's paint on the message thread
// that sets a knob with undo, whose control callback runs there as a task.
// A restore that begins within the hold waits for its end before its steps.
TEST (HostStateRequest, RestoresAStateWhileAHostThreadsCallbackOrAPaintHoldsTheScriptLock)
{
    struct Case
    {
        const char* step;
        std::function<void (FacePlugin&, RestoreWithinTheHold&)> hold;
    };

    const Case cases[] = {
        { "host", [] (FacePlugin& p, RestoreWithinTheHold& restore)
          {
              const auto index = p.content().getComponentIndex ("Host");
              std::thread ([&p, &restore, index]
              {
                  restore.arm();
                  p.script().setAttribute (index, 0.7f, juce::sendNotificationAsync);
              }).join();
          } },
        { "paint", [] (FacePlugin& p, RestoreWithinTheHold& restore)
          {
              p.showFace();
              auto& knob = p.faceComponent<juce::Component> ("Painted");
              juce::Image image (juce::Image::ARGB, knob.getWidth(), knob.getHeight(), true);
              juce::Graphics g (image);
              restore.arm();
              knob.paintEntireComponent (g, false);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.step);
        FacePlugin p ({ { JMP::onInit, "Content.makeFrontInterface(600, 100);\n"
                                       "const var Knob = Content.addKnob(\"Knob\", 0, 0);\n"
                                       "const var Other = Content.addKnob(\"Other\", 150, 0);\n"
                                       "const var Host = Content.addKnob(\"Host\", 300, 0);\n"
                                       "const var Painted = Content.addKnob(\"Painted\", 450, 0);\n"
                                       "inline function onOther(c, v) { Globals.other = v; }\n"
                                       "Other.setControlCallback(onOther);\n"
                                       "inline function onHost(c, v)\n{\n"
                                       "    if (Globals.step == \"host\") { Globals.step = \"\"; Engine.loadUserPreset(Globals.presetPath); }\n}\n"
                                       "Host.setControlCallback(onHost);\n"
                                       "const var laf = Content.createLocalLookAndFeel();\n"
                                       "laf.registerFunction(\"drawRotarySlider\", function(g, obj)\n{\n"
                                       "    if (Globals.step == \"paint\") { Globals.step = \"\"; Other.setValueWithUndo(0.3); }\n});\n"
                                       "Painted.setLocalLookAndFeel(laf);\n" } });
        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();

        restoreWithinAHold (p, c.step, [&] (RestoreWithinTheHold& restore) { c.hold (p, restore); });
        EXPECT_EQ (strictly (p.plugin->getGlobalVariableObject()->getProperty ("step")), strictly (juce::var (""))) << "the script ran its step";
    }
}

namespace
{
juce::StringArray copiesOf (const juce::String& value, int numCopies)
{
    juce::StringArray values;

    for (int i = 0; i < numCopies; ++i)
        values.add (value);

    return values;
}
} // namespace

// With every module stored, a state holds the face's values four times: as
// the face's own and in the entries of the root chain, the MIDI chain and the
// face; a user preset the same. A step of a load or a restore gives the knob
// its new value within its hold of the script lock: a state or a preset
// written meanwhile holds the value from before the step in every place, the
// next one the new value in every place.
TEST (HostStateRequest, WritesEveryCopyOfTheFaceValuesFromOneMoment)
{
    struct Case
    {
        const char* writer;
        std::function<juce::ValueTree (FacePlugin&)> write;
    };

    const Case cases[] = {
        { "a host's state", [] (FacePlugin& p) { return p.state(); } },
        { "a user preset", [] (FacePlugin& p) { return UserPresetFiles::createPresetTree (*p.plugin, p.plugin->getRootContainer()); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.writer);
        FacePlugin p (FacePlugin::knobFace());
        p.storeEveryModule();
        auto& knob = p.component<FaceComponent> ("Knob");
        knob.setValue (0.25);
        juce::ValueTree during;

        {
            const LockHelpers::ScopedLockByType step (p.plugin.get(), LockHelpers::Type::ScriptLock);
            knob.setValue (0.75);
            std::thread ([&] { during = c.write (p); }).join();
        }

        EXPECT_EQ (FacePlugin::valuesEverywhere (during, "Knob").joinIntoString (" "), copiesOf ("0.25", 4).joinIntoString (" "));
        EXPECT_EQ (FacePlugin::valuesEverywhere (c.write (p), "Knob").joinIntoString (" "), copiesOf ("0.75", 4).joinIntoString (" "));
    }
}

// The same beside loads that run on another thread, each of which restores
// the stored modules (and so compiles the face) and sets the knob: no state
// holds two values of the knob.
TEST (HostStateRequest, WritesOneValueOfTheKnobInEveryPlaceBesideLoads)
{
    FacePlugin p (FacePlugin::knobFace());
    p.storeEveryModule();
    auto& knob = p.component<FaceComponent> ("Knob");
    taiv::test::PrivateTempFolder folder;
    juce::File presets[2];

    for (int i = 0; i < 2; ++i)
    {
        knob.setValue (i == 0 ? 0.25 : 0.75);
        presets[i] = folder.get().getChildFile ("Knob" + juce::String (i) + ".preset");
        ASSERT_TRUE (presets[i].replaceWithText (UserPresetFiles::toFileText (
            UserPresetFiles::createPresetTree (*p.plugin, p.plugin->getRootContainer()))));
    }

    int twoValues = 0, states = 0;

    {
        const Watchdog watchdog ("states beside loads", 120);

        // No audio runs: each load runs at once, on the loop's thread.
        std::atomic<int> next { 0 };
        Loop loads ([&] { p.plugin->getUserPresetHandler().loadUserPreset (presets[next++ % 2]); });

        while (states < 300 || loads.rounds.load() < 60)
        {
            auto values = FacePlugin::valuesEverywhere (p.state(), "Knob");
            values.removeDuplicates (false);
            twoValues += values.size() > 1 ? 1 : 0;
            ++states;
        }
    }

    taiv::test::pumpMessages();
    EXPECT_EQ (twoValues, 0) << "of " << states << " states";
}

// A host that restores from inside its audio callback (a block, or the
// automation it applies there) and then saves: the save has what it restored.
TEST (HostStateRequest, ASaveRightAfterARestoreAskedInAnAudioCallbackSavesWhatItRestored)
{
    FacePlugin p (FacePlugin::knobPackFace());
    ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
    const auto restored = FacePlugin::withKnobAt (p.state(), 0.75);
    const SlowRestoreSteps slow (*p.plugin, 5);
    juce::ValueTree saved;

    std::thread host ([&]
    {
        {
            const ScopedHostAudioCallback inCallback;
            p.restore (restored);
        }

        saved = p.state();
    });

    host.join();
    p.waitForTheScriptThread();

    EXPECT_DOUBLE_EQ (FacePlugin::knobIn (saved), 0.75) << "the save right after the restore";
    EXPECT_DOUBLE_EQ (FacePlugin::knobIn (p.state()), 0.75) << "once the road ran it";
}

// Hosts ask for the state on their message thread too (a VST3 host's
// getState): a save there, right after a restore asked inside an audio
// callback, waits for the road to run it and so holds it, with the face
// shown or not, the audio running or not. The road needs nothing of the
// message thread meanwhile.
TEST (HostStateRequest, ASaveOnTheMessageThreadAfterARestoreInAnAudioCallbackHoldsIt)
{
    struct Case
    {
        const char* what;
        bool faceShown, audio;
    };

    const std::vector<Case> cases {
        { "no face, no audio", false, false },
        { "the face shown", true, false },
        { "the face shown, the audio running", true, true } };

    for (const auto& [what, faceShown, audio] : cases)
    {
        FacePlugin p (FacePlugin::drawnKnobFace());
        ASSERT_TRUE (p.script().getLastResult().wasOk()) << p.script().getLastResult().getErrorMessage();
        p.playOnceInCallbacks();
        const auto base = p.state();

        if (faceShown)
            p.showFace();

        const SlowRestoreSteps slow (*p.plugin, 1);
        juce::ValueTree saved;

        {
            const Watchdog watchdog (what, 60);
            std::unique_ptr<Loop> blocks;

            if (audio)
                blocks = p.playingInCallbacks();

            for (int round = 0; round < 5; ++round)
            {
                const auto value = (round + 1) / 10.0;
                const auto block = FacePlugin::blockOf (FacePlugin::withKnobAt (base, value));

                p.onAudioThread ([&]
                {
                    const ScopedHostAudioCallback inCallback;
                    p.plugin->setStateInformation (block.getData(), (int) block.getSize());
                });

                saved = p.state();
                EXPECT_NEAR (FacePlugin::knobIn (saved), value, FacePlugin::knobTolerance) << what << ", round " << round << ": the save on the message thread";
                taiv::test::pumpMessages();
            }
        }

        p.settle();
        EXPECT_NEAR (p.knobOnTheFace(), 0.5, FacePlugin::knobTolerance) << what;
    }
}
