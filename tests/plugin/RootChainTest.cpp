/*
 * Builds the built-in product anew in each test and checks how its root chain is put together,
 * renders, takes in saved states and is taken down. A probe effect added to the chain makes this
 * visible: it halves the audio, so a level tells whether the chain ran, and it keeps the notes
 * handed to it and can report from its own destructor. Saved states are put together by hand as
 * value trees, written to memory blocks and given to the processor the way a host gives them. The
 * products of one run share a single temporary preset path.
 */
#include "core/threads/JavascriptThreadPool.h"
#include "core/threads/KillStateHandler.h"
#include "controller/SampleManager.h"
#include "modules/EffectProcessor.h"
#include "modules/EffectProcessorChain.h"
#include "modules/MPEData.h"
#include "modules/MidiControllerAutomationHandler.h"
#include "modules/ModulatorSynthChain.h"
#include "plugin/AutomationStateCheck.h"
#include "plugin/EmbeddedProject.h"
#include "plugin/FrontendProcessor.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>

using namespace taiv;

namespace
{
    /** A master effect of the root chain: halves the audio, records the
        engine events it is handed and, when it goes, what it saw of the
        controller's shut-down. */
    struct HalvingEffect : public MasterEffectProcessor
    {
        HalvingEffect (MainController* mc, const juce::String& id) : MasterEffectProcessor (mc, id) {}

        ~HalvingEffect() override
        {
            // Runs from within the destructor, so the callback sees the controller as it stands
            // while the tree is being deleted. An effect without a callback goes without a word.
            if (onDestruction)
                onDestruction (*asMainController (getMainController()));
        }

        juce::Identifier getType() const override { return "TestHalving"; }
        bool hasTail() const override { return false; }
        // Scales all channels, but only the samples from start on for num: an input of 0.8 leaves
        // as 0.4, and a second pass over it would leave 0.2.
        void applyEffect (juce::AudioBuffer<float>& b, int start, int num) override { b.applyGain (start, num, 0.5f); }
        void handleEvent (TaivEvent& e) override
        {
            // Note-offs go in as negative numbers, so one list keeps both the kind and the order:
            // note 60 on and then off reads 60, -60. Other events are left out.
            if (e.isNoteOn() || e.isNoteOff())
                notes.add (e.isNoteOn() ? e.getNoteNumber() : -e.getNoteNumber());
        }

        juce::Array<int> notes;
        // Empty unless a test sets it. Whatever the callback captures by reference has to outlive
        // the processor, since the call comes during that processor's destruction.
        std::function<void (MainController&)> onDestruction;
    };

    std::unique_ptr<FrontendProcessor> createProduct()
    {
        // Static, so the path is made at the first call and stays valid for each product that was
        // given it; the temporary file is deleted when the program ends, not with a product.
        static juce::TemporaryFile presets;
        return createFrontendProcessor (EmbeddedProject::getBuiltIn(), presets.getFile());
    }

    juce::MemoryBlock stateOf (FrontendProcessor& p)
    {
        juce::MemoryBlock b;
        p.getStateInformation (b);
        return b;
    }

    // Describes one controller assignment over the range 0 to 1. The attribute is text and comes
    // in two forms: a parameter's name, such as "Gain", or its index in digits, such as "1".
    juce::ValueTree automationEntry (int controller, const juce::String& module, const juce::String& attribute)
    {
        juce::ValueTree e ("Controller");
        e.setProperty ("Controller", controller, nullptr);
        e.setProperty ("Processor", module, nullptr);
        e.setProperty ("MacroIndex", -1, nullptr);
        e.setProperty ("Start", 0.0, nullptr);
        e.setProperty ("End", 1.0, nullptr);
        e.setProperty ("Attribute", attribute, nullptr);
        e.setProperty ("Inverted", false, nullptr);
        return e;
    }
}

