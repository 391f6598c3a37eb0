/*
 * Checks the order in which the controller's async module handler adds, detaches, announces and
 * deletes modules. Module and listener doubles append to one string log that each test owns, so an
 * expectation is a comparison of the whole sequence. Queued work takes effect when pumpMessages
 * runs or when the dispatcher's timerCallback is called by hand, so the log is compared after that
 * step. The chain handler test needs no controller and reads its events directly after the calls.
 */
#include "TestModules.h"

#include "modules/GlobalAsyncModuleHandler.h"
#include "controller/MainController.h"
#include "core/threads/KillStateHandler.h"
#include "tests/support/DrivenClock.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using namespace taiv;
using namespace taiv::test;

namespace
{
using KSH = MainController::KillStateHandler;

// Keeps a reference to the log, so the log has to outlive the module, including a deletion that
// runs late or with the controller.
struct LoggedModule : public TestChain
{
    LoggedModule (MainController* mc, const juce::String& id, juce::StringArray& l) : TestChain (mc, id), log (l) {}
    // The body runs before the TestChain part is destroyed, so getId() can still be read here.
    ~LoggedModule() override { log.add ("deleted " + getId()); }
    juce::StringArray& log;
};

struct LoggingListener : public Processor::DeleteListener
{
    LoggingListener (const juce::String& n, juce::StringArray& l) : name (n), log (l) {}

    // Reads the module's direct children, so it relies on being called while the module still
    // exists. Each listener adds its own "unmarked child" entry per unmarked child.
    void moduleDeleted (Processor* p) override
    {
        log.add (name + " told");

        // Outside shutdown the whole subtree is marked before the deletion job.
        for (int i = 0; i < p->getNumChildProcessors(); ++i)
            if (! p->getChildProcessor (i)->isWaitingForDeletion())
                log.add ("unmarked child");
    }

    // The exclamation mark records a forced rebuild, which lets a plain string comparison tell the
    // two kinds apart.
    void rebuildChildList (bool force) override { log.add (name + (force ? " rebuild!" : " rebuild")); }

    juce::String name;
    juce::StringArray& log;
};
} // namespace

TEST (AsyncModuleHandler, RemovalTellsListenersBackwardsThenRebuildsTheParentThenDeletes)
{
    for (const bool shuttingDown : { false, true })
    {
        MainController mc;
        juce::StringArray log;
        TestChain parent (&mc, "Parent");
        auto* module = new LoggedModule (&mc, "M", log);
        parent.handler.add (module, nullptr);
        // One child is enough to show the marking: in the shutdown run it gives one "unmarked
        // child" entry for each of the two listeners.
        module->handler.add (new TestModule (&mc, "Child"), nullptr);

        LoggingListener first ("first", log), second ("second", log), parentListener ("parent", log);
        module->addDeleteListener (&first);
        module->addDeleteListener (&second);
        parent.addDeleteListener (&parentListener);

        // Kept so that the shutdown state is undone before the parent and the controller are
        // destroyed at the end of the pass.
        const auto previousState = mc.getKillStateHandler().getState();

        if (shuttingDown)
            mc.getKillStateHandler().setState (KSH::ShuttingDown);

        mc.getGlobalAsyncModuleHandler().removeAsync (module, [&log, &parent] (Processor* p)
        {
            log.add ("removed");
            // Detaches the module without ending its life: the "deleted M" entry is expected last,
            // after the listeners and the parent's rebuild.
            parent.handler.remove (p, false);
            return SafeFunctionCall::Done;
        });

        pumpMessages();
        mc.getKillStateHandler().setState (previousState);

        const auto expected = shuttingDown
            ? juce::StringArray ({ "removed", "second told", "unmarked child", "first told", "unmarked child", "parent rebuild!", "deleted M" })
            : juce::StringArray ({ "removed", "second told", "first told", "parent rebuild!", "deleted M" });

        EXPECT_EQ (log.joinIntoString (", "), expected.joinIntoString (", "));
        EXPECT_EQ (parent.getNumChildProcessors(), 0);
    }
}

TEST (AsyncModuleHandler, RemovalWithoutFunctionOnlyDeletes)
{
    MainController mc;
    juce::StringArray log;
    auto* module = new LoggedModule (&mc, "Loose", log);

    // An empty function is a valid request: nothing is detached or announced, and the module is
    // deleted.
    mc.getGlobalAsyncModuleHandler().removeAsync (module, {});
    pumpMessages();

    EXPECT_EQ (log, juce::StringArray ("deleted Loose"));
}

TEST (AsyncModuleHandler, AdditionRebuildsTheParent)
{
    MainController mc;
    juce::StringArray log;
    TestChain parent (&mc, "Parent");
    LoggingListener parentListener ("parent", log);
    parent.addDeleteListener (&parentListener);

    auto* module = new TestModule (&mc, "New");
    // The function does the insertion itself; the handler adds the forced rebuild of the parent
    // that the log then shows.
    mc.getGlobalAsyncModuleHandler().addAsync (module, [&parent] (Processor* p)
    {
        parent.handler.add (p, nullptr);
        return SafeFunctionCall::Done;
    });

    pumpMessages();
    EXPECT_EQ (parent.getChildProcessor (0), module);
    EXPECT_EQ (log, juce::StringArray ("parent rebuild!"));
}

