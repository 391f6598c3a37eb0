/*
 * Checks the hub that script compilation goes through: it finds embedded scripts, shares one
 * object for each external file, tells listeners about a compile, reads the scripting settings and
 * holds the script's look and feel object. The test's own subclass supplies the settings from a
 * tree that each test can replace. Listeners share a log, so both the order and the number of
 * calls can be checked.
 */
#include "core/ids/SettingIds.h"
#include "core/notify/GlobalScriptCompileBroadcaster.h"

#include <gtest/gtest.h>

using namespace taiv;

namespace
{
/** Answers settings from a tree, as the controller does from its settings data. */
struct Broadcaster : public GlobalScriptCompileBroadcaster
{
    // The base class asks for its settings through this override, so changing the tree changes
    // what the next query returns.
    juce::var lookUpSettingValue (const juce::Identifier& key) const override
    {
        return SettingTables::lookUpValue (settings, key);
    }

    // Builds Settings > ScriptingSettings > key with a "value" property. The whole tree is
    // replaced, so a second call drops the setting made by the first.
    void setScripting (const juce::Identifier& key, const juce::var& value)
    {
        juce::ValueTree category ("ScriptingSettings");
        juce::ValueTree entry (key);
        entry.setProperty ("value", value, nullptr);
        category.appendChild (entry, nullptr);
        settings = juce::ValueTree ("Settings");
        settings.appendChild (category, nullptr);
    }