TEST (RootChain, TheProjectTreeBuildsTheRootChain)
{
    struct CapturingLogger : public juce::Logger
    {
        void logMessage (const juce::String& m) override { messages.add (m); }
        juce::StringArray messages;
    } logger;

    // Set before the product is built, because the messages that matter are those written during
    // its construction.
    juce::Logger::setCurrentLogger (&logger);
    auto p = createProduct();
    // Taken back at once: JUCE keeps a bare pointer to the current logger, which lives in this
    // function's frame, and whatever is logged later on is no part of the build under test.
    juce::Logger::setCurrentLogger (nullptr);

    // Every element of the authored tree is one the chain can build.
    EXPECT_TRUE (logger.messages.isEmpty()) << logger.messages.joinIntoString ("\n");

    auto* root = p->getRootContainer();
    ASSERT_NE (root, nullptr);

    EXPECT_EQ (p->getMainSynthChain(), root);
    EXPECT_EQ (root->getType().toString(), "SynthChain");
    EXPECT_EQ (root->getId(), p->getModuleTree().getProperty ("ID").toString());
    EXPECT_TRUE (root->isRootChain());
    EXPECT_EQ (root->getHandler()->getNumProcessors(), 0);
    ASSERT_EQ (root->getEffectChain().getHandler()->getNumProcessors(), 1);
    EXPECT_EQ (root->getEffectChain().getChildProcessor (0)->getId(), "CompFX");

    // The authored chain renders the host's audio through its effect.
    p->prepareToPlay (44100.0, 256);
    EXPECT_TRUE (root->isActiveInTree());
    EXPECT_EQ (root->getMatrix().getNumDestinationChannels(), 2);
    EXPECT_EQ (root->getSampleRate(), 44100.0);

    juce::AudioBuffer<float> b (2, 256);
    juce::MidiBuffer midi;

    for (int i = 0; i < 256; ++i)
    {
        // Two ramps of opposite sign, so the input isn't silent and the channels differ: sample
        // 128 is 0.5 on the first and -0.5 on the second.
        b.setSample (0, i, (float) i / 256.0f);
        b.setSample (1, i, -(float) i / 256.0f);
    }

    p->processBlock (b, midi);

    for (int c = 0; c < 2; ++c)
    {
        // A peak above zero rules out silence; the loop below it rules out NaN and infinity, which
        // a peak alone need not show. The exact level is left open, as the product's own effect
        // shapes it.
        EXPECT_GT (b.getMagnitude (c, 0, 256), 0.0f);

        for (int i = 0; i < 256; ++i)
            ASSERT_TRUE (std::isfinite (b.getSample (c, i)));
    }
}

TEST (RootChain, TheHostsAudioRendersThroughTheRootChainsEffects)
{
    auto p = createProduct();
    auto* root = p->getRootContainer();
    p->prepareToPlay (48000.0, 512);

    // Only the test's effect renders: the product's own one goes first.
    while (root->getEffectChain().getHandler()->getNumProcessors() > 0)
        root->getEffectChain().getHandler()->remove (root->getEffectChain().getChildProcessor (0));

    // The raw pointer goes over to the chain, which deletes the effect along with the tree. The
    // test may go on reading through it as long as the processor lives.
    auto* effect = new HalvingEffect (p.get(), "Halving");
    root->getEffectChain().getHandler()->add (effect, nullptr);

    // Longer than a chunk, and mono: both roads end in the chain.
    for (const auto numChannels : { 2, 1 })
    {
        // One call carries 700 samples although 512 were announced to prepareToPlay, so the block
        // can't be taken as one of the prepared length.
        juce::AudioBuffer<float> b (numChannels, 700);

        for (int c = 0; c < numChannels; ++c)
            juce::FloatVectorOperations::fill (b.getWritePointer (c), 0.8f, 700);

        juce::MidiBuffer midi;
        // This note is there for the last check of the test: it enters with the host's block, and
        // the effect's list still has to be empty afterwards.
        midi.addEvent (juce::MidiMessage::noteOn (1, 64, 0.5f), 10);
        p->processBlock (b, midi);

        // 0.8 halved once is 0.4. A stretch of the block that missed the effect would keep the
        // peak at 0.8.
        for (int c = 0; c < numChannels; ++c)
            EXPECT_FLOAT_EQ (b.getMagnitude (c, 0, 700), 0.4f);
    }

    // Host MIDI never reaches the tree.
    EXPECT_TRUE (effect->notes.isEmpty());
}

