#include "modules/ModuleTreeQueries.h"
#include "core/threads/LockFreeDispatcher.h"
#include "modules/ModulatorSynth.h"
#include "modules/ProcessorWithExternalData.h"
#include "tests/modules/modulation/TestModulators.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <thread>

using namespace taiv;
using namespace taiv::test;
namespace Q = taiv::ModuleTreeQueries;

namespace
{
// Lets the fixture choose the root. The pointer does not own it and must be cleared before the
// tree is deleted.
struct TreeController : public MainController
{
    Processor* getRootProcessor() const override { return root; }
    Processor* root = nullptr;
};

// A voice-start modulator with one table, the only module in the tree that the search for table
// data may find.
struct TableVoiceStart : public FixedVoiceStart, public LookupTableProcessor
{
    // Modulation is a virtual base, so this most derived class has to initialise it itself; the
    // mode passed on by FixedVoiceStart is not used for it.
    TableVoiceStart (MainController* mc, const juce::String& id)
        : Modulation (Modulation::GainMode), FixedVoiceStart (mc, id, Modulation::GainMode), LookupTableProcessor (mc, 1)
    {
    }
};

/** A sound generator with a gain chain after its effect chain. */
struct TestSynth : public ModulatorSynth
{
    TestSynth (MainController* mc, const juce::String& id)
        : ModulatorSynth (mc, id, 8),
          gainChain (std::make_unique<ModulatorChain> (mc, "GainModulation", 8, Modulation::GainMode, this))
    {
        // Gives the chain its link upwards, which the parent search follows from a modulator to
        // its synth.
        gainChain->setParentProcessor (this);
    }

    juce::Identifier getType() const override { return "TestSynth"; }
    int getNumChildProcessors() const override { return 2; }
    // Declares both children, effects and gain, as internal chains.
    int getNumInternalChains() const override { return 2; }
    // The order fixes the walk: effects first, then gain. Any other index gives null.
    Processor* getChildProcessor (int i) override { return i == 1 ? static_cast<Processor*> (gainChain.get()) : (i == 0 ? &getEffectChain() : nullptr); }
    const Processor* getChildProcessor (int i) const override { return const_cast<TestSynth*> (this)->getChildProcessor (i); }

    // The synth owns the chain, and the chain in turn holds the modulators added to it.
    std::unique_ptr<ModulatorChain> gainChain;
};

/** The root: a sound generator that holds sound generators. */
struct TestContainer : public TestSynth, public Chain
{
    // A bare list that owns its synths. It does not set parent links, so whoever adds a synth must
    // do that.
    struct Handler : public Chain::Handler
    {
        // The position hint is ignored and the synth goes to the end, so the order of adding is
        // the order of walking.
        void add (Processor* p, Processor*) override { synths.add (p); }
        // The flag decides whether the synth is deleted or merely taken out of the list.
        void remove (Processor* p, bool del) override { synths.removeObject (p, del); }
        // JUCE's array returns null for an index out of range, so no check is needed here.
        Processor* getProcessor (int i) override { return synths[i]; }
        const Processor* getProcessor (int i) const override { return synths[i]; }
        int getNumProcessors() const override { return synths.size(); }
        void clear() override { synths.clear(); }
        juce::OwnedArray<Processor> synths;
    };

    TestContainer (MainController* mc) : TestSynth (mc, "Root") {}
    // Deletes the synths while the container and its bases are still whole, since a synth may
    // refer to its parent until it is gone.
    ~TestContainer() override { handler.synths.clear(); }

    juce::Identifier getType() const override { return "SynthChain"; }
    // The effect chain plus the synths. The inherited gain chain is left out, so the root shows no
    // gain modulation in the walk.
    int getNumChildProcessors() const override { return 1 + handler.getNumProcessors(); }
    // Synths follow the effect chain, hence the shift by one: child 1 is synth 0.
    Processor* getChildProcessor (int i) override { return i == 0 ? &getEffectChain() : handler.getProcessor (i - 1); }
    const Processor* getChildProcessor (int i) const override { return const_cast<TestContainer*> (this)->getChildProcessor (i); }

    // As a chain, the container belongs to itself. The parent search must still report no parent
    // for the root, which a test below checks.
    Processor* getParentProcessor() override { return this; }
    const Processor* getParentProcessor() const override { return this; }
    Chain::Handler* getHandler() override { return &handler; }
    const Chain::Handler* getHandler() const override { return &handler; }
    void setFactoryType (FactoryType*) override {}
    // No limits on what may be added, as the fixture adds modules directly.
    FactoryType* getFactoryType() const override { return nullptr; }