    juce::ValueTree settings { "Settings" };
};

// The entry named with a lower-case {device} exists so that a look-up treating it as the wildcard
// would return "main" instead of "literal".
juce::ValueTree makeCollection()
{
    juce::ValueTree c ("ExternalScripts");

    for (auto [name, content] : { std::pair { "Desktop/Main.js", "main" }, std::pair { "Lib.js", "lib" },
                                  std::pair { "{device}/Main.js", "literal" } })
    {
        juce::ValueTree s ("Script");
        s.setProperty ("FileName", name, nullptr);
        s.setProperty ("Content", content, nullptr);
        c.appendChild (s, nullptr);
    }

    return c;
}

TEST (GlobalScriptCompileBroadcaster, EmbeddedScriptLookUp)
{
    Broadcaster b;
    // Asking before any collection is set is allowed and gives an empty string.
    EXPECT_EQ (b.getEmbeddedScriptContent ("Lib.js"), "") << "no collection yet";

    b.setExternalScriptData (makeCollection());

    const std::pair<const char*, const char*> cases[] = {
        { "{DEVICE}/Main.js", "main" },      // the wildcard stands for the desktop device
        { "Desktop/Main.js", "main" },
        { "{device}/Main.js", "literal" },   // other letter case is not a wildcard
        { "lib.js", "" },                    // names match exactly
        { "Missing.js", "" },
    };

    for (auto [name, expected] : cases)
        EXPECT_EQ (b.getEmbeddedScriptContent (name), juce::String (expected)) << name;
}

TEST (GlobalScriptCompileBroadcaster, ExternalFilesAreSharedByPath)
{
    Broadcaster b;
    auto root = juce::File::getSpecialLocation (juce::File::tempDirectory);
    // Only the path identifies the object. The test writes nothing to disk for these names.
    auto first = b.findOrCreateExternalScriptFile (root.getChildFile ("Scripts/Include.js"));
    auto again = b.findOrCreateExternalScriptFile (root.getChildFile ("Scripts/Include.js"));
    auto otherCase = b.findOrCreateExternalScriptFile (root.getChildFile ("Scripts/include.js"));

    EXPECT_EQ (first.get(), again.get());
    // Paths that differ in letter case name different files on this platform.
    EXPECT_NE (first.get(), otherCase.get());
    // Three requests leave two entries, since the repeated path added none.
    EXPECT_EQ (b.getExternalScriptFiles().size(), 2);
}

TEST (GlobalScriptCompileBroadcaster, RuntimeErrorListenersHearTheList)
{
    Broadcaster b;
    auto f = b.findOrCreateExternalScriptFile (juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("x.js"));

    struct Owner
    {
        // Starts at -1, so a call with an empty list (0) would differ from no call at all.
        int count = -1;
        // The broadcaster holds its listeners' owners weakly, which needs this declaration in the
        // owner.
        JUCE_DECLARE_WEAK_REFERENCEABLE (Owner)
    } owner;

    f->getRuntimeErrorBroadcaster().addListener (owner, [] (Owner& o, ExternalScriptFile::ErrorList* list)
    {
        o.count = list != nullptr ? list->size() : -1;
    }, false);

    f->getRuntimeErrors().add ({ 0, "x.js", 12, "Unknown function" });
    // The list travels as a pointer and the send is synchronous, so the count is set before this
    // call returns.
    f->getRuntimeErrorBroadcaster().sendMessage (juce::sendNotificationSync, &f->getRuntimeErrors());
    EXPECT_EQ (owner.count, 1);
}

// Holds a reference to the log, which must therefore outlive the listener.
struct CompileListener : public GlobalScriptCompileListener
{
    CompileListener (juce::StringArray& l, const char* n) : log (l), name (n) {}
    void onScriptCompiled (JavascriptProcessor*) override { log.add (name); }
    juce::StringArray& log;
    juce::String name;
};

TEST (GlobalScriptCompileBroadcaster, FirstListenersAreToldFirstInRegistrationOrder)
{
    Broadcaster b;
    juce::StringArray log;
    CompileListener o1 (log, "o1"), f1 (log, "f1"), o2 (log, "o2"), f2 (log, "f2");
    // Registered in the order o1, f1, o2, f2, but those added with true are told first, each group
    // keeping its own order. The second registration of f2 adds no second call, and leaving out
    // the flag counts as false.
    b.addScriptCompileListener (&o1, false);
    b.addScriptCompileListener (&f1, true);
    b.addScriptCompileListener (&o2);
    b.addScriptCompileListener (&f2, true);
    b.addScriptCompileListener (&f2, true);

    b.sendScriptCompileMessage (nullptr);
    EXPECT_EQ (log.joinIntoString (","), "f1,f2,o1,o2");
}

TEST (GlobalScriptCompileBroadcaster, DisabledMessagesAndDeadListenersCallNobody)
{
    Broadcaster b;
    juce::StringArray log;
    CompileListener kept (log, "kept");
    // Held on the heap so that it can be destroyed while still registered; the broadcaster has to
    // notice this and pass over it.
    auto gone = std::make_unique<CompileListener> (log, "gone");
    b.addScriptCompileListener (gone.get(), true);
    b.addScriptCompileListener (&kept);
    gone.reset();

    b.setCompileMessagesEnabled (false);
    b.sendScriptCompileMessage (nullptr);
    EXPECT_TRUE (log.isEmpty());

    b.setCompileMessagesEnabled (true);
    b.sendScriptCompileMessage (nullptr);
    // A single entry also shows that the send made while messages were disabled was not saved up
    // for later.
    EXPECT_EQ (log.joinIntoString (","), "kept");

    b.removeScriptCompileListener (&kept);
    b.sendScriptCompileMessage (nullptr);
    // The log still has its one entry, so the removed listener was not told again.
    EXPECT_EQ (log.size(), 1);
}

TEST (GlobalScriptCompileBroadcaster, CompileSettings)
{
    struct Case { juce::var timeout; double expected; };

    // Values below 2 seconds are raised to it, so 0.5 gives 2.0. Numbers in text are parsed ("7.5"
    // gives 7.5), and text without a number ends on 2.0 as well.
    for (auto c : { Case { 0.5, 2.0 }, Case { 10, 10.0 }, Case { "abc", 2.0 }, Case { "7.5", 7.5 } })
    {
        Broadcaster b;
        b.setScripting (ScriptingSettingIds::CompileTimeout, c.timeout);
        EXPECT_DOUBLE_EQ (b.getScriptTimeLimit(), c.expected) << c.timeout.toString();
    }

    Broadcaster b;
    // With no setting in the tree, recording is off.
    EXPECT_FALSE (b.isCallstackRecordingEnabled());
    b.setScripting (ScriptingSettingIds::EnableCallstack, "Yes");
    EXPECT_TRUE (b.isCallstackRecordingEnabled());
    b.setScripting (ScriptingSettingIds::EnableCallstack, "No");
    EXPECT_FALSE (b.isCallstackRecordingEnabled());
}

TEST (GlobalScriptCompileBroadcaster, LookAndFeelObjectIsHeldByReference)
{
    Broadcaster b;
    juce::ReferenceCountedObjectPtr<juce::ReferenceCountedObject> obj (new juce::DynamicObject());

    b.setScriptLookAndFeelObject (obj.get());
    b.setScriptLookAndFeelObject (obj.get());
    // One reference is the test's own and one the broadcaster's; setting the same object twice
    // must not add a third.
    EXPECT_EQ (obj->getReferenceCount(), 2);

    b.setScriptLookAndFeelObject (nullptr);
    EXPECT_EQ (b.getScriptLookAndFeelObject(), nullptr);
    // Back to the test's own reference, so clearing released the broadcaster's.
    EXPECT_EQ (obj->getReferenceCount(), 1);
}

/** Counts how often the broadcaster asks it to restyle the widgets. */
struct CountingLafSource : public juce::ReferenceCountedObject,
                           public GlobalScriptLookAndFeelSource
{
    // Called by the broadcaster when it is given the object. An object without this interface,
    // like the DynamicObject in the test above, is accepted and just held.
    void installAsMainLookAndFeel() override { ++installs; }
    int installs = 0;
};

TEST (GlobalScriptCompileBroadcaster, HeldLookAndFeelObjectInstallsItsLookAndFeel)
{
    Broadcaster b;
    juce::ReferenceCountedObjectPtr<CountingLafSource> source (new CountingLafSource());

    b.setScriptLookAndFeelObject (source.get());
    EXPECT_EQ (source->installs, 1);
    EXPECT_EQ (b.getScriptLookAndFeelObject(), source.get());

    // Dropping it installs nothing: the controller restores the plain style.
    b.setScriptLookAndFeelObject (nullptr);
    EXPECT_EQ (source->installs, 1);
}

} // namespace