TEST (RootChain, StateRoundTripIsExactAndCarriesTheChainsFilterAutomationAndMpe)
{
    auto p = createProduct();
    const auto rootId = p->getRootContainer()->getId();

    juce::ValueTree state ("ControlData");
    juce::ValueTree automation ("MidiAutomation");
    // One entry names its parameter and the other gives the index as digits, so both forms have to
    // survive: the export further down is expected to hold two children.
    automation.appendChild (automationEntry (7, rootId, "Gain"), nullptr);
    automation.appendChild (automationEntry (8, rootId, "1"), nullptr);
    state.appendChild (automation, nullptr);
    state.appendChild (juce::ValueTree ("InterfaceData"), nullptr);
    // 6 is binary 110: bits 1 and 2 stand for channels 1 and 2, and the clear bit 0 means that not
    // all channels are on. The checks after the restore read exactly this.
    state.setProperty ("MidiChannelFilterData", 6, nullptr);
    state.setProperty ("Program", 0, nullptr);
    state.setProperty ("HostTempo", 99.0, nullptr);
    state.setProperty ("UserPreset", "", nullptr);
    state.setProperty ("Version", "1.0.0", nullptr);
    juce::ValueTree mpe ("MPEData");
    mpe.setProperty ("Enabled", true, nullptr);
    state.appendChild (mpe, nullptr);

    juce::MemoryBlock block;
    {
        // The braces matter: the stream may reserve more than it has written and trims the block
        // to the written length in its destructor. Without them the block could carry spare bytes
        // at its end.
        juce::MemoryOutputStream out (block, false);
        state.writeToStream (out);
    }

    p->setStateInformation (block.getData(), (int) block.getSize());

    auto& filter = p->getRootContainer()->getMidiChannelFilter();
    EXPECT_FALSE (filter.allChannels);
    EXPECT_TRUE (filter.isChannelEnabled (1));
    EXPECT_TRUE (filter.isChannelEnabled (2));
    EXPECT_FALSE (filter.isChannelEnabled (3));
    EXPECT_TRUE (p->getMidiControllerAutomationHandler().getMPEData().isMpeEnabled());
    EXPECT_EQ (p->getMidiControllerAutomationHandler().exportAsValueTree().getNumChildren(), 2);

    // What the product wrote once comes back byte for byte.
    const auto written = stateOf (*p);
    // A second, fresh product, so equal bytes can only come from what the block carried and not
    // from values the first one still held.
    auto other = createProduct();
    other->setStateInformation (written.getData(), (int) written.getSize());
    EXPECT_EQ (stateOf (*other), written);

    // A state without MPE data switches MPE off.
    state.removeChild (state.getChildWithName ("MPEData"), nullptr);
    juce::MemoryBlock withoutMpe;
    {
        juce::MemoryOutputStream out (withoutMpe, false);
        state.writeToStream (out);
    }

    // Given to the product that has just taken in a state with MPE enabled, so the check sees it
    // being switched off and not merely a default.
    other->setStateInformation (withoutMpe.getData(), (int) withoutMpe.getSize());
    EXPECT_FALSE (other->getMidiControllerAutomationHandler().getMPEData().isMpeEnabled());
}

