/*
 * Checks two script modulators, one that gives a value for each voice start and one that fills
 * blocks of values. The fixture puts both into a generator's gain chain; a test compiles callback
 * texts into one of them, feeds it events, voice starts or blocks, and reads the outcome from
 * return values, the buffer, the soft reports or the Globals object the scripts write to. Tests
 * that render blocks call prepareToPlay() after compiling. Some tests run a second thread against
 * the script lock or the network.
 */
#include "modules/ModulatorChain.h"
#include "modules/ModuleCatalogue.h"
#include "scripting/api/ScriptErrorReport.h"
#include "scripting/processors/JavascriptModulators.h"
#include "tests/scripting/poly_hosts/PolyHostFixture.h"
#include "tests/support/CountingAllocator.h"

#include <limits>
#include <thread>

namespace taiv::test
{
namespace
{

using Type = TaivEvent::Type;
using JVS = JavascriptVoiceStartModulator;
using JTV = JavascriptTimeVariantModulator;

/** One script modulator of each kind in a test generator's gain chain. */
struct ModulatorFixture : public ::testing::Test
{
    ModulatorFixture()
    {
        mc.root = synth.get();
        voiceStart = new JVS (&mc, "VoiceStart", 8, Modulation::GainMode);
        timeVariant = new JTV (&mc, "TimeVariant", Modulation::GainMode);
        synth->getGainChain()->getHandler()->add (voiceStart, nullptr);
        synth->getGainChain()->getHandler()->add (timeVariant, nullptr);
    }

    ~ModulatorFixture() override
    {
        synth = nullptr;
        mc.root = nullptr;
    }

    // Compiles m with the given pairs of callback index and text. Only the listed snippets are
    // replaced, so texts from an earlier call in the same test stay in place. A result that has
    // not arrived once the messages are pumped counts as a failure.
    template <typename M>
    juce::Result compile (M& m, std::initializer_list<std::pair<int, juce::String>> callbacks)
    {
        for (auto& [index, text] : callbacks)
            m.getSnippet (index)->replaceContentWithoutUndo (text);

        JavascriptProcessor::SnippetResult r { juce::Result::fail ("not completed"), -1 };
        m.compileScript ([&r] (const JavascriptProcessor::SnippetResult& result) { r = result; });
        pumpMessages();
        return r.r;
    }

    // Wraps a body into a whole callback definition: the name "onVoiceStop" with the argument
    // "voiceIndex" gives "function onVoiceStop(voiceIndex)" and then the body between braces on
    // lines of its own.
    static juce::String function (const char* name, const char* args, const juce::String& body)
    {
        return juce::String ("function ") + name + "(" + args + ")\n{\n" + body + "\n}\n";
    }

    static TaivEvent make (Type t, int number, int value, int id = 0)
    {
        TaivEvent e (t, 1, number, value);
        e.setEventId ((uint16_t) id);
        return e;
    }

    // Reads back what a script stored in Globals, the tests' view into callbacks that return
    // nothing.
    juce::var global (const char* name) const { return mc.getGlobalVariableObject()->getProperty (name); }