    Handler handler;
};

/** Root
     ├─ FX
     ├─ Synth1
     │   ├─ FX
     │   └─ GainModulation: LFO (with a table), LFO2
     └─ Synth2
         ├─ FX
         └─ GainModulation: Env */
struct QueryFixture : public ::testing::Test
{
    QueryFixture()
    {
        root = std::make_unique<TestContainer> (&mc);
        // Set before any child is created, so that the controller can already name a root.
        mc.root = root.get();

        synth1 = new TestSynth (&mc, "Synth1");
        synth2 = new TestSynth (&mc, "Synth2");

        for (auto* s : { synth1, synth2 })
        {
            root->getHandler()->add (s, nullptr);
            // Needed because the container's handler only stores the synth.
            s->setParentProcessor (root.get());
        }

        lfo = new TableVoiceStart (&mc, "LFO");
        lfo2 = new FixedVoiceStart (&mc, "LFO2", Modulation::GainMode);
        env = new FixedEnvelope (&mc, "Env", Modulation::GainMode);
        synth1->gainChain->getHandler()->add (lfo, nullptr);
        synth1->gainChain->getHandler()->add (lfo2, nullptr);
        synth2->gainChain->getHandler()->add (env, nullptr);
    }

    ~QueryFixture() override
    {
        // The controller must not hand out the root while it is being deleted. Resetting the root
        // then deletes the synths and all modulators, and the pump delivers what they left behind
        // while the controller still exists.
        mc.root = nullptr;
        root.reset();
        pumpMessages();
    }

    TreeController mc;
    std::unique_ptr<TestContainer> root;
    // These pointers refer to modules owned by the tree and are valid only as long as the module
    // has not been removed.
    TestSynth* synth1 = nullptr;
    TestSynth* synth2 = nullptr;
    TableVoiceStart* lfo = nullptr;
    FixedVoiceStart* lfo2 = nullptr;
    FixedEnvelope* env = nullptr;
};

// Reduces modules to their ids so that a whole list can be compared at once.
juce::StringArray idsOf (const juce::Array<Processor*>& modules)
{
    juce::StringArray ids;

    for (auto* p : modules)
        ids.add (p->getId());

    return ids;
}
} // namespace

TEST_F (QueryFixture, WalkerCollectsInPreOrderWithLevels)
{
    ModuleTreeWalker<Processor> all (root.get(), true);
    EXPECT_EQ (idsOf (all.getAll()), juce::StringArray ({ "Root", "FX", "Synth1", "FX", "GainModulation", "LFO", "LFO2",
                                                          "Synth2", "FX", "GainModulation", "Env" }));
    EXPECT_EQ (all.getLevel (0), 0);
    EXPECT_EQ (all.getLevel (2), 1);
    // The level is the distance from the root: Synth1 is 1, its gain chain 2 and the LFO in it 3.
    EXPECT_EQ (all.getLevel (5), 3);

    // Modules of another type are passed through, their children still found.
    ModuleTreeWalker<Modulator> modulators (root.get(), true);
    juce::StringArray ids;

    while (auto* m = modulators.getNextProcessor())
        ids.add (m->getId());

    // The gain chains are modulators themselves and so appear in the list; the synths and effect
    // chains do not.
    EXPECT_EQ (ids, juce::StringArray ({ "GainModulation", "LFO", "LFO2", "GainModulation", "Env" }));
    // Levels count the modules passed through as well, so the LFO is still at 3.
    EXPECT_EQ (modulators.getLevel (1), 3);

    // A module deleted after the walk is skipped.
    synth1->gainChain->getHandler()->remove (lfo2, true);
    // Five were collected and one is gone. The walker notices this itself, without a new walk.
    EXPECT_EQ (modulators.getAll().size(), 4);
    EXPECT_EQ (ModuleTreeWalker<Processor> (nullptr).getNumCollected(), 0);
}

TEST_F (QueryFixture, FindById)
{
    struct Case { const char* id; Processor* expected; };

    // The search is case-sensitive, so "lfo2" finds nothing. Two chains are called GainModulation,
    // and the first in walking order wins, the one in Synth1.
    for (const auto& c : { Case { "Root", root.get() }, Case { "LFO2", lfo2 }, Case { "lfo2", nullptr },
                           Case { "GainModulation", synth1->gainChain.get() }, Case { "", nullptr } })
        EXPECT_EQ (Q::getFirstProcessorWithId (root.get(), c.id), c.expected) << c.id;

    EXPECT_EQ (Q::getFirstProcessorWithId (nullptr, "Root"), nullptr);
}

