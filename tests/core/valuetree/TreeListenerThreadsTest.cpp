// A tree listener in an asynchronous mode delivers with its lock let go: a
// callback may wait for a thread that changes the tree meanwhile (and so
// comes to add its change), and that change is delivered by the next update.
#include "core/valuetree/ChildListener.h"
#include "core/valuetree/PropertyListener.h"
#include "tests/support/CallsOnOtherThreads.h"

#include <gtest/gtest.h>

using namespace taiv::valuetree;

namespace
{
const juce::Identifier watched ("a");

struct Listening
{
    const char* name;

    /** Sets the listener up on the tree; it calls heard (what) on each delivery. */
    std::function<std::shared_ptr<juce::AsyncUpdater> (juce::ValueTree&, std::function<void (juce::String)>)> listen;

    /** The change the listener reports, as the n-th of its kind. */
    std::function<void (juce::ValueTree&, int n)> change;

    /** What it hears of the second change. */
    const char* second;
};

const Listening listenings[] = {
    { "property listener",
      [] (juce::ValueTree& t, std::function<void (juce::String)> heard)
      {
          auto l = std::make_shared<PropertyListener>();
          l->setCallback (t, { watched }, AsyncMode::Asynchronous, [heard] (juce::Identifier, juce::var v) { heard (v.toString()); });
          return l;
      },
      [] (juce::ValueTree& t, int n) { t.setProperty (watched, n, nullptr); }, "2" },
    { "recursive property listener",
      [] (juce::ValueTree& t, std::function<void (juce::String)> heard)
      {
          auto l = std::make_shared<RecursivePropertyListener>();
          l->setCallback (t, { watched }, AsyncMode::Asynchronous,
                          [heard] (juce::ValueTree c, juce::Identifier id) { heard (c[id].toString()); });
          return l;
      },
      [] (juce::ValueTree& t, int n) { t.getOrCreateChildWithName ("Child", nullptr).setProperty (watched, n, nullptr); }, "2" },
    { "child listener",
      [] (juce::ValueTree& t, std::function<void (juce::String)> heard)
      {
          auto l = std::make_shared<ChildListener>();
          l->setCallback (t, AsyncMode::Asynchronous, [heard] (juce::ValueTree c, bool added) { if (added) heard (c.getType().toString()); });
          return l;
      },
      [] (juce::ValueTree& t, int n) { t.appendChild (juce::ValueTree (juce::Identifier ("C" + juce::String (n))), nullptr); }, "C2" },
};
} // namespace

TEST (TreeListenerThreads, AThreadThatChangesTheTreeWhileACallbackRunsGoesOnAndIsHeardNext)
{
    for (const auto& l : listenings)
    {
        SCOPED_TRACE (l.name);
        juce::ValueTree tree ("Root");
        taiv::test::CallsOnOtherThreads others;
        juce::StringArray heard;
        bool changedInTime = true;

        auto listener = l.listen (tree, [&] (juce::String what)
        {
            heard.add (what);

            if (heard.size() == 1)
                changedInTime = others.finishesWithin ([&] { l.change (tree, 2); });
        });

        // What setting up delivers, then the first change.
        listener->handleUpdateNowIfNeeded();
        heard.clear();
        l.change (tree, 1);
        listener->handleUpdateNowIfNeeded();

        EXPECT_TRUE (changedInTime) << "the other thread's change waited for the callback, made under the listener's lock";
        ASSERT_EQ (heard.size(), 1);

        listener->handleUpdateNowIfNeeded();
        EXPECT_EQ (heard.joinIntoString (","), heard[0] + "," + l.second) << "the other thread's change";
    }
}
