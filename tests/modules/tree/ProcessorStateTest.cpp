/*
 * Checks what a module writes into its exported state, what a restore takes back from it, and how
 * bypass, parent links and rebuild requests travel through a tree. The usual path is to build a
 * small tree, export it or write a state by hand, pass that to Processor::restoreWithResult, and
 * compare ids, attributes or a second export. Many tests pass a null controller, since plain state
 * needs none. Those about change events, deferred deletion or rebuilds create a MainController,
 * and where work is queued they flush it before the controller goes.
 */
#include "TestModules.h"

#include "controller/MainController.h"
#include "modules/ProcessorChangeHandler.h"
#include "modules/EffectProcessorChainFactoryType.h"
#include "tests/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace taiv;
using namespace taiv::test;

namespace
{
juce::ValueTree editorStatesOf (const Processor& p)
{
    // The export is a temporary, but a ValueTree is a counted handle, so the returned child stays
    // valid. If there is no such child the result is an invalid tree.
    return p.exportAsValueTree().getChildWithName ("EditorStates");
}

/** root
     ├─ "Osc" TestModule
     ├─ "Inner" TestChain
     │    ├─ "Deep1" TestModule
     │    └─ "Deep2" TestModule
     └─ "Last" TestModule */
std::unique_ptr<TestChain> makeTree (MainController* mc)
{
    // Osc's gain of 0.25, its bypass and Deep1's mix of 0.75 differ from a fresh module's values
    // (attributes default to 1.0), so a restore that dropped them would be noticed. The modules
    // are handed to the handlers as raw pointers and are not deleted here.
    auto root = std::make_unique<TestChain> (mc, "Root");

    auto* osc = new TestModule (mc, "Osc");
    osc->setAttribute (0, 0.25f, juce::dontSendNotification);
    osc->setBypassed (true);
    root->handler.add (osc, nullptr);

    auto* inner = new TestChain (mc, "Inner");
    root->handler.add (inner, nullptr);

    auto* deep1 = new TestModule (mc, "Deep1");
    deep1->setAttribute (1, 0.75f, juce::dontSendNotification);
    inner->handler.add (deep1, nullptr);
    inner->handler.add (new TestModule (mc, "Deep2"), nullptr);

    root->handler.add (new TestModule (mc, "Last"), nullptr);
    return root;
}

juce::StringArray childIds (const Processor& p)
{
    // Lists direct children in chain order, so a comparison checks order and count as well as
    // names; deeper modules do not appear.
    juce::StringArray ids;

    for (int i = 0; i < p.getNumChildProcessors(); ++i)
        ids.add (p.getChildProcessor (i)->getId());

    return ids;
}

juce::ValueTree stateWithChildren (std::initializer_list<std::pair<const char*, const char*>> typesAndIds)
{
    // Builds a minimal chain state by hand, with neither a bypass flag nor editor states. Each
    // child gets a gain of 0.125, which is not the default of 1.0, so a test can tell a restored
    // module from a merely created one.
    juce::ValueTree v ("Processor");
    v.setProperty ("Type", "TestChain", nullptr);
    v.setProperty ("ID", "Root", nullptr);
    juce::ValueTree children ("ChildProcessors");

    for (auto& [type, id] : typesAndIds)
    {
        juce::ValueTree c ("Processor");
        c.setProperty ("Type", type, nullptr);
        c.setProperty ("ID", id, nullptr);
        c.setProperty ("Gain", 0.125f, nullptr);
        children.appendChild (c, nullptr);
    }

    v.appendChild (children, nullptr);
    return v;
}

// Copies the id at the time of the call, because the module is gone when the test looks. Rebuilds
// are counted whether forced or not.
struct CountingDeleteListener : public Processor::DeleteListener
{
    void moduleDeleted (Processor* p) override { deleted.add (p->getId()); }
    void rebuildChildList (bool) override { ++rebuilds; }

    juce::StringArray deleted;
    int rebuilds = 0;
};
} // namespace