TEST_F (QueryFixture, ParentAndOwnerSynth)
{
    EXPECT_EQ (Q::findParentProcessor (root.get(), false), nullptr);
    EXPECT_EQ (Q::findParentProcessor (root.get(), true), nullptr);
    EXPECT_EQ (Q::findParentProcessor (lfo2, false), synth1->gainChain.get());
    // With the flag set, the gain chain in between is skipped and the owning synth returned.
    EXPECT_EQ (Q::findParentProcessor (lfo2, true), synth1);
    EXPECT_EQ (Q::findParentProcessor (synth2, true), root.get());
    EXPECT_EQ (Q::findParentProcessor (nullptr, true), nullptr);

    // Without parent links the tree is searched.
    env->setParentProcessor (nullptr);
    EXPECT_EQ (Q::findParentProcessor (env, false), synth2->gainChain.get());
    EXPECT_EQ (Q::findParentProcessor (env, true), synth2);

    synth2->setParentProcessor (nullptr);
    EXPECT_EQ (Q::findParentProcessor (synth2, true), root.get()); // the chain whose handler holds it
    EXPECT_EQ (Q::findParentProcessor (synth2, false), root.get());

    // Was never added to the tree, so neither a link nor the search can find a parent.
    FixedVoiceStart stranger (&mc, "Stranger", Modulation::GainMode);
    EXPECT_EQ (Q::findParentProcessor (&stranger, false), nullptr);
}

TEST_F (QueryFixture, IdsOfModulesWithData)
{
    EXPECT_EQ (Q::getIdsOfProcessorsWithData (root.get(), snex::ExternalData::DataType::Table), juce::StringArray ("LFO"));
    EXPECT_TRUE (Q::getIdsOfProcessorsWithData (root.get(), snex::ExternalData::DataType::SliderPack).isEmpty());
}

TEST_F (QueryFixture, UniqueIdsCountModulesWithTheSameStem)
{
    // The number is how many modules, walking up to and including the given one, already have the
    // wanted stem. For env with "Env5" the digits are dropped, the stem Env is met once, and the
    // result is Env1. Synth2 is the second Synth, giving Synth2. The long digit row exceeds the
    // int range and stays in the stem, which no module has, so 0 is appended. The root keeps its
    // id whatever is wanted.
    struct Case { Processor* module; const char* wanted; const char* expected; };

    for (const auto& c : { Case { root.get(), "Anything", "Root" },
                           Case { lfo, "", "LFO1" },
                           Case { lfo2, "", "LFO2" },
                           Case { synth2->gainChain.get(), "", "GainModulation2" },
                           Case { env, "Env5", "Env1" },
                           Case { env, "LFO", "LFO2" },
                           // Digits no int holds are part of the stem.
                           Case { env, "Env99999999999", "Env999999999990" },
                           Case { synth2, "Synth", "Synth2" } })
        EXPECT_EQ (Q::createUniqueId (c.module, c.wanted), juce::String (c.expected)) << c.expected;
}

TEST_F (QueryFixture, ListsForInterfaceChoices)
{
    // The asking module and all the chains are left out. The leading blank entry stands for no
    // choice and is there even without a module.
    EXPECT_EQ (Q::getListOfModuleIds (lfo), juce::StringArray ({ " ", "Root", "Synth1", "LFO2", "Synth2", "Env" }));
    EXPECT_EQ (Q::getListOfModuleIds (nullptr), juce::StringArray (" "));

    EXPECT_EQ (Q::getListOfParameterIds (env), juce::StringArray ({ "Bypass", "Enabled", "Intensity", "Monophonic", "Retrigger" }));
    // A synth has no intensity, so its own attributes follow directly after the two common
    // entries.
    EXPECT_EQ (Q::getListOfParameterIds (synth1), juce::StringArray ({ "Bypass", "Enabled", "Gain", "Balance", "VoiceLimit", "KillFadeTime" }));

    // The index counts the module's own attributes only: Retrigger is 1 here, although it is fifth
    // in the list above.
    EXPECT_EQ (Q::getAttributeName (env, 1), "Retrigger");
    EXPECT_EQ (Q::getAttributeName (env, 5), "");
    EXPECT_EQ (Q::getAttributeName (nullptr, 0), "");
}

TEST_F (QueryFixture, AttributeLookupWithSpecialCodes)
{
    // Negative results are codes, not indices: -1 for unknown, -2 for the intensity, -3 for bypass
    // and -4 for enabled. The last two exist for any module and are found even without one.
    struct Case { Processor* module; const char* id; int expected; };

    for (const auto& c : { Case { env, "Retrigger", 1 }, Case { env, "Monophonic", 0 }, Case { env, "Intensity", -2 },
                           Case { env, "Bypass", -3 }, Case { nullptr, "Bypass", -3 }, Case { nullptr, "Enabled", -4 },
                           Case { nullptr, "Monophonic", -1 }, Case { env, "Nope", -1 }, Case { synth1, "Monophonic", -1 } })
        EXPECT_EQ (Q::getAttributeIndexForId (c.module, c.id), c.expected) << c.id;
}

