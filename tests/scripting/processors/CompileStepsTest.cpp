/*
 * Compiles scripts and checks what a compile does besides running them: how control values are
 * carried over when a custom preset model is in use, and which watched file gets the error
 * message. The model is a listener on the preset handler that logs the calls it gets, so a case
 * can compare the log with the chosen settings.
 */
#include "tests/scripting/processors/ScriptProcessorFixture.h"

#include "controller/UserPresetHandler.h"
#include "tests/support/PrivateTempFolder.h"

namespace taiv::test
{
namespace
{

/** A custom user-preset data model: answers a fixed object and records what it is asked to restore. */
struct CustomModel : public MainController::UserPresetHandler::Listener
{
    void onUserPresetApplied (const juce::File&) override {}
    void onUserPresetListChanged() override {}

    juce::var collectCustomPresetData (const juce::String& name) override
    {
        asked.add (name);
        // The var holds a counted reference to the object, so nothing here has to delete it.
        auto* o = new juce::DynamicObject();
        o->setProperty ("Drive", 0.25);
        return juce::var (o);
    }

    // Stored as one-line JSON, which lets a case compare the restored data as plain text.
    void restoreCustomPresetData (const juce::var& data) override { restored.add (juce::JSON::toString (data, true)); }

    juce::StringArray asked, restored;
};

struct CompileSteps : public ScriptProcessorFixture
{
    ~CompileSteps() override
    {
        // The handler belongs to the base fixture's controller and outlives model, so the listener
        // is removed before the members are destroyed.
        mc.getUserPresetHandler().removeListener (&model);
        mc.getUserPresetHandler().setUseCustomDataModel (false, false);
    }

    CustomModel model;
};

TEST_F (CompileSteps, TheCustomDataModelKeepsItsOwnValuesAcrossACompile)
{
    const auto script = "const var Knob = Content.addKnob(\"Knob\", 0, 0);\n";
    ASSERT_TRUE (compileWith (script).r.wasOk());

    auto& presets = mc.getUserPresetHandler();
    presets.addListener (&model);

    struct Case { bool keep; int numSaves; };

    for (const auto c : { Case { true, 1 }, Case { false, 0 } })
    {
        SCOPED_TRACE (c.keep ? "kept" : "not kept");
        model.asked.clear();
        model.restored.clear();
        // The second argument decides whether a compile asks the model for its data: with true it
        // is asked once and given the result back, with false neither happens.
        presets.setUseCustomDataModel (true, c.keep);

        // The knob's plain value is not what comes back: the model's data is.
        processor->getScriptingContent()->getComponent (0)->setValue (0.7);
        ASSERT_TRUE (compile().r.wasOk());

        EXPECT_EQ (model.asked.size(), c.numSaves);

        if (c.keep)
        {
            EXPECT_EQ (model.asked[0], "data");
            ASSERT_EQ (model.restored.size(), 1);
            EXPECT_EQ (model.restored[0], "{\"Drive\": 0.25}");
        }
        else
        {
            EXPECT_TRUE (model.restored.isEmpty());
        }
    }
}

TEST_F (CompileSteps, AnErrorInAnIncludedFileIsAttributedToThatFile)
{
    PrivateTempFolder folder ("taiv_includes");
    const auto good = folder.getChildFile ("Good.js");
    const auto broken = folder.getChildFile ("Broken.js");
    good.replaceWithText ("const var good = 1;");
    broken.replaceWithText ("const var x = ;");

    // Good.js is included first, so it is expected at index 0 of the watched files and Broken.js
    // at index 1.
    const auto r = compileWith ("include(\"" + good.getFullPathName() + "\");\ninclude(\"" + broken.getFullPathName() + "\");\n");
    ASSERT_TRUE (r.r.failed());

    const auto& watched = processor->getWatchedFiles();
    ASSERT_EQ (watched.size(), 2);
    EXPECT_EQ (watched[0]->getFile(), good);
    EXPECT_TRUE (watched[0]->getCompileMessage().isEmpty()) << watched[0]->getCompileMessage();
    EXPECT_EQ (watched[1]->getFile(), broken);
    // The broken file carries the same text as the result of the whole compile, while the file
    // before it stays without a message.
    EXPECT_EQ (watched[1]->getCompileMessage(), r.r.getErrorMessage());

    // Mended, the file's message goes away with the next compile.
    broken.replaceWithText ("const var x = 2;");
    ASSERT_TRUE (compile().r.wasOk());
    EXPECT_TRUE (watched[1]->getCompileMessage().isEmpty());
}

} // namespace
} // namespace taiv::test