TEST (RootChain, ParameterIndicesOutOfRangeNeverReachTheModule)
{
    auto p = createProduct();
    auto* root = p->getRootContainer();
    const auto rootId = root->getId();
    // Four attributes make 0 to 3 the valid indices; the table below probes both ends and the
    // first value past them, so a new parameter would call for new rows.
    ASSERT_EQ (root->getNumAttributes(), 4);

    struct Case { int controller; juce::String module; juce::String attribute; bool kept; };

    // Each row has a controller number of its own. That lets the number of assignments on a
    // controller answer for one row alone.
    const Case cases[] = {
        { 1, rootId, "0", true },
        { 2, rootId, "3", true },
        { 3, rootId, "4", false },       // one past the last parameter
        { 4, rootId, "2147483647", false },
        { 5, rootId, "-1", false },
        { 6, rootId, "VoiceLimit", true }, // names are looked up, not counted
        { 7, "Nowhere", "99", true },      // no module: never applied, kept as it came
        { 128, rootId, "0", false },       // no such controller
        { -1, rootId, "0", false },
    };

    juce::ValueTree automation ("MidiAutomation");

    for (const auto& c : cases)
        automation.appendChild (automationEntry (c.controller, c.module, c.attribute), nullptr);

    juce::ValueTree state ("ControlData");
    state.appendChild (automation, nullptr);

    juce::MemoryBlock block;
    {
        juce::MemoryOutputStream out (block, false);
        state.writeToStream (out);
    }

    p->setStateInformation (block.getData(), (int) block.getSize());

    auto& handler = p->getMidiControllerAutomationHandler();

    // The count is also asked for controllers 128 and -1, so the query itself has to answer
    // out-of-range numbers with zero.
    for (const auto& c : cases)
        EXPECT_EQ (handler.getNumAssignments (c.controller) > 0, c.kept) << c.controller << " " << c.attribute;
}

TEST (RootChain, MacroConnectionsToParametersThatDoNotExistAreDropped)
{
    juce::ValueTree tree ("Processor");
    tree.setProperty ("ID", "Root", nullptr);

    // Built only to offer a real root chain, against whose id and parameters the hand-made
    // connections are resolved.
    auto probe = createProduct();
    const auto rootId = probe->getRootContainer()->getId();
    juce::ValueTree macros ("macro_controls");

    for (int i = 0; i < 8; ++i)
        macros.appendChild (juce::ValueTree ("macro"), nullptr);

    auto connection = [&rootId] (int index, const juce::String& name)
    {
        juce::ValueTree c ("controlled_parameter");
        c.setProperty ("id", rootId, nullptr);
        c.setProperty ("parameter", index, nullptr);
        c.setProperty ("parameter_name", name, nullptr);
        return c;
    };

    // A value tree is a handle to shared data, so what is appended to this slot shows up in the
    // macros and, once they are attached, in the tree.
    auto slot = macros.getChild (0);
    slot.appendChild (connection (1, "Balance"), nullptr);
    slot.appendChild (connection (42, "Missing"), nullptr);
    slot.appendChild (connection (42, "Gain"), nullptr); // the name still finds it
    slot.appendChild (connection (-3, ""), nullptr);
    tree.appendChild (macros, nullptr);

    const auto checked = AutomationStateCheck::withMacroParametersInRange (tree, probe->getRootContainer());
    // The two that go are index 42 with the unknown name "Missing" and index -3 with no name.
    // Index 42 with "Gain" stays because of its name.
    EXPECT_EQ (AutomationStateCheck::getNumDropped(), 2);

    const auto kept = checked.getChildWithName ("macro_controls").getChild (0);
    ASSERT_EQ (kept.getNumChildren(), 2);
    EXPECT_EQ (kept.getChild (0).getProperty ("parameter_name").toString(), "Balance");
    EXPECT_EQ (kept.getChild (1).getProperty ("parameter_name").toString(), "Gain");

    // The input stays as it came.
    EXPECT_EQ (tree.getChildWithName ("macro_controls").getChild (0).getNumChildren(), 4);
}