//==============================================================================
TEST (ProcessorState, FreshModuleWritesTheBaseState)
{
    TestModule m (nullptr, "Osc");
    const auto v = m.exportAsValueTree();

    EXPECT_EQ (v.getType(), juce::Identifier ("Processor"));
    // The first three positions are fixed by the checks below, while a module may write further
    // properties after them.
    ASSERT_GE (v.getNumProperties(), 3);
    EXPECT_EQ (v.getPropertyName (0), juce::Identifier ("Type"));
    EXPECT_EQ (v.getPropertyName (1), juce::Identifier ("ID"));
    EXPECT_EQ (v.getPropertyName (2), juce::Identifier ("Bypassed"));
    EXPECT_EQ (v["Type"].toString(), "TestModule");
    EXPECT_EQ (v["ID"].toString(), "Osc");
    EXPECT_FALSE ((bool) v["Bypassed"]);

    // Both child elements are present even for a module without children; the list of children is
    // then written empty.
    ASSERT_EQ (v.getNumChildren(), 2);
    const auto states = v.getChild (0);
    EXPECT_EQ (states.getType(), juce::Identifier ("EditorStates"));
    ASSERT_EQ (states.getNumProperties(), 3);
    EXPECT_EQ (states.getPropertyName (0), juce::Identifier ("BodyShown"));
    EXPECT_EQ (states["BodyShown"].toString(), "1");
    EXPECT_EQ (states["Visible"].toString(), "1");
    EXPECT_EQ (states["Solo"].toString(), "0");
    EXPECT_EQ (v.getChild (1).getType(), juce::Identifier ("ChildProcessors"));
    EXPECT_EQ (v.getChild (1).getNumChildren(), 0);
}

TEST (ProcessorState, EditorStatesKeepTheOrderTheyWereFirstSet)
{
    TestModule m (nullptr, "Osc");
    m.setEditorState (Processor::Folded, true);
    // BodyShown already has a place among the three default states, so setting it changes its
    // value and not its position. Folded is new and goes to index 3.
    m.setEditorState (Processor::BodyShown, false);

    const auto states = editorStatesOf (m);
    ASSERT_EQ (states.getNumProperties(), 4);
    EXPECT_EQ (states.getPropertyName (3), juce::Identifier ("Folded"));
    EXPECT_EQ (states["Folded"].toString(), "1");
    EXPECT_EQ (states["BodyShown"].toString(), "0");
    EXPECT_TRUE (m.getEditorState (Processor::Folded));
}

TEST (ProcessorState, IdIdentifierFollowsTheCharacterRule)
{
    struct Case { const char* id; const char* identifier; };

    // A space or a letter outside ASCII gives an empty identifier, while the punctuation in the
    // fourth case passes unchanged. The id itself is kept as given in each case.
    for (auto c : { Case { "Two words", "" }, Case { "Gain_2", "Gain_2" }, Case { "", "" },
                    Case { "a-b:c#d@e$f%", "a-b:c#d@e$f%" }, Case { "Ümlaut", "" } })
    {
        TestModule m (nullptr, juce::CharPointer_UTF8 (c.id));
        EXPECT_EQ (m.getId(), juce::String (juce::CharPointer_UTF8 (c.id)));
        EXPECT_EQ (m.getIDAsIdentifier().toString(), juce::String (c.identifier)) << c.id;

        // The same id goes through the setter as well, so the constructor and setModuleId have to
        // apply the same rule.
        m.setModuleId (juce::CharPointer_UTF8 (c.id), juce::dontSendNotification);
        EXPECT_EQ (m.getIDAsIdentifier().toString(), juce::String (c.identifier)) << c.id;
    }
}

