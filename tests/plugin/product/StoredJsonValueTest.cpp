// A knob's value stored as a JSON text in a user preset or a host's state:
// the text is read safely, and what is no number counts as missing.
#include "controller/UserPresetHandler.h"
#include "plugin/UserPresetFiles.h"
#include "tests/plugin/product/ProductEngine.h"
#include "tests/support/MessageLoop.h"

#include <cstdlib>
#include <thread>

// Named: the product's test files share one unity build.
namespace taiv::test::stored_json_value
{
namespace
{
constexpr double sampleRate = 48000.0;

bool setStoredValue (juce::ValueTree tree, const juce::String& id, const juce::var& value)
{
    if (tree["id"].toString() == id && tree.hasProperty ("value"))
    {
        tree.setProperty ("value", value, nullptr);
        return true;
    }

    for (auto c : tree)
        if (setStoredValue (c, id, value))
            return true;

    return false;
}

struct Engine : public ProductEngine
{
    Engine()
    {
        prepare (sampleRate, 512);
        taiv::test::pumpMessages();
    }

    ScriptingApi::Content::ScriptComponent& release() const
    {
        auto* c = getInterface()->getScriptingContent()->getComponentWithName ("Release");
        EXPECT_NE (c, nullptr);
        return *c;
    }

    juce::AudioProcessorParameter* hostRelease() const
    {
        for (auto* p : processor->getParameters())
            if (p->getName (64) == "Release")
                return p;

        ADD_FAILURE() << "no host parameter Release";
        return nullptr;
    }

    /** Loads the product's own state with Release stored as `stored`, as a
        preset the user picked or as a block a host hands back. */
    void loadWithRelease (bool asPreset, const juce::var& stored)
    {
        if (asPreset)
        {
            auto preset = UserPresetFiles::createPresetTree (*processor, processor->getRootContainer());
            ASSERT_TRUE (setStoredValue (preset, "Release", stored));
            loadPresetAsTheUserPicksIt (preset, "Stored.preset");
        }
        else
        {
            auto state = stateTree();
            ASSERT_TRUE (setStoredValue (state, "Release", stored));
            restoreStateAsAHostGivesIt (state);
        }

        taiv::test::pumpMessages();
    }
};

const char* roadName (bool asPreset) { return asPreset ? "user preset" : "state block"; }
} // namespace

// A name given again whose first value is an object: the reader once filled
// that object after it had let it go. Each load runs in a child process, so
// that a crash is a failure of this test and not of the whole program.
TEST (StoredJsonValue, ANameGivenAgainAfterAnObjectLoadsWithoutACrash)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    const char* texts[] = {
        R"(JSON{"a": {}, "a": 2})",
        R"(JSON{"a": [{"b": {}}], "a": 2, "c": {"a": {}, "a": []}})",
        R"(JSON{"k0": {}, "k1": 1, "k2": 2, "k3": 3, "k4": 4, "k5": 5, "k6": 6, "k7": 7, "k8": 8,
                "k9": 9, "k10": 10, "k11": 11, "k12": 12, "k13": 13, "k14": 14, "k15": 15, "k16": {}, "k0": 0})",
    };

    for (const bool asPreset : { true, false })
    {
        for (const auto* text : texts)
        {
            // The child ends without the process's exit handlers: its
            // threads still run, and only the load is on trial here.
            EXPECT_EXIT (
                {
                    {
                        Engine engine;
                        engine.loadWithRelease (asPreset, text);
                    }

                    std::_Exit (::testing::Test::HasFailure() ? 1 : 0);
                },
                ::testing::ExitedWithCode (0), "")
                << roadName (asPreset) << ": " << text;
        }
    }
}

