/*
 * Checks that debugger views outlive the script objects they show. A view remembers the expression
 * it was opened from, and once its object is gone it searches the holder's provider for an entry
 * with that expression and binds to the object found there. The first group of tests builds
 * entries by hand, so the search can be steered without a script engine. The second compiles real
 * scripts while a view stays open and follows it from one object to the next, through the state
 * without an object and back.
 */
#include "tests/scripting/api/ApiFixture.h"

#include "script_objects/ComponentForDebugInformation.h"
#include "script_objects/DebugInformation.h"
#include "scripting/objects/ScriptBackgroundTask.h"
#include "scripting/objects/ScriptFFT.h"
#include "scripting/objects/ScriptGlobalCable.h"
#include "tests/support/Watchdog.h"
#include "tests/widgets/look_and_feel/PaintHelpers.h"

#include <thread>

namespace taiv::test
{
namespace
{
using ScriptingObjects::GlobalRoutingManagerReference;
using ScriptingObjects::ScriptBackgroundTask;
using ScriptingObjects::ScriptFFT;

// The name is what findDebugObject compares. It is separate from currentExpression, the text a
// view remembers.
struct NamedObject : public DebugableObjectBase
{
    explicit NamedObject (const juce::String& n) : name (n) {}
    juce::Identifier getObjectName() const override { return name; }
    juce::Identifier name;
};

/** An entry with an expression of its own and children, as nested values give. */
struct TreeEntry : public DebugInformationBase
{
    TreeEntry (const juce::String& e, DebugableObjectBase* o) : expression (e), object (o) {}

    juce::String getExpressionText() const override { return expression; }
    int getNumChildElements() const override { return children.size(); }
    Ptr getChildElement (int index) override { return children[index]; }
    DebugableObjectBase* getObject() override { return object.get(); }
    const DebugableObjectBase* getObjectConst() const override { return object.get(); }

    juce::String expression;
    // Held weakly because the tests keep their objects on the stack or as members, and some of
    // those end before the entries do. The entry then answers null instead of a dangling pointer.
    juce::WeakReference<DebugableObjectBase> object;
    // The array counts references, so an entry passed in with plain new belongs to it from then
    // on.
    juce::ReferenceCountedArray<DebugInformationBase> children;
};

struct ListProvider : public ApiProviderBase
{
    int getNumWatchEntries() const override { return entries.size(); }
    DebugInformationBase::Ptr getWatchEntry (int index) const override { return entries[index]; }
    void getWatchTypeBadge (int, juce::Colour&, char&) const override {}
    juce::String getWatchTooltip (const juce::String&) override { return {}; }
    DebugableObjectBase* getWatchObject (const juce::String&) override { return nullptr; }

    juce::ReferenceCountedArray<DebugInformationBase> entries;
};

struct ListHolder : public ApiProviderBase::Holder
{
    // The views are detached here, while the provider still exists and getProviderBase still
    // reaches this class. In the base destructor both would be gone.
    ~ListHolder() override { detachDebugViews(); }
    ApiProviderBase* getProviderBase() override { return &provider; }
    ListProvider provider;
};

struct CountingView : public ComponentForDebugInformation
{
    using ComponentForDebugInformation::ComponentForDebugInformation;
    // Counts the refreshes, so that a search which should have done nothing can be noticed.
    void refreshAfterSearch() override { ++numRefreshes; }
    int numRefreshes = 0;
};

/** A view opened from the entry "a.b": its object is gone, the provider
    holds another one somewhere. */
struct OrphanedView
{
    OrphanedView()
    {
        // The old object dies at the end of this constructor, which leaves the view with its
        // remembered text only. The expression has to be set before the view is made, since that
        // is when the view can take it over.
        auto old = std::make_unique<NamedObject> ("Old");
        old->currentExpression = "a.b";
        view = std::make_unique<CountingView> (old.get(), &holder);
    }