TEST (ProcessorState, AttributesByIndex)
{
    TestModule m (nullptr, "Osc");

    EXPECT_EQ (m.getNumAttributes(), 2);
    EXPECT_EQ (m.getAttributeId (0), juce::Identifier ("Gain"));
    EXPECT_EQ (m.getAttributeId (1), juce::Identifier ("Mix"));
    // An index just below or just past the range gives an invalid identifier, so callers can test
    // the result instead of the index.
    EXPECT_FALSE (m.getAttributeId (-1).isValid());
    EXPECT_FALSE (m.getAttributeId (m.getNumAttributes()).isValid());
    EXPECT_EQ (m.getAttributeDescription (1), "the mix");

    // The default is 1.0 for indices out of range too, here -1 and 99.
    for (int i : { -1, 0, 1, 99 })
        EXPECT_EQ (m.getDefaultValue (i), 1.0f);

    m.setAttribute (1, 0.3f, juce::dontSendNotification);
    EXPECT_FLOAT_EQ (m.getAttribute (1), 0.3f);
    EXPECT_EQ (m.getName(), "TestModule");
    EXPECT_EQ (m.getColour(), juce::Colour (0xFF808080));
    // Both values are -1 until prepareToPlay has been called, which marks a module that is not
    // prepared yet.
    EXPECT_EQ (m.getSampleRate(), -1.0);
    EXPECT_EQ (m.getLargestBlockSize(), -1);

    m.prepareToPlay (48000.0, 256);
    EXPECT_EQ (m.getSampleRate(), 48000.0);
    EXPECT_EQ (m.getLargestBlockSize(), 256);
}

TEST (ProcessorState, BypassTellsListenersAndClearsDisplayValues)
{
    struct Listener : public Processor::BypassListener
    {
        void bypassStateChanged (Processor* p, bool b) override { calls.add (p->getId() + (b ? "+" : "-")); }
        juce::StringArray calls;
    };

    TestModule m (nullptr, "Osc");
    Listener first, second;
    m.addBypassListener (&first);

    {
        // Destroyed while registered and placed between two live listeners, so the call has to
        // step over the dead entry and still reach the second one.
        Listener gone;
        m.addBypassListener (&gone);
    }

    m.addBypassListener (&second);

    for (int i = 0; i < 4; ++i)
        m.setDisplayValue (i, 0.5f);

    // The notification argument does not silence bypass listeners: both are called directly even
    // with dontSendNotification.
    m.setBypassed (true, juce::dontSendNotification);

    EXPECT_TRUE (m.isBypassed());
    EXPECT_EQ (first.calls, juce::StringArray ("Osc+"));
    EXPECT_EQ (second.calls, juce::StringArray ("Osc+"));

    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (m.getDisplayValue (i), 0.0f);

    m.removeBypassListener (&first);
    // The first listener was removed and stays at one call, while the second gets "Osc-" as its
    // second entry.
    m.setBypassed (false);
    EXPECT_EQ (first.calls.size(), 1);
    EXPECT_EQ (second.calls[1], "Osc-");
}

TEST (ProcessorState, TheBypassStateAndDisplayValuesAreReadWhileAnotherThreadSetsThem)
{
    // A panel reads both on the message thread while a script, the host or
    // the audio thread writes them.
    TestModule m (nullptr, "Osc");
    std::atomic<bool> done { false };

    std::thread writer ([&]
    {
        // Odd steps bypass and even steps switch back on, while i & 3 walks through the four
        // display slots. Slot 1, which the reader polls, is given 1, 5, 9 and so on.
        for (int i = 0; i < 2000; ++i)
        {
            m.setBypassed ((i & 1) != 0, juce::dontSendNotification);
            m.setDisplayValue (i & 3, (float) i);
        }

        m.setBypassed (true, juce::dontSendNotification);
        // Set after the final bypass, so once the reader sees it, the writer has no more state to
        // change.
        done.store (true);
    });

    // Gives the values read in the loop a use. The count depends on timing and can be zero if the
    // writer finishes first, so no particular number is expected.
    int seen = 0;

    while (! done.load())
        seen += (m.isBypassed() ? 1 : 0) + (m.getDisplayValue (1) >= 0.0f ? 1 : 0);

    writer.join();
    EXPECT_GE (seen, 0);
    EXPECT_TRUE (m.isBypassed());
    EXPECT_EQ (m.getDisplayValue (0), 0.0f); // the last bypass cleared them
}

