/*
 * Compiles short scripts that build modules through a ScriptBuilder, then inspects the resulting
 * module tree. The fixture puts its own synth chain in as the root and a script processor into
 * that chain's MIDI processors. build() compiles code in onInit, and results come back through
 * Globals. Calling build() again in the same test runs a new builder over the tree the previous
 * one left.
 */
#include "tests/scripting/api/ApiFixture.h"

#include "modules/ModulatorSynthChain.h"
#include "modules/ModuleTreeQueries.h"
#include "modules/generators/SineSynth.h"
#include "scripting/objects/ScriptBuilder.h"
#include "scripting/objects/ScriptingModuleHandles.h"
#include "tests/support/JuceAssertionTrap.h"

namespace taiv::test
{
namespace
{
using ScriptingObjects::ScriptBuilder;

/** A synth-chain root with a script processor "Builder" in its MIDI chain,
    which builds with a builder kept in Globals.b. */
struct BuilderFixture : public ApiFixture
{
    BuilderFixture()
    {
        root = std::make_unique<ModulatorSynthChain> (&mc, "Master", 64);
        mc.root = root.get();
        script = new JMP (&mc, "Builder");
        // The raw script pointer is only a shortcut to the module held by the chain; it must not
        // be used after root is reset.
        root->getMidiProcessorChain()->getHandler()->add (script, nullptr);
    }

    ~BuilderFixture() override
    {
        root = nullptr;
        // The synth of the base fixture becomes the root again, so that its teardown does not meet
        // the chain destroyed here.
        mc.root = synth.get();
    }

    void build (const juce::String& code)
    {
        script->getSnippet (JMP::onInit)->replaceContentWithoutUndo ("const var b = Synth.createBuilder(); Globals.b = b;\n" + code);
        // Starts as a failure, so a compilation that never reports back fails the check below. The
        // callback writes into this local, which is why it has to run within pumpMessages(),
        // before build() returns.
        Result r { juce::Result::fail ("not completed"), -1 };
        script->compileScript ([&r] (const Result& result) { r = result; });
        pumpMessages();
        ASSERT_TRUE (r.r.wasOk()) << r.r.getErrorMessage();
    }

    // Null until a script run by build() has stored its builder.
    ScriptBuilder* builder() const { return dynamic_cast<ScriptBuilder*> (global ("b").getObject()); }