TEST (ChainHandler, ListenersAreHeldWeaklyInTwoLists)
{
    struct Listener : public Chain::Handler::Listener
    {
        // Stores the event number followed by the id, or "-" for a null processor, so clearing the
        // chain is logged as "3-".
        void processorChanged (EventType type, Processor* p) override
        {
            events.add (juce::String ((int) type) + (p != nullptr ? p->getId() : juce::String ("-")));
        }

        juce::StringArray events;
    };

    struct TwoListHandler : public TestChain::TestHandler
    {
        using TestChain::TestHandler::TestHandler;

        // Post-event listeners are told after the base add has returned, when the module is
        // already in the chain.
        void add (Processor* p, Processor* sibling) override
        {
            TestChain::TestHandler::add (p, sibling);
            notifyPostEventListeners (Listener::ProcessorAdded, p);
        }
    };

    TestChain chain (nullptr, "Chain");
    TwoListHandler handler (chain);
    Listener first, post;
    handler.addListener (&first);
    handler.addPostEventListener (&post);

    {
        // Destroyed while still registered. The adds below must skip it, where a plain pointer
        // would be left dangling.
        Listener gone;
        handler.addListener (&gone);
    }

    handler.add (new TestModule (nullptr, "A"), nullptr);
    // Passing the module at index 0 as sibling puts B in front of A, which the next check
    // confirms.
    handler.add (new TestModule (nullptr, "B"), handler.getProcessor (0));
    EXPECT_EQ (handler.getProcessor (0)->getId(), "B");

    handler.removeListener (&post);
    handler.clear();

    EXPECT_EQ (first.events, juce::StringArray ({ "0A", "0B", "3-" }));
    EXPECT_EQ (post.events, juce::StringArray ({ "0A", "0B" }));
}

// A ticket that holds the suspension holds the deletion back; a controller
// that goes meanwhile takes the module with it, once, also when it was
// destroyed by other means before. A suspension no ticket holds (a host that
// stopped calling) lets it go at the next dispatch.
TEST (AsyncModuleHandler, ADeletionWaitsWhileATicketHoldsTheAudioAndEndsWithTheController)
{
    // The last field is the whole log expected after one dispatcher tick; an empty text means that
    // the module is still waiting.
    struct Case { bool ticketHeld; bool destroyedBefore; const char* deletedAtTick; };

    for (const auto& c : { Case { true, false, "" },
                           Case { true, true, "" },
                           Case { false, false, "deleted Waiting" } })
    {
        SCOPED_TRACE (juce::String (c.ticketHeld ? "ticket held" : "no ticket") + (c.destroyedBefore ? ", destroyed before" : ""));

        juce::StringArray log;
        auto mc = std::make_unique<MainController>();
        auto& handler = mc->getKillStateHandler();

        // The host's silence is only what the test makes: a test thread held
        // up after the last ticket went must not find the host stopped.
        handler.setClock (test::DrivenClock::read, test::DrivenClock::sleep);

        // Runs the blocks on a thread of their own and joins it, so they are finished on return.
        // Each call makes a new thread, which therefore unregisters itself before it ends.
        const auto stepAudio = [&handler] (int numBlocks)
        {
            std::thread audio ([&handler, numBlocks]
            {
                for (int i = 0; i < numBlocks; ++i)
                    handler.stepAudioBlock();

                handler.unregisterAudioThread();
            });
            audio.join();
        };

        stepAudio (1);

        // Taken without a scope: a held one must outlive the controller.
        const auto ticket = handler.takeTicket();
        ASSERT_NE (ticket, 0);
        stepAudio (2);

        // No block runs after the ticket is given back, so the state is still Suspended in this
        // case too.
        if (! c.ticketHeld)
            handler.removeTicket (ticket);

        ASSERT_EQ (handler.getState(), KSH::Suspended) << "the host called no block after the ticket";

        auto* module = new LoggedModule (mc.get(), "Waiting", log);
        mc->getGlobalAsyncModuleHandler().removeAsync (module, {});
        mc->getLockFreeDispatcher().timerCallback();
        EXPECT_EQ (log.joinIntoString (", ").toStdString(), c.deletedAtTick);

        // Here the module is already deleted, so the checks below would read freed memory.
        if (! c.ticketHeld)
            continue;

        EXPECT_TRUE (module->isWaitingForDeletion());

        // Adds the "deleted Waiting" entry itself; a second deletion by the controller would show
        // up as a second entry.
        if (c.destroyedBefore)
            delete module;

        // The handler reference dies with the controller and is not used after this. The log was
        // declared first and is still there for the destructor's entry.
        mc = nullptr;
        EXPECT_EQ (log.joinIntoString (", ").toStdString(), "deleted Waiting");
    }
}