TEST (ProcessorState, BypassWithNotificationReachesTheChangeHandler)
{
    MainController mc;
    TestModule m (&mc, "Osc");

    m.setBypassed (true, juce::sendNotificationAsync);
    // The event is still pending at this point, so its type can be read before the handler has
    // delivered it.
    EXPECT_EQ (mc.getProcessorChangeHandler().getPendingType(), ProcessorChangeHandler::EventType::ProcessorBypassed);

    // Called by hand to deliver the bypass event first, so that the pending type read next comes
    // from the rename alone.
    mc.getProcessorChangeHandler().handleAsyncUpdate();
    m.setModuleId ("Renamed", juce::sendNotificationAsync);
    EXPECT_EQ (mc.getProcessorChangeHandler().getPendingType(), ProcessorChangeHandler::EventType::ProcessorRenamed);
    mc.getProcessorChangeHandler().handleAsyncUpdate();
}

TEST (ProcessorState, ParentLinksReachTheLeaves)
{
    auto root = makeTree (nullptr);
    auto* inner = root->getChildProcessor (1);

    // Break the links and let one call mend the whole subtree.
    inner->getChildProcessor (0)->setParentProcessor (nullptr);
    root->getChildProcessor (0)->setParentProcessor (nullptr);
    // A null parent is right for the root. The call is made for its side effect of setting the
    // parent links at each level below.
    root->setParentProcessor (nullptr);

    EXPECT_EQ (root->getParent(), nullptr);
    EXPECT_EQ (root->getChildProcessor (0)->getParent(), root.get());
    EXPECT_EQ (inner->getParent(), root.get());
    EXPECT_EQ (inner->getChildProcessor (0)->getParent(), inner);
    EXPECT_EQ (inner->getChildProcessor (1)->getParent(), inner);

    // The flag has to reach Deep2, two levels down, and not just the direct children.
    root->setActiveInTree (true);
    EXPECT_TRUE (inner->getChildProcessor (1)->isActiveInTree());
}

//==============================================================================
TEST (ProcessorState, TreeSurvivesExportRestoreExport)
{
    auto original = makeTree (nullptr);
    const auto saved = original->exportAsValueTree();

    // Starts empty, so the restore has to create each module from its saved type before it can
    // load the values.
    TestChain fresh (nullptr, "Root");
    const auto r = Processor::restoreWithResult (fresh, saved);
    ASSERT_TRUE (r.wasOk()) << r.getErrorMessage();

    const auto again = fresh.exportAsValueTree();
    // Compares properties and children at each level. On failure both trees are printed, the new
    // one first.
    EXPECT_TRUE (again.isEquivalentTo (saved)) << again.toXmlString() << "\n---\n" << saved.toXmlString();

    EXPECT_EQ (childIds (fresh), juce::StringArray ({ "Osc", "Inner", "Last" }));
    EXPECT_TRUE (fresh.getChildProcessor (0)->isBypassed());
    EXPECT_FLOAT_EQ (fresh.getChildProcessor (0)->getAttribute (0), 0.25f);
    EXPECT_FLOAT_EQ (fresh.getChildProcessor (1)->getChildProcessor (0)->getAttribute (1), 0.75f);
    EXPECT_EQ (fresh.getChildProcessor (1)->getChildProcessor (1)->getParent(), fresh.getChildProcessor (1));

}

TEST (ProcessorState, EditorStatesAreWrittenButNotReadBack)
{
    TestModule saved (nullptr, "Osc");
    // Folded is off in a fresh module, so it would read as true below if the restore took editor
    // states over.
    saved.setEditorState (Processor::Folded, true);

    TestModule restored (nullptr, "Osc");
    restored.restoreFromValueTree (saved.exportAsValueTree());
    EXPECT_FALSE (restored.getEditorState (Processor::Folded));
}