TEST_F (QueryFixture, StateCopiedAsTextKeepsTheTargetsId)
{
    env->setAttribute (EnvelopeModulator::Monophonic, 1.0f, juce::dontSendNotification);
    env->setAttribute (EnvelopeModulator::Retrigger, 0.0f, juce::dontSendNotification);
    env->setIntensity (0.3f);

    const auto text = Q::exportStateAsBase64 (env, false, false);
    EXPECT_TRUE (text.isNotEmpty());
    EXPECT_TRUE (Q::exportStateAsBase64 (env, false, true).isEmpty());
    EXPECT_TRUE (Q::exportStateAsBase64 (nullptr, false, false).isEmpty());

    // Not part of the tree, and with an id of its own that the copied state must not overwrite.
    FixedEnvelope other (&mc, "Other", Modulation::GainMode);
    EXPECT_TRUE (Q::restoreStateFromBase64 (&other, text, false).wasOk());
    EXPECT_EQ (other.getId(), "Other");
    EXPECT_TRUE (other.isMonophonic());
    EXPECT_FALSE (other.shouldRetrigger());
    EXPECT_FLOAT_EQ (other.getIntensity(), 0.3f);
}

TEST_F (QueryFixture, DamagedStateTextFailsAndChangesNothing)
{
    // The text says monophonic and the targets below are set to the opposite, so a partly applied
    // state would show.
    env->setAttribute (EnvelopeModulator::Monophonic, 1.0f, juce::dontSendNotification);
    const auto text = Q::exportStateAsBase64 (env, false, false);

    // A gzipped tree whose child count is forged: JUCE's reader would size
    // an array from it.
    juce::MemoryOutputStream forged;
    {
        // The compressor writes its last bytes when it is destroyed, so the scope must end before
        // the memory is read.
        juce::GZIPCompressorOutputStream zipper (forged, 9);
        const unsigned char tree[] = { 'R', 0, 0, 4, 0xff, 0xff, 0xff, 0x7f };
        zipper.write (tree, sizeof (tree));
    }

    // JUCE's Base64 form is the byte count, a dot and then the data. The cases give a negative
    // count, one far larger than the data, a well-formed text that holds no state, no dot at all,
    // the forged tree and a valid text cut in half.
    const juce::String cases[] = { "-8.AAAA", "99999999.AAAA", "4.AAAAAA", "", "nodot",
                                   forged.getMemoryBlock().toBase64Encoding(),
                                   text.substring (0, text.length() / 2) };

    for (auto& c : cases)
    {
        // A fresh target for each case, so one failure cannot hide or cause another.
        FixedEnvelope other (&mc, "Other", Modulation::GainMode);
        other.setAttribute (EnvelopeModulator::Monophonic, 0.0f, juce::dontSendNotification);
        EXPECT_TRUE (Q::restoreStateFromBase64 (&other, c, false).failed()) << c;
        EXPECT_FALSE (other.isMonophonic()) << c;
        EXPECT_EQ (other.getId(), "Other");
    }
}

namespace
{
// Counts the rebuild calls that reach one module and ignores the flag that comes with them.
struct RebuildCounter : public Processor::DeleteListener
{
    void moduleDeleted (Processor*) override {}
    void rebuildChildList (bool) override { ++numRebuilds; }
    int numRebuilds = 0;
};
} // namespace

TEST_F (QueryFixture, RebuildRequestsCoalescePerBurst)
{
    RebuildCounter onSynth, onChain;
    // Separate listeners on the synth and its chain show which of the two is told.
    synth1->addDeleteListener (&onSynth);
    synth1->gainChain->addDeleteListener (&onChain);

    // From a worker thread the requests wait for the message thread and coalesce.
    std::thread worker ([this]
    {
        synth1->sendRebuildMessage (false);
        synth1->sendRebuildMessage (true);
        synth1->gainChain->sendRebuildMessage (false); // covered by the parent's pending one
    });
    // Waiting for the thread ensures that all three requests have been made before anything is
    // checked.
    worker.join();

    EXPECT_TRUE (synth1->isRebuildPending());
    // Nothing has been delivered yet, since the dispatcher has not run on this thread.
    EXPECT_EQ (onSynth.numRebuilds, 0);
    mc.getLockFreeDispatcher().timerCallback(); // the dispatcher's message-thread tick

    // Two requests on the synth end in one call, and the chain gets none of its own.
    EXPECT_EQ (onSynth.numRebuilds, 1);
    EXPECT_EQ (onChain.numRebuilds, 0);
    EXPECT_FALSE (synth1->isRebuildPending());
    // The chain's request counts as served too, so it can ask again.
    EXPECT_FALSE (synth1->gainChain->isRebuildPending());

    // On the message thread a request is served at once.
    synth1->gainChain->sendRebuildMessage (false);
    // No dispatcher tick is needed this time.
    EXPECT_EQ (onChain.numRebuilds, 1);
}