TEST (RootChain, DestructionSilencesTheAudioAndStopsTheWorkersBeforeTheTreeGoes)
{
    // Lives outside the inner block, because it is written while the processor is destroyed. The
    // initial values are the ones that fail the checks, so a callback that never ran can't pass
    // for a good shut-down.
    struct Seen { int killState = -1; bool scriptsRunning = true, loadingRunning = true; bool seen = false; } seen;

    {
        auto p = createProduct();
        auto* effect = new HalvingEffect (p.get(), "Watcher");
        // Called from the effect's destructor, and thus in the middle of the processor's own.
        // Everything has to be read here, as the controller is gone by the time the block ends.
        effect->onDestruction = [&seen] (MainController& mc)
        {
            seen.seen = true;
            seen.killState = (int) mc.getKillStateHandler().getState();
            seen.scriptsRunning = mc.getJavascriptThreadPool().isThreadRunning();
            seen.loadingRunning = mc.getSampleManager().getGlobalSampleThreadPool().isThreadRunning();
            EXPECT_TRUE (mc.isShuttingDown());
        };

        p->getRootContainer()->getEffectChain().getHandler()->add (effect, nullptr);
    }

    ASSERT_TRUE (seen.seen);
    EXPECT_EQ (seen.killState, MainController::KillStateHandler::ShuttingDown);
    EXPECT_FALSE (seen.scriptsRunning);
    EXPECT_FALSE (seen.loadingRunning);
}

TEST (RootChain, TheHostsTransportReachesTheRootChainAsNote60)
{
    // Declared ahead of the processor, which is given its address and so must be destroyed first.
    struct PlayHead : public juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override { return info; }
        PositionInfo info;
    } playHead;

    auto p = createProduct();
    p->setPlayHead (&playHead);
    p->prepareToPlay (44100.0, 128);

    auto* effect = new HalvingEffect (p.get(), "Listener");
    p->getRootContainer()->getEffectChain().getHandler()->add (effect, nullptr);

    juce::AudioBuffer<float> b (2, 128);
    juce::MidiBuffer midi;

    // Only changes count. The first block is stopped and gives nothing, the second starts and
    // gives 60, the third goes on and gives nothing, and the fourth stops and gives -60.
    for (const auto playing : { false, true, true, false })
    {
        playHead.info.setIsPlaying (playing);
        p->processBlock (b, midi);
    }

    EXPECT_EQ (effect->notes, juce::Array<int> ({ 60, -60 }));
}

TEST (RootChain, TheChannelFilterChangesUnderTheAudioLockWhileTheAudioRenders)
{
    auto p = createProduct();
    p->prepareToPlay (48000.0, 256);

    // The rendering thread reads the filter for every event it hands on; a
    // sanitizer build sees a write outside the audio lock as a race.
    std::thread audio ([&p]
    {
        juce::AudioBuffer<float> b (2, 256);

        for (int i = 0; i < 200; ++i)
        {
            b.clear();
            juce::MidiBuffer midi;
            // Walks through channels 1 to 16 and moves the events along the block: round 17 plays
            // on channel 2, on at sample 17 and off at 24. Whatever the filter holds, some notes
            // match it and others don't.
            midi.addEvent (juce::MidiMessage::noteOn (1 + i % 16, 64, 0.5f), i % 256);
            midi.addEvent (juce::MidiMessage::noteOff (1 + i % 16, 64), (i + 7) % 256);
            p->processBlock (b, midi);
        }
    });

    // Alternates between two channels and all channels. The last round, 199, is odd and sets 1,
    // which is the value expected once both threads are done.
    for (int i = 0; i < 200; ++i)
        p->setMidiChannelFilter (i % 2 == 0 ? 6 : 1);

    audio.join();

    EXPECT_EQ (p->getMidiChannelFilter(), 1);
}

TEST (RootChain, AChannelFilterOfAnyIntegerCountsAsItsMagnitude)
{
    struct Case { int stored, expected; };

    // 0x1ffff is seventeen set bits, one for all channels and sixteen for the single ones; the
    // largest int has them all set, and its higher bits are dropped.
    const Case cases[] = {
        { 6, 6 },
        { -6, 6 },
        { 1, 1 },
        { std::numeric_limits<int>::max(), 0x1ffff },
        { std::numeric_limits<int>::min(), 0 }, // no int holds its magnitude
    };

    for (const auto& c : cases)
    {
        // A new product for each value, so no result can be left over from the row before.
        auto p = createProduct();
        p->setMidiChannelFilter (c.stored);
        EXPECT_EQ (p->getMidiChannelFilter(), c.expected) << c.stored;
    }
}