TEST (ProcessorState, RestoreKeepsTypeAndIdOfTheModule)
{
    TestModule m (nullptr, "Mine");
    juce::ValueTree v ("Processor");
    // The saved type and id differ from the module's own and are ignored, while the bypass flag
    // next to them is applied.
    v.setProperty ("Type", "SomethingElse", nullptr);
    v.setProperty ("ID", "Theirs", nullptr);
    v.setProperty ("Bypassed", true, nullptr);

    m.restoreFromValueTree (v);
    EXPECT_EQ (m.getId(), "Mine");
    EXPECT_EQ (m.getType(), juce::Identifier ("TestModule"));
    EXPECT_TRUE (m.isBypassed());
}

TEST (ProcessorState, ChainWithoutChildElementEmpties)
{
    auto root = makeTree (nullptr);
    // Has no list of children. A chain takes that as zero children and not as an error, so the
    // three modules of the tree are removed and the result is still ok.
    juce::ValueTree v ("Processor");

    EXPECT_TRUE (Processor::restoreWithResult (*root, v).wasOk());
    EXPECT_EQ (root->getNumChildProcessors(), 0);
    EXPECT_FALSE (root->isBypassed());
}

TEST (ProcessorState, ChildrenAreMatchedById)
{
    // The third argument gives the chain a built-in child chain, found at index 0 with the id
    // "Internal".
    TestChain root (nullptr, "Root", true);
    root.internalChain->handler.add (new TestModule (nullptr, "InInternal"), nullptr);

    // No element for the built-in chain: it keeps its module and its state.
    const auto v = stateWithChildren ({ { "TestChain", "NotTheInternalOne" }, { "TestModule", "New" } });
    EXPECT_TRUE (Processor::restoreWithResult (root, v).wasOk());

    // The element "NotTheInternalOne" is neither loaded into the built-in chain nor built as a new
    // module, so just two children remain.
    EXPECT_EQ (childIds (root), juce::StringArray ({ "Internal", "New" }));
    EXPECT_EQ (childIds (*root.internalChain), juce::StringArray ("InInternal"));
    EXPECT_FLOAT_EQ (root.getChildProcessor (1)->getAttribute (0), 0.125f);

    // Two elements with one id: both modules take the first one's state.
    auto twice = stateWithChildren ({ { "TestChain", "Internal" }, { "TestModule", "Same" }, { "TestModule", "Same" } });
    // Child 0 of the state is the list of children, and entry 2 in it is the second "Same". Its
    // gain of 0.5 must appear in neither module, since the lookup by id finds the first element
    // with 0.125 both times.
    twice.getChild (0).getChild (2).setProperty ("Gain", 0.5f, nullptr);
    EXPECT_TRUE (Processor::restoreWithResult (root, twice).wasOk());
    EXPECT_FLOAT_EQ (root.getChildProcessor (1)->getAttribute (0), 0.125f);
    EXPECT_FLOAT_EQ (root.getChildProcessor (2)->getAttribute (0), 0.125f);

    // The built-in chain matched "Internal" and was emptied by its own restore.
    EXPECT_EQ (root.internalChain->getNumChildProcessors(), 0);
}

