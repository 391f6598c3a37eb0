#include "modules/ModuleTreeQueries.h"
#include "plugin/FrontendProcessor.h"
#include "scripting/api/ScriptingApiContent.h"
#include "scripting/processors/JavascriptMasterEffect.h"
#include "scripting/processors/JavascriptMidiProcessor.h"
#include "tests/plugin/RootChainTree.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

using namespace taiv;

namespace
{
using JMP = JavascriptMidiProcessor;
using JME = JavascriptMasterEffect;

template <typename ScriptModule>
juce::ValueTree scriptState (const juce::String& id, const std::vector<std::pair<int, juce::String>>& callbacks)
{
    MainController scratch;
    ScriptModule s (&scratch, id);

    // A callback is stored once the module has seen its text.
    for (const auto& [index, text] : callbacks)
    {
        s.getSnippet (index)->replaceContentWithoutUndo (text);
        s.getSnippet (index)->checkIfScriptActive();
    }

    return s.exportAsValueTree();
}

/** Runs a step on a thread of its own, again and again until told to stop
    (at least twice), counting the rounds. Declared last in its owner. */
struct Loop
{
    explicit Loop (std::function<void()> f)
        : step (std::move (f)), thread ([this]
        {
            while (! stopped.load() || rounds.load() < 2)
            {
                step();
                ++rounds;
            }
        })
    {
    }

    ~Loop() { join(); }

    void join()
    {
        stopped.store (true);

        if (thread.joinable())
            thread.join();
    }

    std::atomic<bool> stopped { false };
    std::atomic<int> rounds { 0 };
    const std::function<void()> step;
    std::thread thread;
};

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

    /** The audio thread: blocks of 1.0 until told to stop. Counts the
        transport's note-ons and note-offs and the blocks that left the effect
        with a sample above 0. */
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
            owner.plugin->processBlock (buffer, midi);

            if (buffer.findMinMax (0, 0, blockSize).getEnd() > 0.0f || buffer.findMinMax (1, 0, blockSize).getEnd() > 0.0f)
                ++uninverted;
        }

        ScriptedPlugin& owner;
        juce::AudioBuffer<float> buffer { 2, blockSize };
        juce::MidiBuffer midi;
        std::atomic<int> uninverted { 0 };
        int ons = 0, offs = 0;
        Loop blocks { [this] { render(); } };
    };

    /** A host thread asking for the state until told to stop: the longest
        request's milliseconds, and the states whose interface values are not
        what one callback left. */
    struct Host
    {
        explicit Host (ScriptedPlugin& p) : owner (p) {}

        void request()
        {
            juce::MemoryBlock block;
            const auto start = juce::Time::getMillisecondCounterHiRes();
            owner.plugin->getStateInformation (block);
            longestMs.store (juce::jmax (longestMs.load(), juce::Time::getMillisecondCounterHiRes() - start));

            const auto state = juce::ValueTree::readFromData (block.getData(), block.getSize());
            const auto values = state.getChildWithName ("InterfaceData").getChildWithProperty ("Processor", "Interface");
            const auto a = values.getChildWithProperty ("id", "A");
            const auto b = values.getChildWithProperty ("id", "B");

            if (! a.isValid() || ! b.isValid() || (double) a["value"] != (double) b["value"]
                || values.getChildWithProperty ("id", "Trigger").isValid())
                ++inconsistent;
        }

        ScriptedPlugin& owner;
        std::atomic<int> inconsistent { 0 };
        std::atomic<double> longestMs { 0.0 };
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
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 30000.0;

    while (! compiled.load() && juce::Time::getMillisecondCounterHiRes() < deadline)
    {
        taiv::test::pumpMessages();
        std::this_thread::yield();
    }

    host.requests.join();
    audio.blocks.join();

    ASSERT_TRUE (compiled.load());
    EXPECT_FALSE (slow->getLastResult().wasOk());
    EXPECT_LT (host.longestMs.load(), 1000.0) << host.requests.rounds.load() << " requests";
    EXPECT_EQ (audio.uninverted.load(), 0);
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
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 30000.0;
    auto* a = ui->getScriptingContent()->getComponentWithName ("A");

    while ((double) a->getValue() != 30019.0 && juce::Time::getMillisecondCounterHiRes() < deadline)
        std::this_thread::yield();

    host.requests.join();
    audio.blocks.join();

    EXPECT_EQ ((double) a->getValue(), 30019.0);
    EXPECT_EQ (host.inconsistent.load(), 0) << "of " << host.requests.rounds.load() << " requests";
}
