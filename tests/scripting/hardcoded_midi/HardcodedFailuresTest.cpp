#include "tests/scripting/hardcoded_midi/HardcodedFixture.h"

using namespace taiv;
using namespace taiv::test;

namespace
{
/** Fails in its callbacks as a script's failing call does: with a text. */
struct FailingProcessor : public HardcodedScriptProcessor
{
    FailingProcessor (MainController* mc, const juce::String& id, ModulatorSynth* owner)
        : HardcodedScriptProcessor (mc, id, owner)
    {
        runInitialisation();
    }

    juce::Identifier getType() const override { return "Failing"; }
    juce::String getName() const override { return "Failing"; }
    juce::String getDescription() const override { return {}; }

    void onInit() override { addButton ("Button", 0, 0); }

    void onNoteOn() override
    {
        event().setVelocity (5);
        throw juce::String ("the callback fails");
    }

    void onControl (ScriptComponent*, const juce::var&) override
    {
        ++numControls;
        throw juce::String ("the control fails");
    }

    int numControls = 0;
};

TEST_F (HardcodedFixture, ATextThrownInACallbackEndsOnlyThatCallback)
{
    auto* p = add<FailingProcessor>();

    // The event stays as the callback left it, and the next one runs.
    for (int i = 0; i < 2; ++i)
    {
        const auto e = run (*p, noteOn (60, 100));
        EXPECT_EQ (e.getVelocity(), 5);
        EXPECT_FALSE (e.isIgnored());
    }

    EXPECT_NO_THROW (setControl (*p, "Button", 1));
    EXPECT_EQ (p->numControls, 1);

    // A restore runs one control callback per component: none stops it.
    const auto state = p->exportAsValueTree();
    EXPECT_NO_THROW (p->restoreFromValueTree (state));
    EXPECT_EQ (p->numControls, 2);
}
} // namespace
