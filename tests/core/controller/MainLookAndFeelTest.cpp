/*
 * Checks who makes, keeps and replaces the controller's main look and feel. A factory installed
 * from outside makes the plain style on first use and the controller keeps it; a script may put
 * its own style in place, which lasts until its script object is cleared. The counting factory
 * tells a kept style from a newly made one. The debug logger's bar gets its alert style through
 * the same factory.
 */
#include "controller/MainController.h"

#include <gtest/gtest.h>

namespace taiv
{
namespace
{

struct PlainLaf : public juce::LookAndFeel_V3 {};
// Derived from the plain style, so a cast to PlainLaf succeeds on it too; telling the two apart
// takes the exact type.
struct ScriptedLaf : public PlainLaf {};
struct AlertLaf : public juce::LookAndFeel_V3 {};

/** Counts what the controller asks of the interface layer. */
struct CountingLafFactory : public LookAndFeelFactory
{
    // Keeps a reference to the test's counter, because the factory itself is handed over to the
    // controller and the test still has to read the count.
    explicit CountingLafFactory (int& madeCount) : made (madeCount) {}

    std::unique_ptr<juce::LookAndFeel> createMainLookAndFeel() override
    {
        ++made;
        return std::make_unique<PlainLaf>();
    }

    // Compares exact types. A dynamic_cast would also accept ScriptedLaf and so report a script's
    // style as plain.
    bool isPlainMainLookAndFeel (const juce::LookAndFeel& laf) const override { return typeid (laf) == typeid (PlainLaf); }
    std::unique_ptr<juce::LookAndFeel> createAlertLookAndFeel() override { return std::make_unique<AlertLaf>(); }

    int& made;
};

struct LafObject : public juce::ReferenceCountedObject {};

TEST (ControllerLookAndFeel, MadeOnFirstUseFromTheInstalledFactory)
{
    MainController mc;
    EXPECT_EQ (mc.getMainLookAndFeel(), nullptr);

    int made = 0;
    mc.setLookAndFeelFactory (std::make_unique<CountingLafFactory> (made));
    // Installing the factory makes nothing yet; the first request below does, and the second
    // returns the same object.
    EXPECT_EQ (made, 0);

    auto* laf = mc.getMainLookAndFeel();
    ASSERT_NE (dynamic_cast<PlainLaf*> (laf), nullptr);
    EXPECT_EQ (mc.getMainLookAndFeel(), laf);
    EXPECT_EQ (made, 1);
}

TEST (ControllerLookAndFeel, ClearingTheScriptObjectReplacesOnlyAScriptedOne)
{
    MainController mc;
    int made = 0;
    mc.setLookAndFeelFactory (std::make_unique<CountingLafFactory> (made));

    // The plain style stays as it is.
    auto* plain = mc.getMainLookAndFeel();
    mc.setScriptLookAndFeelObject (nullptr);
    EXPECT_EQ (mc.getMainLookAndFeel(), plain);
    EXPECT_EQ (made, 1);

    // A script's style, derived from the plain one, goes when its object goes.
    juce::ReferenceCountedObjectPtr<LafObject> object (new LafObject());
    mc.setScriptLookAndFeelObject (object.get());
    mc.setMainLookAndFeel (std::make_unique<ScriptedLaf>());
    EXPECT_NE (dynamic_cast<ScriptedLaf*> (mc.getMainLookAndFeel()), nullptr);

    mc.setScriptLookAndFeelObject (nullptr);
    EXPECT_EQ (mc.getScriptLookAndFeelObject(), nullptr);
    auto* restored = mc.getMainLookAndFeel();
    EXPECT_EQ (typeid (*restored), typeid (PlainLaf));
    // One for the first plain style and one for its replacement: the scripted style took the place
    // of the first, so that one could not be brought back.
    EXPECT_EQ (made, 2);
}

TEST (ControllerLookAndFeel, LoggerBarTakesTheAlertStyle)
{
    MainController mc;
    auto& env = mc.getDebugLogger().getEnvironment();

    // Without a factory the logger's own default.
    EXPECT_NE (dynamic_cast<juce::LookAndFeel_V4*> (env.createBarLookAndFeel().get()), nullptr);

    int made = 0;
    mc.setLookAndFeelFactory (std::make_unique<CountingLafFactory> (made));
    // The environment was fetched before the factory was installed, so it has to look for the
    // factory when a bar style is requested.
    EXPECT_NE (dynamic_cast<AlertLaf*> (env.createBarLookAndFeel().get()), nullptr);
}

} // namespace
} // namespace taiv