//==============================================================================
TEST (ProcessorState, ChainKeepsItsModulesWhenASavedTypeCannotBeBuilt)
{
    struct Case
    {
        const char* type;
        const char* message;
    };

    // The type that cannot be built comes last, after two good ones, so the chain has to check the
    // whole list before it replaces anything. An unlisted type and a listed one without a module
    // give different messages.
    for (auto c : { Case { "NoSuchModule", "Cannot restore \"Root\": Unknown module type \"NoSuchModule\". Its modules were left as they were." },
                    Case { "Unbuilt", "Cannot restore \"Root\": The module type \"Unbuilt\" is not available in this version. Its modules were left as they were." } })
    {
        auto root = makeTree (nullptr);
        auto* osc = root->getChildProcessor (0);
        const auto before = root->exportAsValueTree();

        const auto v = stateWithChildren ({ { "TestModule", "A" }, { "TestModule", "B" }, { c.type, "C" } });
        const auto r = Processor::restoreWithResult (*root, v);

        EXPECT_TRUE (r.failed());
        EXPECT_EQ (r.getErrorMessage(), c.message);
        // Compares the pointer, which shows that the module was left in place and not deleted and
        // rebuilt with equal values.
        EXPECT_EQ (root->getChildProcessor (0), osc);
        EXPECT_TRUE (root->exportAsValueTree().isEquivalentTo (before)) << c.type;
    }
}

TEST (ProcessorState, RefusedNestedChainDoesNotStopTheRest)
{
    auto root = makeTree (nullptr);
    auto saved = root->exportAsValueTree();

    // These handles share their data with the saved tree, so the edits change what is restored
    // below. Deep2 inside Inner gets a type that cannot be built, and Last, which comes after
    // Inner, gets a gain of 0.0625.
    auto inner = saved.getChildWithName ("ChildProcessors").getChild (1);
    inner.getChildWithName ("ChildProcessors").getChild (1).setProperty ("Type", "Unbuilt", nullptr);
    saved.getChildWithName ("ChildProcessors").getChild (2).setProperty ("Gain", 0.0625f, nullptr);

    TestChain fresh (nullptr, "Root");
    // Is replaced by the restore, because the types in the outer list can be built; the refusal
    // concerns the nested chain alone.
    fresh.handler.add (new TestChain (nullptr, "Keep"), nullptr);
    const auto r = Processor::restoreWithResult (fresh, saved);

    EXPECT_TRUE (r.failed());
    EXPECT_TRUE (r.getErrorMessage().startsWith ("Cannot restore \"Inner\": The module type \"Unbuilt\""));
    EXPECT_EQ (childIds (fresh), juce::StringArray ({ "Osc", "Inner", "Last" }));
    // Inner was newly created and then refused its list as a whole, so Deep1 is missing too
    // although its type is known.
    EXPECT_EQ (fresh.getChildProcessor (1)->getNumChildProcessors(), 0);
    EXPECT_FLOAT_EQ (fresh.getChildProcessor (2)->getAttribute (0), 0.0625f);

    // Without a collector the failure goes nowhere, and nothing else changes.
    TestChain other (nullptr, "Inner");
    other.handler.add (new TestModule (nullptr, "Stays"), nullptr);
    // This call returns no result, so the caller gets no sign of the refusal; the chain still
    // keeps its module.
    other.restoreFromValueTree (inner);
    EXPECT_EQ (childIds (other), juce::StringArray ("Stays"));
}

TEST (ProcessorState, SavedEffectOfThisVersionIsRefusedByName)
{
    TestChain fx (nullptr, "FX");
    fx.setFactoryType (new EffectProcessorChainFactoryType (1, &fx));
    fx.handler.add (new TestModule (nullptr, "Existing"), nullptr);

    // A listed effect type whose module this build does not have yet.
    const auto r = Processor::restoreWithResult (fx, stateWithChildren ({ { "HardcodedPolyphonicFX", "Poly1" } }));
    // The factory knows the name, so the message says that the type is not available and not that
    // it is unknown.
    EXPECT_EQ (r.getErrorMessage(),
               "Cannot restore \"FX\": The module type \"HardcodedPolyphonicFX\" is not available in this version. Its modules were left as they were.");
    EXPECT_EQ (childIds (fx), juce::StringArray ("Existing"));
}