    std::unique_ptr<ModulatorSynthChain> root;
    JMP* script = nullptr;
};

TEST_F (BuilderFixture, BuildIndexZeroIsTheRootAndCreatedModulesAreFoundAgain)
{
    JuceAssertionTrap trap;
    // Index 0 is the root and the first created module gets 1. The five refused calls each have
    // one thing wrong: a chain that does not exist, an unknown type, an empty type, an empty ID,
    // or a parent index of 99. The result -1 marks a refusal.
    build ("Globals.rootHandle = b.get(0, b.InterfaceTypes.ChildSynth);\n"
           "Globals.sine = b.create(b.SoundGenerators.SineSynth, \"Sine\", 0, b.ChainIndexes.Direct);\n"
           "Globals.noChain = b.create(b.SoundGenerators.SineSynth, \"Other\", 0, 7);\n"
           "Globals.unknown = b.create(\"NoSuchType\", \"X\", 0, -1);\n"
           "Globals.noType = b.create(\"\", \"Z\", 0, -1);\n"
           "Globals.noId = b.create(b.SoundGenerators.SineSynth, \"\", 0, -1);\n"
           "Globals.badParent = b.create(\"SineSynth\", \"Y\", 99, -1);\n"
           "Globals.effectOnSynth = typeof b.get(1, \"Effect\");\n"
           "Globals.farAway = typeof b.get(99, \"Effect\");\n"
           "Globals.sineHandle = b.get(1, \"ChildSynth\");\n"
           "Globals.gainType = b.ChainIndexes.GlobalMod;\n");

    auto* rootHandle = dynamic_cast<ScriptingObjects::ScriptingSynth*> (global ("rootHandle").getObject());
    ASSERT_NE (rootHandle, nullptr);
    EXPECT_EQ (rootHandle->getModule(), root.get());

    EXPECT_EQ ((int) global ("sine"), 1);
    EXPECT_EQ ((int) global ("noChain"), -1);
    EXPECT_EQ ((int) global ("unknown"), -1);
    EXPECT_EQ ((int) global ("noType"), -1);
    EXPECT_EQ ((int) global ("noId"), -1) << "an empty text names no module";
    EXPECT_TRUE (trap.takeFired().isEmpty()) << "an empty type or ID is no identifier JUCE makes";
    EXPECT_EQ ((int) global ("badParent"), -1);
    // Asking for a module under a type it does not have gives void, just as an index that was
    // never handed out does.
    EXPECT_EQ (global ("effectOnSynth").toString(), "void");
    EXPECT_EQ (global ("farAway").toString(), "void");
    EXPECT_EQ ((int) global ("gainType"), 1);
    // One module in the tree shows that the refused calls left nothing behind.
    EXPECT_EQ (root->getHandler()->getNumProcessors(), 1);
    EXPECT_NE (dynamic_cast<SineSynth*> (ModuleTreeQueries::getFirstProcessorWithId (root.get(), "Sine")), nullptr);

    // A rerun finds the module instead of making it again.
    build ("Globals.sine = b.create(\"SineSynth\", \"Sine\", 0, -1);\n"
           "Globals.fx = b.create(b.Effects.SimpleGain, \"Gain\", Globals.sine, b.ChainIndexes.FX);\n");
    EXPECT_EQ ((int) global ("sine"), 1);
    EXPECT_EQ ((int) global ("fx"), 2) << "into the found generator's effect chain";
    // The gain effect went into the sine's own chain, so the root still counts a single generator.
    EXPECT_EQ (root->getHandler()->getNumProcessors(), 1);
}

TEST_F (BuilderFixture, OutsideOnInitNothingIsCreated)
{
    build ("");
    auto* b = builder();
    ASSERT_NE (b, nullptr);
    // onInit has finished once build() returns, so this call comes from outside it and is refused
    // although the arguments are valid.
    EXPECT_EQ (b->create ("SineSynth", "Late", 0, -1), -1);
    EXPECT_EQ (root->getHandler()->getNumProcessors(), 0);
}

TEST_F (BuilderFixture, AttributesUpToTheFirstUnknownName)
{
    // Attributes are applied in the order written: Gain becomes 0.5, Nonsense ends the call, and
    // Balance never receives its 0.2. The unknown index 99 and the argument 5, which is no object,
    // change nothing.
    build ("Globals.sine = b.create(\"SineSynth\", \"Sine\", 0, -1);\n"
           "b.setAttributes(Globals.sine, { \"Gain\": 0.5, \"Nonsense\": 1, \"Balance\": 0.2 });\n"
           "b.setAttributes(99, { \"Gain\": 0.1 });\n"
           "b.setAttributes(Globals.sine, 5);\n");

    auto* sine = ModuleTreeQueries::getFirstProcessorWithId (root.get(), "Sine");
    ASSERT_NE (sine, nullptr);
    EXPECT_FLOAT_EQ (sine->getAttribute (ModulatorSynth::Gain), 0.5f);
    EXPECT_FLOAT_EQ (sine->getAttribute (ModulatorSynth::Balance), 0.0f);
}

TEST_F (BuilderFixture, ClearKeepsTheCallingProcessorAndFlushOnlyTells)
{
    build ("b.create(\"SineSynth\", \"A\", 0, -1);\n"
           "b.create(\"SineSynth\", \"B\", 0, -1);\n");
    ASSERT_EQ (root->getHandler()->getNumProcessors(), 2);

    // The second run clears modules made by the first, so clearing is not limited to what the
    // current builder created. The script processor hangs under the same root and must survive,
    // since it is the one running this code.
    build ("b.clear();\nb.flush();\nb.flush();\n");
    EXPECT_EQ (root->getHandler()->getNumProcessors(), 0);
    ASSERT_EQ (root->getMidiProcessorChain()->getHandler()->getNumProcessors(), 1);
    EXPECT_EQ (root->getMidiProcessorChain()->getHandler()->getProcessor (0), script);
    pumpMessages();
}

TEST_F (BuilderFixture, TypeListsNameTheirTypeIds)
{
    build ("Globals.sineType = b.SoundGenerators.SineSynth;\n"
           "Globals.interfaces = b.InterfaceTypes;\n");
    // The lists map a name to the same text as type ID, so a script can pass either the list entry
    // or the plain text "SineSynth" to create().
    EXPECT_EQ (global ("sineType").toString(), "SineSynth");
    EXPECT_EQ (global ("interfaces").getProperty ("MidiPlayer", {}).toString(), "MidiPlayer");
    EXPECT_EQ (builder()->getObjectName().toString(), "Builder");
}

} // namespace
} // namespace taiv::test