// A stored value that is no number is no value of a knob: the knob, the host
// and the sound take the default, as they do for NaN; the next save writes a number.
TEST (StoredJsonValue, AJsonTextThatIsNoNumberLeavesTheKnobAtItsDefault)
{
    const char* texts[] = { R"(JSON{"a": 1})", "JSON[250]", "JSON{not json", R"(JSON"text")", "JSONnull" };

    for (const bool asPreset : { true, false })
    {
        for (const auto* text : texts)
        {
            Engine engine;
            auto& knob = engine.release();
            const auto defaultValue = (double) knob.getScriptObjectProperty ("defaultValue");
            auto* host = engine.hostRelease();
            ASSERT_NE (host, nullptr);
            const auto hostDefault = host->getValue();

            // Away from the default first, so that a load which leaves it alone shows.
            engine.loadWithRelease (asPreset, 300.0);
            ASSERT_NEAR ((double) knob.getValue(), 300.0, 1e-6) << roadName (asPreset);

            engine.loadWithRelease (asPreset, text);

            EXPECT_TRUE (knob.getValue().isDouble() || knob.getValue().isInt()) << roadName (asPreset) << ": " << text;
            EXPECT_NEAR ((double) knob.getValue(), defaultValue, 1e-6) << roadName (asPreset) << ": " << text;
            EXPECT_NEAR (engine.getNodeValue ("comp", "Release"), defaultValue, 1e-3) << roadName (asPreset) << ": " << text;
            EXPECT_NEAR (host->getValue(), hostDefault, 1e-6f) << roadName (asPreset) << ": " << text;

            EXPECT_FALSE (engine.stateTree().toXmlString().contains ("JSON")) << roadName (asPreset) << ": " << text;
        }
    }
}

// A JSON text that is a number is that number, limited to the knob's range.
TEST (StoredJsonValue, AJsonNumberIsTheKnobsValueWithinItsRange)
{
    const std::pair<const char*, double> cases[] = { { "JSON250", 250.0 }, { "JSON 99.5", 99.5 }, { "JSON1e9", 420.0 } };

    for (const bool asPreset : { true, false })
    {
        for (const auto& [text, expected] : cases)
        {
            Engine engine;
            engine.loadWithRelease (asPreset, text);
            EXPECT_NEAR ((double) engine.release().getValue(), expected, 1e-6) << roadName (asPreset) << ": " << text;
        }
    }
}

// A plain text that holds no number is no value either: Release and Mix take
// their defaults (Release took its lowest 10 ms, Mix 0 %, which left the
// compressor dry), in the knob, the host and the sound.
TEST (StoredJsonValue, APlainTextThatHoldsNoNumberLeavesTheKnobAtItsDefault)
{
    const std::pair<const char*, const char*> knobs[] = { { "Release", "RELEASE" }, { "Mix", "MIX" } };

    for (const bool asPreset : { true, false })
    {
        for (const auto* text : { "abc", "Release", "0x10" })
        {
            SCOPED_TRACE (juce::String (roadName (asPreset)) + ": " + text);
            Engine engine;
            auto* content = engine.getInterface()->getScriptingContent();

            auto tree = asPreset ? UserPresetFiles::createPresetTree (*engine.processor, engine.processor->getRootContainer())
                                 : engine.stateTree();

            for (const auto& knob : knobs)
                ASSERT_TRUE (setStoredValue (tree, knob.first, text));

            if (asPreset)
                engine.loadPresetAsTheUserPicksIt (tree, "Stored.preset");
            else
                engine.restoreStateAsAHostGivesIt (tree);

            taiv::test::pumpMessages();

            for (const auto& [name, root] : knobs)
            {
                auto* knob = content->getComponentWithName (name);
                const auto defaultValue = (double) knob->getScriptObjectProperty ("defaultValue");
                EXPECT_NEAR ((double) knob->getValue(), defaultValue, 1e-6) << name;
                EXPECT_NEAR (engine.getEffect()->getAttribute (engine.getRootIndex (root)), defaultValue, 1e-3) << name;

                for (auto* p : engine.processor->getParameters())
                    if (p->getName (64) == name)
                        EXPECT_NEAR (p->getValue(), p->getDefaultValue(), 1e-6f) << name;
            }
        }
    }
}

} // namespace taiv::test::stored_json_value