TEST (ProcessorState, RestoreHandsOldModulesToTheAsyncModuleHandler)
{
    MainController mc;
    auto root = makeTree (&mc);
    root->setActiveInTree (true);

    CountingDeleteListener listener;
    // Osc and Last are watched but Inner is not, which is why its removal is missing from the
    // deleted ids below. The root has the same listener so that rebuilds are counted.
    root->getChildProcessor (0)->addDeleteListener (&listener);
    root->getChildProcessor (2)->addDeleteListener (&listener);
    root->addDeleteListener (&listener);

    const auto v = stateWithChildren ({ { "TestModule", "New" } });
    EXPECT_TRUE (Processor::restoreWithResult (*root, v).wasOk());
    // Runs the queued deletions and rebuilds; the expectations below are about the state after
    // them.
    pumpMessages();

    EXPECT_EQ (listener.deleted, juce::StringArray ({ "Osc", "Last" }));
    // A lower bound is enough here: the number of rebuild calls is left open, but at least one has
    // to arrive.
    EXPECT_GE (listener.rebuilds, 1);
    EXPECT_FALSE (root->isRebuildPending());
    EXPECT_EQ (childIds (*root), juce::StringArray ("New"));
    // The root was active before the restore and stays so, and the new module has to take over
    // that flag as well as the parent link.
    EXPECT_TRUE (root->isActiveInTree());
    EXPECT_TRUE (root->getChildProcessor (0)->isActiveInTree());
    EXPECT_EQ (root->getChildProcessor (0)->getParent(), root.get());
}

// Off the message thread the marks stay until the job runs; dropping one
// clears the marked parents above it and stops at the first without a mark.
TEST (ProcessorState, DroppingARebuildMarkClearsTheMarkedParentsUpToTheFirstUnmarked)
{
    struct Case { bool markInner, markRoot; bool innerAfter, rootAfter; };
    // In the second case Inner has no mark, so clearing Deep1 stops there and the root keeps its
    // own. In the third the chain of marks is unbroken and clearing goes up to the root.
    const Case cases[] = { { true, false, false, false }, { false, true, false, true }, { true, true, false, false } };

    for (const auto& c : cases)
    {
        MainController mc;
        auto root = makeTree (&mc);
        auto* inner = root->getChildProcessor (1);
        auto* deep = inner->getChildProcessor (0);

        // The thread is joined at once, so the three marks are set before they are read. The jobs
        // have to wait, since the message thread is the one running this test and it does not pump
        // until the end of the pass.
        std::thread ([&]
        {
            // Children first: a marked parent holds back its children's requests.
            deep->sendRebuildMessage (false);

            if (c.markInner)
                inner->sendRebuildMessage (false);

            if (c.markRoot)
                root->sendRebuildMessage (false);
        }).join();

        ASSERT_TRUE (deep->isRebuildPending());
        ASSERT_EQ (inner->isRebuildPending(), c.markInner);
        ASSERT_EQ (root->isRebuildPending(), c.markRoot);

        deep->clearRebuildPending();
        EXPECT_FALSE (deep->isRebuildPending());
        EXPECT_EQ (inner->isRebuildPending(), c.innerAfter) << c.markInner << c.markRoot;
        EXPECT_EQ (root->isRebuildPending(), c.rootAfter) << c.markInner << c.markRoot;
        // Lets the jobs that are still queued run while the tree and its controller exist.
        pumpMessages();
    }
}

TEST (ProcessorState, RebuildMessagesMergeUpTheTree)
{
    MainController mc;
    auto root = makeTree (&mc);
    CountingDeleteListener rootListener, innerListener;
    root->addDeleteListener (&rootListener);
    root->getChildProcessor (1)->addDeleteListener (&innerListener);

    // On the message thread the job runs at once and tells the listeners of
    // the module that asked.
    root->getChildProcessor (1)->sendRebuildMessage (false);
    // One request gives one call, already made when sendRebuildMessage returns, so no pumpMessages
    // is needed. The root's listener hears nothing, and the mark on Inner is gone again.
    EXPECT_EQ (innerListener.rebuilds, 1);
    EXPECT_EQ (rootListener.rebuilds, 0);
    EXPECT_FALSE (root->getChildProcessor (1)->isRebuildPending());
}