    ListHolder holder;
    NamedObject fresh { "Fresh" }, other { "Other" };
    // Declared last so that it is destroyed first, while the holder it was registered with still
    // exists.
    std::unique_ptr<CountingView> view;
};

TEST (DebugViewSearch, AViewFindsTheObjectOfItsExpressionOnceItsOwnIsGone)
{
    struct Case
    {
        const char* name;
        std::function<void (OrphanedView&)> arrange;
        bool rebinds;
    };

    const Case cases[] = {
        { "top-level entry", [] (OrphanedView& f)
          {
              f.holder.provider.entries.add (new TreeEntry ("other", &f.other));
              f.holder.provider.entries.add (new TreeEntry ("a.b", &f.fresh));
          }, true },
        { "nested child", [] (OrphanedView& f)
          {
              // The match sits one level down and behind a sibling with another expression. The
              // parent has no object, which must not stop the search from entering its children.
              auto* parent = new TreeEntry ("a", nullptr);
              parent->children.add (new TreeEntry ("a.x", nullptr));
              parent->children.add (new TreeEntry ("a.b", &f.fresh));
              f.holder.provider.entries.add (parent);
          }, true },
        { "holder busy", [] (OrphanedView& f)
          {
              f.holder.provider.entries.add (new TreeEntry ("a.b", &f.fresh));
              // The entry alone would match, as in the first case, so only the busy flag can be
              // what keeps the view unbound.
              f.holder.setDebugBusy (true);
          }, false },
        { "no such expression", [] (OrphanedView& f)
          {
              f.holder.provider.entries.add (new TreeEntry ("a.c", &f.fresh));
          }, false },
        { "entry without object", [] (OrphanedView& f)
          {
              // The expression matches, but there is nothing to bind to, so this must count as a
              // miss and cause no refresh.
              f.holder.provider.entries.add (new TreeEntry ("a.b", nullptr));
          }, false },
    };

    for (const auto& c : cases)
    {
        OrphanedView f;
        EXPECT_EQ (f.view->getRememberedName(), "a.b") << c.name;
        EXPECT_EQ (f.view->getDebugObject(), nullptr) << c.name;

        c.arrange (f);
        // Searched twice on purpose: a hit binds the view, so the second call finds a live object
        // and has to leave it alone. That is why a rebinding case expects one refresh and not two.
        f.view->searchDebugObject();
        f.view->searchDebugObject();

        EXPECT_EQ (f.view->getDebugObject(), c.rebinds ? &f.fresh : nullptr) << c.name;
        EXPECT_EQ (f.view->numRefreshes, c.rebinds ? 1 : 0) << c.name;
    }
}

TEST (DebugViewSearch, ALiveObjectStaysAndEndlessChildrenEndTheSearch)
{
    ListHolder holder;
    NamedObject own ("Own"), other ("Other");
    own.currentExpression = "x";
    CountingView view (&own, &holder);

    // This entry has the view's own expression but another object, so any search that took place
    // would show up as a changed binding.
    holder.provider.entries.add (new TreeEntry ("x", &other));
    view.searchDebugObject();
    EXPECT_EQ (view.getDebugObject(), &own) << "bound: nothing searched";

    // An entry that is its own child: the search ends without a hit.
    OrphanedView f;
    auto* loop = new TreeEntry ("loop", nullptr);
    loop->children.add (loop);
    f.holder.provider.entries.add (loop);
    // Nothing in this tree is called "a.b", so no hit can end the walk; the search itself must
    // limit how far it follows the children.
    f.view->searchDebugObject();
    EXPECT_EQ (f.view->getDebugObject(), nullptr);
    loop->children.clear(); // the cycle would keep the entry alive
}

TEST (DebugViewSearch, TheHolderTellsItsLiveViewsAndForgetsTheGoneOnes)
{
    OrphanedView f;
    f.holder.provider.entries.add (new TreeEntry ("a.b", &f.fresh));
    EXPECT_EQ (f.holder.getNumDebugViews(), 1);

    {
        NamedObject o ("O");
        // The view dies at the end of this block, before its object, and the count must fall back
        // to 1 without any call to the holder.
        CountingView shortLived (&o, &f.holder);
        EXPECT_EQ (f.holder.getNumDebugViews(), 2);
    }

    EXPECT_EQ (f.holder.getNumDebugViews(), 1);
    // On the message thread the views are told within the call, so the new binding can be checked
    // without pumping messages.
    f.holder.notifyDebugViews();
    EXPECT_EQ (f.view->getDebugObject(), &f.fresh);

    // Told from another thread: delivered on the message thread.
    OrphanedView g;
    g.holder.provider.entries.add (new TreeEntry ("a.b", &g.fresh));
    // The join makes the next check certain: the notifying call has returned, yet the view stays
    // unbound until the message queue is pumped.
    std::thread ([&g] { g.holder.notifyDebugViews(); }).join();
    EXPECT_EQ (g.view->getDebugObject(), nullptr);
    pumpMessages();
    EXPECT_EQ (g.view->getDebugObject(), &g.fresh);
}

TEST (DebugViewSearch, AProviderGivesTheFirstObjectOfAName)
{
    ListProvider provider;
    NamedObject first ("Same"), second ("Same"), other ("Other");
    // An entry without an object comes first, so the lookup has to step over it. Objects are
    // matched by their own name and not by the entry's expression: "Other" is found although its
    // entry is called "o". Of the two objects named "Same", the one in the earlier entry wins.
    provider.entries.add (new TreeEntry ("x", nullptr));
    provider.entries.add (new TreeEntry ("o", &other));
    provider.entries.add (new TreeEntry ("a", &first));
    provider.entries.add (new TreeEntry ("b", &second));

    EXPECT_EQ (provider.findDebugObject ("Same"), &first);
    EXPECT_EQ (provider.findDebugObject ("Other"), &other);
    EXPECT_EQ (provider.findDebugObject (""), nullptr);
    EXPECT_EQ (provider.findDebugObject ("None"), nullptr);
}

TEST (DebugViewSearch, EntriesAnswerWithTheExpressionThatNamesTheirObject)
{
    NamedObject o ("Thing");
    const juce::var value (new juce::DynamicObject());

    DebugInformationBase::Ptr plain (new DebugInformationBase());
    DebugInformationBase::Ptr objectEntry (new ObjectDebugInformation (&o));
    DebugInformationBase::Ptr prefixed (new DebugableObjectInformation (&o, 0, "Content"));
    DebugInformationBase::Ptr lambda (new LambdaValueInformation ([value] { return value; }, "myVar", {}, 0, {}));

    // Views search by this text, so each kind of entry has to give a usable one: an object entry
    // gives its object's name, a prefix is joined to it with a dot, and a lambda entry gives the
    // name it was made with. The base class has none and answers an empty string.
    EXPECT_EQ (plain->getExpressionText(), "");
    EXPECT_EQ (objectEntry->getExpressionText(), "Thing");
    EXPECT_EQ (prefixed->getExpressionText(), "Content.Thing");
    EXPECT_EQ (lambda->getExpressionText(), "myVar");
}

//==============================================================================
/** An interface script that is compiled again while its objects' views stay open. */
struct DebugViews : public ApiFixture
{
    // A script in these tests can leave a task spinning until it is aborted. Each watched task is
    // stopped with a blocking abort before the base fixture goes away; entries with other objects
    // are passed over.
    ~DebugViews() override
    {
        if (auto* engine = processor->getScriptEngine())
            for (int i = 0; i < engine->getNumWatchEntries(); ++i)
                if (auto e = engine->getWatchEntry (i))
                    if (auto* t = dynamic_cast<ScriptBackgroundTask*> (e->getObject()))
                        t->sendAbortSignal (true);
    }

