#include "controller/MainController.h"
#include "pools/Expansion.h"
#include "pools/ExpansionHandler.h"
#include "tests/modules/support/GeneratorTestDoubles.h"
#include "tests/support/CallsOnOtherThreads.h"
#include "tests/support/PackageWriter.h"
#include "tests/support/PrivateTempFolder.h"
#include "tests/support/ScriptedDialogAnswerer.h"

#include <gtest/gtest.h>

// An install tells the expansion handler's listeners on the thread doing it;
// a script's handler object among them runs its callback at once, taking
// locks that a thread holds while it joins or leaves: the handler tells its
// listeners with its listener lock let go.

namespace taiv::test
{
namespace
{

TEST (ExpansionListenerThreads, AnotherThreadJoinsAndLeavesWhileAnInstallTellsAListener)
{
    RootController mc;
    PrivateTempFolder expansionRoot, packages, samples;
    auto answers = ScriptedDialogAnswerer::install (mc.getDialogService());
    ExpansionHandler handler (&mc);
    handler.setExpansionType<Expansion>();
    handler.setExpansionRootFolder (expansionRoot.get());

    struct Told : public ExpansionHandler::Listener
    {
        void expansionInstallStarted (const juce::File&, const juce::File&, const juce::File&) override { onCall ("started"); }
        void expansionInstalled (Expansion*) override { onCall ("installed"); }
        std::function<void (const char*)> onCall;
    };

    Told told;
    ExpansionHandler::Listener other;
    CallsOnOtherThreads others;
    juce::StringArray late;

    told.onCall = [&] (const char* what)
    {
        const bool inTime = others.finishesWithin ([&]
        {
            handler.addListener (&other);
            handler.removeListener (&other);
        });

        if (! inTime)
            late.add (what);
    };

    handler.addListener (&told);
    const auto package = PackageWriter::write (packages.get().getChildFile ("Pads.pz1"), PackageWriter::create ("Pads", 2));
    ASSERT_TRUE (handler.installFromResourceFile (package, samples.get()));
    handler.removeListener (&told);

    EXPECT_TRUE (late.isEmpty()) << "another thread's add and remove waited for these calls, made under the listener lock: "
                                 << late.joinIntoString (", ");
}

} // namespace
} // namespace taiv::test