    ScopedVoiceRecorderFactory factories;
    // Declared before synth, whose initialiser takes its address, and therefore destroyed after
    // it.
    RootController mc;
    std::unique_ptr<TestGenerator> synth = std::make_unique<TestGenerator> (&mc);
    JVS* voiceStart = nullptr;
    JTV* timeVariant = nullptr;
    ScriptingApi::ScopedSoftReportRecorder reports;
};

//==============================================================================
TEST_F (ModulatorFixture, IdentitiesCallbacksAndCatalogueRows)
{
    EXPECT_EQ (voiceStart->getType().toString(), "ScriptVoiceStartModulator");
    EXPECT_EQ (voiceStart->getNumSnippets(), 5);
    // The control callback has the last index in both modules: 4 of five callbacks here, 6 of
    // seven below.
    EXPECT_EQ (voiceStart->getControlCallbackIndex(), 4);
    EXPECT_EQ (voiceStart->getSnippet (1)->getCallbackName().toString(), "onVoiceStart");
    EXPECT_EQ (timeVariant->getType().toString(), "ScriptTimeVariantModulator");
    EXPECT_EQ (timeVariant->getNumSnippets(), 7);
    EXPECT_EQ (timeVariant->getControlCallbackIndex(), 6);
    EXPECT_EQ (timeVariant->getSnippet (2)->getCallbackName().toString(), "processBlock");

    // The rows are looked up by type name further down, so registration comes first.
    JVS::registerModuleCreator();
    JTV::registerModuleCreator();
    ModuleCatalogue::CreationContext c;
    c.mainController = &mc;
    c.id = "made";
    c.numVoices = 4;

    for (auto* type : { "ScriptVoiceStartModulator", "ScriptTimeVariantModulator" })
    {
        std::unique_ptr<Processor> made (ModuleCatalogue::findEntry (type)->create (c));
        ASSERT_NE (made, nullptr) << type;
        EXPECT_EQ (made->getType().toString(), type);
    }
}

TEST_F (ModulatorFixture, TheVoiceStartValueIsWhatOnVoiceStartReturns)
{
    struct Case { juce::String body; int velocity; float value; };
    // The value is not limited to 0 to 1, as 2.5 shows. A callback that runs without returning
    // anything gives 0, while an empty callback gives 1 (see the next test).
    const Case cases[] = {
        { "return Message.getVelocity() / 127;", 64, 64.0f / 127.0f },
        { "return 2.5;", 100, 2.5f },
        { "var x = 1;", 100, 0.0f },
        // A result that is no float becomes one: NaN counts as no result, a huge one is the largest float.
        { "return 0.0 / 0.0;", 100, 0.0f },
        { "return 1e300;", 100, std::numeric_limits<float>::max() },
        { "return -1e300;", 100, -std::numeric_limits<float>::max() },
    };

    for (const auto& c : cases)
    {
        ASSERT_TRUE (compile (*voiceStart, { { JVS::onVoiceStart, function ("onVoiceStart", "voiceIndex", c.body) } }).wasOk());
        // Message reads the event handled before the start, so the note-on has to come first:
        // velocity 64 gives 64 / 127, about 0.504.
        voiceStart->handleEvent (make (Type::NoteOn, 60, c.velocity, 1));
        EXPECT_FLOAT_EQ (voiceStart->startVoice (2), c.value) << c.body;
        EXPECT_FLOAT_EQ (voiceStart->getVoiceStartValue (2), c.value);
    }

    // Stopping the voice replaces its stored value with -1, which differs from the 0 a script
    // without a result leaves.
    voiceStart->stopVoice (2);
    EXPECT_FLOAT_EQ (voiceStart->getVoiceStartValue (2), -1.0f);
}

TEST_F (ModulatorFixture, AnEmptyOnVoiceStartLeavesEveryVoiceAtOne)
{
    ASSERT_TRUE (compile (*voiceStart, { { JVS::onInit, "var x = 0;" } }).wasOk());
    voiceStart->handleEvent (make (Type::NoteOn, 60, 100, 1));
    EXPECT_FLOAT_EQ (voiceStart->startVoice (0), 1.0f);
}

// The factors a voice start sets are what its voice renders with; the next
// start of the same voice begins again from 1.
TEST_F (ModulatorFixture, AVoiceStartScriptSetsTheGainAndPitchItsVoiceRendersWith)
{
    // With the other modulator bypassed, the generator's gain at 1 and a script that returns 1,
    // the sample level read below is the script's gain factor alone.
    timeVariant->setBypassed (true);
    synth->addEnvelope();
    synth->setAttribute (ModulatorSynth::Gain, 1.0f, juce::dontSendNotification);
    ASSERT_TRUE (compile (*voiceStart, { { JVS::onVoiceStart, function ("onVoiceStart", "voiceIndex",
                                                                        "if (Globals.set) {\n"
                                                                        "  Synth.setVoiceGainValue(voiceIndex, 0.5);\n"
                                                                        "  Synth.setVoicePitchValue(voiceIndex, 2.0);\n"
                                                                        "  Synth.setVoiceGainValue(99, 0.0);\n"
                                                                        "  Synth.setVoicePitchValue(-1, 0.0);\n"
                                                                        "}\n"
                                                                        "return 1;") } })
                    .wasOk());
    synth->prepareToPlay (44100.0, 64);

    struct Case { bool set; float level; double delta; };
    const Case cases[] = { { true, 0.5f, 2.0 }, { false, 1.0f, 1.0 } };

    for (const auto& c : cases)
    {
        // The script reads this flag at the voice start, so it is written before rendering. The
        // second round runs the same script without setting anything: factors left over from the
        // first would show as 0.5 and 2.0 instead of 1.
        mc.getGlobalVariableObject()->setProperty ("set", c.set);
        juce::AudioBuffer<float> output (2, 64);
        output.clear();
        synth->renderNextBlockWithModulators (output, makeEvents ({ makeEvent (Type::NoteOn, 60, 100, 0, 1) }));

        auto* v = synth->voicePlaying (60);
        ASSERT_NE (v, nullptr);
        EXPECT_FLOAT_EQ (v->getScriptGainValue(), c.level) << c.set;
        EXPECT_FLOAT_EQ (output.getSample (0, 10), c.level) << c.set;
        EXPECT_DOUBLE_EQ (v->getUptimeDelta(), c.delta) << c.set;
        EXPECT_EQ (v->getVoiceIndex(), 0) << "the same voice both times";
        // The indices 99 and -1 name no voice, so those calls change nothing and report nothing.
        // Had one of them reached this voice, its gain or pitch factor would be 0.
        EXPECT_TRUE (reports.getReports().isEmpty());

        // The voice is ended completely before the next round, so that the next note-on takes
        // index 0 again. Without that the second round would not show that a reused voice starts
        // from 1.
        output.clear();
        synth->renderNextBlockWithModulators (output, makeEvents ({ makeEvent (Type::NoteOff, 60, 0, 0, 1) }));
        synth->killAllVoices();
        synth->renderNextBlockWithModulators (output, TaivEventBuffer());
        pumpMessages();
    }
}

// A modulator's Synth has no MIDI processor to look modules up from: its
// lookups give handles on nothing without claiming to run outside onInit.
TEST_F (ModulatorFixture, SynthLookupsInAModulatorFindNothingAndSayNothing)
{
    // Drops what was reported before, so the final check is about these three lookups alone.
    reports.clear();
    ASSERT_TRUE (compile (*voiceStart, { { JVS::onInit, "const var m = Synth.getModulator(\"VoiceStart\");\n"
                                                        "const var e = Synth.getEffect(\"x\");\n"
                                                        "const var p = Synth.getMidiProcessor(\"x\");" } }).wasOk());
    EXPECT_EQ (reports.getReports(), juce::StringArray());
}

TEST_F (ModulatorFixture, NoteOffsRunOnVoiceStopWithVoiceZeroAndKeysAreTracked)
{
    ASSERT_TRUE (compile (*voiceStart, { { JVS::onVoiceStop, function ("onVoiceStop", "voiceIndex", "Globals.stopped = voiceIndex;") },
                                         { JVS::onController, function ("onController", "", "Globals.keys = Synth.getNumPressedKeys();") } })
                     .wasOk());

    voiceStart->handleEvent (make (Type::NoteOn, 60, 100, 1));
    // An artificial note-on does not count as a pressed key, so after notes 60 and 61 the script
    // sees 1. The controller event serves to run the callback that stores the count.
    auto artificial = make (Type::NoteOn, 61, 100, 2);
    artificial.setArtificial();
    voiceStart->handleEvent (artificial);
    voiceStart->handleEvent (make (Type::Controller, 1, 0));
    EXPECT_EQ ((int) global ("keys"), 1);

    // Voice 5 is started, yet onVoiceStop gets 0, because a note-off is not passed on with a voice
    // index. The repeated note-off leaves the key count at 0 and does not take it to -1.
    voiceStart->startVoice (5);
    voiceStart->handleEvent (make (Type::NoteOff, 60, 0, 1));
    voiceStart->handleEvent (make (Type::NoteOff, 60, 0, 1));
    EXPECT_EQ ((int) global ("stopped"), 0);
    voiceStart->handleEvent (make (Type::Controller, 1, 0));
    EXPECT_EQ ((int) global ("keys"), 0);
}

TEST_F (ModulatorFixture, AModulatorCannotChangeOrIgnoreItsEvent)
{
    ASSERT_TRUE (compile (*voiceStart, { { JVS::onController, function ("onController", "", "Message.ignoreEvent(true);") } }).wasOk());
    const auto e = make (Type::Controller, 1, 0);
    voiceStart->handleEvent (e);
    EXPECT_FALSE (e.isIgnored());
    // The script's call has no effect on the event and ends in this one soft report.
    EXPECT_EQ (reports.getReports(), juce::StringArray ("Call of ignoreEvent() outside of midi event callback"));
}

TEST_F (ModulatorFixture, ABusyScriptLockGivesTheLastStartValue)
{
    ASSERT_TRUE (compile (*voiceStart, { { JVS::onVoiceStart, function ("onVoiceStart", "voiceIndex", "return voiceIndex + 10;") } }).wasOk());
    EXPECT_FLOAT_EQ (voiceStart->startVoice (1), 11.0f);

    std::atomic<bool> holding { false }, release { false };
    // The lock is taken on another thread because a JUCE critical section is re-entrant: if the
    // test's own thread held it, startVoice() would get it too. The wait on holding makes sure it
    // is taken before the next start.
    std::thread holder ([&]
    {
        const juce::ScopedLock sl (mc.getScriptLock());
        holding = true;

        while (! release.load())
            std::this_thread::yield();
    });

    while (! holding.load())
        std::this_thread::yield();

    // Voice 3 would give 13, but the script cannot run now, so the last value comes back: 11, from
    // voice 1. A start that waited for the lock would hang the test, since release is set only
    // after it returns.
    EXPECT_FLOAT_EQ (voiceStart->startVoice (3), 11.0f);
    release = true;
    holder.join();

    EXPECT_FLOAT_EQ (voiceStart->startVoice (3), 13.0f);
}

//==============================================================================
TEST_F (ModulatorFixture, ProcessBlockWritesItsRangeUnclippedAndKeepsValuesOnErrors)
{
    ASSERT_TRUE (compile (*timeVariant, { { JTV::processBlockCallback, function ("processBlock", "buffer",
                                                                                 "Globals.len = buffer.length;\n"
                                                                                 "buffer[0] = 2.0;\n"
                                                                                 "if (Globals.fail) undefinedFunction();") },
                                          { JTV::onNoteOn, function ("onNoteOn", "", "Globals.notes = 1;") } })
                    .wasOk());
    timeVariant->prepareToPlay (44100.0, 64);

    float values[64] = {};
    timeVariant->setOutputBuffer (values, 64);
    // The script sees just its range: buffer.length is 8 and buffer[0] is values[16]. The 2.0
    // stays as written, whereas a network's output in this module is limited to 1.
    timeVariant->calculateBlock (16, 8);
    EXPECT_EQ ((int) global ("len"), 8);
    EXPECT_FLOAT_EQ (values[16], 2.0f);
    EXPECT_FLOAT_EQ (values[15], 0.0f);

    // A failing run keeps the error; processBlock waits until a callback clears it.
    mc.getGlobalVariableObject()->setProperty ("fail", true);
    // undefinedFunction() is called after the write to buffer[0], so the 2.0 is there although the
    // run fails.
    timeVariant->calculateBlock (0, 8);
    EXPECT_TRUE (timeVariant->getLastResult().failed());
    EXPECT_FLOAT_EQ (values[0], 2.0f);
    // A marker: another run of processBlock would put 2.0 here again, so the 0.5 that remains
    // shows that the callback was left out while the error stands.
    values[0] = 0.5f;
    timeVariant->calculateBlock (0, 8);
    EXPECT_FLOAT_EQ (values[0], 0.5f);

    // onNoteOn runs without an error and its good result replaces the failed one. Globals.fail is
    // still true at this point, so it is the callback that clears the error, not the flag.
    timeVariant->handleEvent (make (Type::NoteOn, 60, 100, 1));
    EXPECT_TRUE (timeVariant->getLastResult().wasOk());
    mc.getGlobalVariableObject()->setProperty ("fail", false);
    timeVariant->calculateBlock (0, 8);
    EXPECT_FLOAT_EQ (values[0], 2.0f);
}

TEST_F (ModulatorFixture, ACompileBeforePreparationTellsTheScriptMinusOne)
{
    ASSERT_TRUE (compile (*timeVariant, { { JTV::prepareToPlayCallback, function ("prepareToPlay", "sampleRate, samplesPerBlock",
                                                                                  "Globals.rate = sampleRate; Globals.size = samplesPerBlock;") } })
                    .wasOk());
    // The module was never prepared, yet the compile runs the script's prepareToPlay. The -1 in
    // both arguments tells the script that rate and block size are not known.
    EXPECT_EQ ((double) global ("rate"), -1.0);
    EXPECT_EQ ((int) global ("size"), -1);
}

TEST_F (ModulatorFixture, ANetworksOutputIsClippedAndItsParametersAreTheAttributes)
{
    EXPECT_FLOAT_EQ (timeVariant->getAttribute (0), 1.0f); // no network, no components

    juce::ValueTree state ("Processor");
    state.getOrCreateChildWithName ("Networks", nullptr)
        .addChild (scriptnode::test::makeNetwork ("tv", { scriptnode::test::makeNode ("a", "core.voicerec"),
                                                          scriptnode::test::makeNode ("b", "core.voicerec") }),
                   -1, nullptr);
    timeVariant->restoreNetworks (state);
    ASSERT_TRUE (compile (*timeVariant, { { JTV::onInit, "Engine.createDspNetwork(\"tv\");" } }).wasOk());
    timeVariant->prepareToPlay (44100.0, 64);

    auto* n = timeVariant->getActiveNetwork();
    ASSERT_NE (n, nullptr);
    EXPECT_EQ (n->getCurrentSpecs().numChannels, 1);

    float values[32];
    std::fill (std::begin (values), std::end (values), 0.25f);
    timeVariant->setOutputBuffer (values, 32);
    // Writes samples 8 to 23, so 7 and 24 keep their 0.25.
    timeVariant->calculateBlock (8, 16);
    EXPECT_FLOAT_EQ (values[8], 1.0f) << "two nodes make 2.0";
    EXPECT_FLOAT_EQ (values[7], 0.25f);
    EXPECT_FLOAT_EQ (values[24], 0.25f);

    // With an active network the attributes are its parameters. This one has none, so index 0 now
    // reads as 0 and no longer as the 1 it gave at the start of the test.
    EXPECT_EQ (timeVariant->getNumAttributes(), 0);
    EXPECT_FLOAT_EQ (timeVariant->getAttribute (0), 0.0f);

    // Events reach the root node without a lock.
    VoiceRecorderNode::lastCreated->clear();
    timeVariant->handleEvent (make (Type::NoteOn, 60, 100, 1));
    // The number before the colon is the voice; this modulator renders without one, hence -1.
    EXPECT_EQ (VoiceRecorderNode::lastCreated->calls ('e'), "-1:NoteOn");

    // A block and an event have already gone through, so anything done once on first use is not
    // counted.
    ScopedAllocationCounter counter;

    for (int i = 0; i < 16; ++i)
        timeVariant->calculateBlock (0, 32);

    EXPECT_EQ (counter.getNumAllocations(), 0u);
}

TEST_F (ModulatorFixture, ControlCallbacksElsewhereNeverOverlapTheAudioCallbacks)
{
    // Both sides write the same script variable; the script lock keeps them apart.
    ASSERT_TRUE (compile (*timeVariant, { { JTV::onInit, "Content.addKnob(\"k\", 0, 0); Globals.n = 0;" },
                                          { JTV::onControl, function ("onControl", "number, value", "Globals.n = Globals.n + 1;") },
                                          { JTV::processBlockCallback, function ("processBlock", "buffer", "Globals.n = Globals.n + 1; buffer[0] = 0.5;") },
                                          { JTV::onNoteOn, function ("onNoteOn", "", "Globals.n = Globals.n + 1;") } })
                    .wasOk());
    timeVariant->prepareToPlay (44100.0, 64);

    float values[64] = {};
    timeVariant->setOutputBuffer (values, 64);
    std::atomic<bool> done { false };

    // Attribute 0 is the knob, since no network is active. The values alternate between 0 and 1,
    // so consecutive calls pass different ones.
    std::thread controls ([&]
    {
        for (int i = 0; i < 200; ++i)
            timeVariant->setAttribute (0, (float) (i % 2), juce::dontSendNotification);

        done = true;
    });

    int blocks = 0;

    // Goes on until the control thread is done and at least 50 blocks were rendered, so both sides
    // get work however the threads are scheduled.
    while (! done.load() || blocks < 50)
    {
        timeVariant->handleEvent (make (Type::NoteOn, 60, 100, 1));
        timeVariant->calculateBlock (0, 64);
        ++blocks;
    }

    // After the join no other thread writes the result or the counter while they are read.
    controls.join();
    EXPECT_TRUE (timeVariant->getLastResult().wasOk()) << timeVariant->getLastResult().getErrorMessage();
    // The control thread alone accounts for 200. How many audio callbacks add to that depends on
    // timing, so the check is a lower bound.
    EXPECT_GE ((int) global ("n"), 200);
}

// The time-variant modulator's block and its events are its entries into the
// network: a change from another thread waits for the next and never meets one.
TEST_F (ModulatorFixture, ChangesFromAnotherThreadNeverMeetTheNetworksBlockOrEvent)
{
    juce::ValueTree state ("Processor");
    state.getOrCreateChildWithName ("Networks", nullptr)
        .addChild (scriptnode::test::makeNetwork ("tv", { scriptnode::test::makeNode ("a", "core.voicerec") }), -1, nullptr);
    timeVariant->restoreNetworks (state);
    ASSERT_TRUE (compile (*timeVariant, { { JTV::onInit, "Engine.createDspNetwork(\"tv\");" } }).wasOk());
    timeVariant->prepareToPlay (44100.0, 64);
    auto* recorder = VoiceRecorderNode::lastCreated;
    ASSERT_NE (recorder, nullptr);

    float values[32];
    timeVariant->setOutputBuffer (values, 32);

    const auto met = turnOffsetWhileAudioRuns (*recorder, [&]
    {
        timeVariant->handleEvent (make (Type::Controller, 1, 64));
        // Starting each round from zero means the sample read at the end was written by the last
        // block. Clearing the recorder below keeps its log from growing with the rounds.
        std::fill (std::begin (values), std::end (values), 0.0f);
        timeVariant->calculateBlock (0, 32);
        recorder->clear();
    });

    EXPECT_EQ (met, 0);
    EXPECT_FLOAT_EQ (values[10], 1.0f); // 5, clipped
}

} // namespace
} // namespace taiv::test