    // Asks the current engine for its list on each call, so after a recompile it finds the new
    // script's entry. Null means that no watched expression is equal to the text.
    DebugInformationBase::Ptr entry (const juce::String& expression)
    {
        auto* engine = processor->getScriptEngine();

        for (int i = 0; i < engine->getNumWatchEntries(); ++i)
            if (auto e = engine->getWatchEntry (i); e != nullptr && e->getExpressionText() == expression)
                return e;

        return nullptr;
    }

    /** The view the debugger opens for a watched variable. */
    std::unique_ptr<juce::Component> openView (const juce::String& expression)
    {
        // The result is null both for an unknown expression and for an entry that offers no popup,
        // so tests that need a view assert on it first.
        auto e = entry (expression);
        return e != nullptr ? e->createPopupComponent() : nullptr;
    }

    // Counts the pixels with an alpha above 64 of 255, which leaves out the faintest edges of
    // drawn text. This works because parts of the image that nothing painted stay transparent.
    static int litPixels (const juce::Image& image, juce::Rectangle<int> area)
    {
        int n = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                n += image.getPixelAt (x, y).getAlpha() > 0x40 ? 1 : 0;

        return n;
    }
};

TEST_F (DebugViews, TheFFTViewFollowsItsVariableAcrossRecompilesAndShowsWhenItIsGone)
{
    const juce::String code = "const var fft = Engine.createFFT();\n"
                              "fft.setMagnitudeFunction(function(data, offset) {}, false);\n"
                              "fft.prepare(1024, 1);\n";
    runInit (code);
    auto first = entry ("fft");
    ASSERT_NE (first, nullptr);
    auto* oldObject = first->getObject();

    auto view = openView ("fft");
    ASSERT_NE (view, nullptr);
    auto* debugView = dynamic_cast<ComponentForDebugInformation*> (view.get());
    ASSERT_NE (debugView, nullptr);
    EXPECT_EQ (debugView->getRememberedName(), "fft");
    EXPECT_EQ (debugView->getHolder(), processor);
    EXPECT_EQ (debugView->getDebugObject(), oldObject);
    // Lets go of the old entry, so that the test's own reference cannot keep it alive through the
    // recompile.
    first = nullptr;

    // The recompile makes a new object; the compile's end tells the view.
    runInit (code + "fft.setEnableSpectrum2D(true);");
    auto* newObject = entry ("fft")->getObject();
    ASSERT_NE (newObject, nullptr);
    EXPECT_EQ (debugView->getDebugObject(), newObject);
    // The pointer alone would not prove that the object is new, since an address can be used
    // again. The option that only the second script turns on is the further evidence.
    EXPECT_TRUE (dynamic_cast<ScriptFFT*> (newObject)->isSpectrum2DEnabled());

    // A script without it: "no object", centred, once the view paints.
    runInit ("const var other = 1;");
    // In a view of 300 by 300 the centred text lies around y = 150, so the strip from 140 to 160
    // must contain some of it and the top third nothing.
    view->setSize (300, 300);
    EXPECT_EQ (debugView->getDebugObject(), nullptr);
    const auto gone = paintComponent (*view);
    EXPECT_GT (litPixels (gone, { 100, 140, 100, 20 }), 20) << "the text in the middle";
    EXPECT_EQ (litPixels (gone, { 0, 0, 300, 100 }), 0);

    // And back.
    runInit (code);
    EXPECT_EQ (debugView->getDebugObject(), entry ("fft")->getObject());
}

TEST_F (DebugViews, TheTaskViewerShowsProgressAndCancelStopsTheRun)
{
    runInit ("const var t = Engine.createBackgroundTask(\"Worker\"); Globals.log = \"\";"
             "t.setFinishCallback(function(done, cancelled){ Globals.log += done + \"/\" + cancelled + \" \"; });"
             "t.setProperty(\"wait\", true);");
    auto view = openView ("t");
    ASSERT_NE (view, nullptr);
    EXPECT_EQ (view->getName(), "Task Viewer");
    EXPECT_EQ (view->getBounds(), juce::Rectangle<int> (0, 0, 500, 200));

    auto* viewer = dynamic_cast<ScriptBackgroundTask::TaskViewer*> (view.get());
    ASSERT_NE (viewer, nullptr);
    // The button takes the bottom 24 of the 200 pixels over the full width, hence y = 176.
    EXPECT_EQ (viewer->getCancelButton().getBounds(), juce::Rectangle<int> (0, 176, 500, 24));
    EXPECT_TRUE (viewer->getCancelButton().isVisible());

    auto* task = viewer->getObject<ScriptBackgroundTask>();
    ASSERT_NE (task, nullptr);

    // The bar: 4..20 outlined, the fill 8 high from (8, 8); at 0 a dot as wide as high.
    const juce::Colour bar (0xffdddddd);
    struct Case { double progress; int x; bool filled; };
    // All samples are taken at y = 12, halfway down the fill. At 0 the dot spans x = 8 to 16, so
    // 12 is lit and 30 is not. At 0.5 the fill ends near the middle of the 500 pixels, between 240
    // and 300, and at 1.0 it reaches past 488.
    const Case cases[] = { { 0.0, 12, true }, { 0.0, 30, false }, { 0.5, 240, true }, { 0.5, 300, false }, { 1.0, 488, true } };

    for (const auto& c : cases)
    {
        task->setProgress (c.progress);
        const auto image = paintComponent (*view);
        EXPECT_EQ (closeTo (image.getPixelAt (c.x, 12), bar, 40), c.filled) << c.progress << " at " << c.x;
    }

    // No status message has been set yet, so the text has no Status line; it appears further down,
    // once the script sets one.
    EXPECT_EQ (ScriptBackgroundTask::TaskViewer::getMarkdownText (*task), "**Name: ** Worker  \n**Active: ** No  \n");

    // A function that runs until it is asked to stop.
    runInit ("const var t = Engine.createBackgroundTask(\"Worker\"); Globals.log = \"\";"
             "t.setFinishCallback(function(done, cancelled){ Globals.log += done + \"/\" + cancelled + \" \"; });"
             "t.setProperty(\"wait\", true); t.setStatusMessage(\"scanning\");"
             "t.callOnBackgroundThread(function(task){ while (!task.shouldAbort() && task.getProperty(\"wait\")) {} });");
    // The earlier pointer belongs to the previous compile and must not be used any more. The
    // viewer was not reopened: it has found "t" again by its expression and hands out the new
    // task.
    task = viewer->getObject<ScriptBackgroundTask>();
    ASSERT_NE (task, nullptr) << "bound to the new task";
    EXPECT_TRUE (task->isThreadRunning());
    EXPECT_EQ (ScriptBackgroundTask::TaskViewer::getMarkdownText (*task),
               "**Name: ** Worker  \n**Active: ** Yes  \n**Status: ** scanning  \n");

    const auto running = paintComponent (*view);
    EXPECT_GT (litPixels (running, { 10, 34, 480, 60 }), 20) << "the text under the bar";

    // The click is posted as a message and not handled within this call, so nothing is cancelled
    // until the messages are pumped.
    viewer->getCancelButton().triggerClick();
    pumpMessages();
    {
        // The wait property is still true, so the function can leave its loop only through
        // shouldAbort. If the click did not reach the task, the unlimited wait would hang, and the
        // watchdog bounds that.
        const Watchdog watchdog ("the background task's end", 60);
        ASSERT_TRUE (task->waitForThreadToExit (-1)) << "the function saw shouldAbort";
    }
    waitForTheScriptThread();

    // The finish call may take another hop on a busy machine.
    {
        const Watchdog watchdog ("the background task's finish call", 60);

        // Start and finish share one callback: a start logs "0/0", and "1/1" means done and
        // cancelled. Both queues are served in turn because the call may pass from one to the
        // other before the entry is written.
        while (! global ("log").toString().contains ("1/1"))
        {
            pumpMessages();
            waitForTheScriptThread();
        }
    }

    EXPECT_TRUE (global ("log").toString().contains ("1/1")) << global ("log").toString();

    runInit ("const var other = 3;");
    EXPECT_EQ (viewer->getDebugObject(), nullptr);
    const auto gone = paintComponent (*view);
    // The text is centred in the 176 pixels above the button, so around y = 88.
    EXPECT_GT (litPixels (gone, { 200, 80, 100, 20 }), 20) << "no object, above the button";
    EXPECT_FALSE (closeTo (gone.getPixelAt (12, 12), bar, 40)) << "no bar";
    viewer->cancelTask(); // nothing to stop
}

TEST_F (DebugViews, TheRoutingPopupIsTheViewerWhileItsReferenceExists)
{
    // The factory is static and shared with other tests, so the current one is kept here and set
    // again in the last line.
    const auto previous = GlobalRoutingManagerReference::getViewerFactory();
    GlobalRoutingManagerReference::setViewerFactory (nullptr);

    const juce::String code = "const var rm = Engine.getGlobalRoutingManager();";
    runInit (code);
    EXPECT_EQ (openView ("rm"), nullptr) << "no interface: no viewer";

    // Static so that the lambda can write to it without a capture.
    static MainController* toldController = nullptr;
    GlobalRoutingManagerReference::setViewerFactory ([] (MainController* c) -> std::unique_ptr<juce::Component>
    {
        toldController = c;
        auto v = std::make_unique<juce::Component> ("Global Routing Viewer");
        v->setSize (500, 300);
        return v;
    });

    auto view = openView ("rm");
    ASSERT_NE (view, nullptr);
    EXPECT_EQ (toldController, &mc);
    EXPECT_EQ (view->getName(), "Global Routing Viewer");
    EXPECT_EQ (view->getBounds(), juce::Rectangle<int> (0, 0, 500, 300));

    auto* popup = dynamic_cast<GlobalRoutingManagerReference::RoutingPopup*> (view.get());
    ASSERT_NE (popup, nullptr);
    // The popup wraps the viewer made by the factory: it has taken over its name and its size of
    // 500 by 300, and the viewer fills it completely.
    EXPECT_EQ (popup->getViewer()->getBounds(), view->getLocalBounds());
    EXPECT_TRUE (popup->getViewer()->isVisible());

    runInit ("const var other = 2;");
    // The viewer is hidden, not destroyed, which lets the same popup show it again after the next
    // compile. Meanwhile the popup paints the centred text itself.
    EXPECT_FALSE (popup->getViewer()->isVisible());
    EXPECT_GT (litPixels (paintComponent (*view), { 200, 140, 100, 20 }), 20) << "no object";

    runInit (code);
    EXPECT_TRUE (popup->getViewer()->isVisible());
    EXPECT_EQ (popup->getDebugObject(), entry ("rm")->getObject());

    GlobalRoutingManagerReference::setViewerFactory (previous);
}

} // namespace
} // namespace taiv::test
