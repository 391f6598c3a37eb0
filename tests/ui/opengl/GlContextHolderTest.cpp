/*
 * Checks how an editor's OpenGL holder starts, draws and closes its client components, and how a
 * script panel becomes such a client. The holder under test records viewports and clears instead
 * of drawing, so a test plays the render thread by calling the context callbacks itself and then
 * reads the call lists. A visible client gets init in one pass and render in a later one; hiding,
 * unregistering or a closing context leads to close. The later tests publish draw actions through
 * a handler and watch whether the panel registers.
 */
#include "ui/GlContextHolder.h"

#include "scripting/graphics/ShaderDrawAction.h"
#include "tests/support/MessageLoop.h"
#include "ui/interface/BorderPanel.h"

#include <gtest/gtest.h>

namespace taiv::test
{
namespace
{

/** A holder without a context: records viewports instead of calling OpenGL. */
struct RecordingHolder : public GlContextHolder
{
    explicit RecordingHolder (juce::Component& target) : GlContextHolder (target, false) {}

    float getRenderingScale() const override { return scale; }
    void prepareViewport (juce::Rectangle<int> v) override { viewports.add (v); }
    void clearContext() override { ++numClears; }

    float scale = 1.0f;
    juce::Array<juce::Rectangle<int>> viewports;
    int numClears = 0;
};

// Has to be both a component and a renderer: a plain component passed to registerOpenGlRenderer
// leaves the client count at 0. The callbacks go into one list, so their order can be compared as
// one string.
struct FakeGlClient : public juce::Component,
                      public juce::OpenGLRenderer
{
    void newOpenGLContextCreated() override { calls.add ("init"); }
    void renderOpenGL() override { calls.add ("render"); }
    void openGLContextClosing() override { calls.add ("close"); }

    juce::StringArray calls;
};

struct GlContextHolderFixture : public ::testing::Test
{
    GlContextHolderFixture() { editor.setSize (200, 100); }

    // Declared before the holder, which takes a reference to it: members are destroyed in reverse
    // order, so the holder goes first. Its height of 100 enters the y flip of the viewports.
    juce::Component editor;
    RecordingHolder holder { editor };
};

TEST_F (GlContextHolderFixture, UnknownAndNeverVisibleClientsGetNoCallbacks)
{
    FakeGlClient stranger;
    holder.unregisterOpenGlRenderer (&stranger);
    holder.unregisterOpenGlRenderer (nullptr);
    EXPECT_EQ (holder.getNumClients(), 0);

    juce::Component notARenderer;
    holder.registerOpenGlRenderer (&notARenderer);
    EXPECT_EQ (holder.getNumClients(), 0);

    FakeGlClient hidden; // never inside the editor
    holder.registerOpenGlRenderer (&hidden);
    // A second registration of the same component must not add a second entry, or one unregister
    // would leave a stale pointer behind.
    holder.registerOpenGlRenderer (&hidden);
    EXPECT_EQ (holder.getNumClients(), 1);

    holder.newOpenGLContextCreated();
    holder.renderOpenGL();
    holder.unregisterOpenGlRenderer (&hidden);

    EXPECT_TRUE (hidden.calls.isEmpty());
    EXPECT_EQ (holder.getNumClients(), 0);
    EXPECT_EQ (holder.numClears, 1);
}

TEST_F (GlContextHolderFixture, VisibleClientsAreInitialisedRenderedAndClosedOnce)
{
    FakeGlClient a, b;
    a.setBounds (10, 20, 30, 40);
    b.setBounds (0, 0, 5, 5);
    editor.addAndMakeVisible (a);
    editor.addChildComponent (b);
    holder.registerOpenGlRenderer (&a);
    holder.registerOpenGlRenderer (&b);

    // The desired state follows visibility at registration: 1 for the shown client, 0 for the
    // hidden one.
    EXPECT_EQ (holder.getClient (0).desiredState, 1);
    EXPECT_EQ (holder.getClient (1).desiredState, 0);

    holder.scale = 2.0f;
    holder.renderOpenGL(); // initialises a
    holder.renderOpenGL(); // renders a
    EXPECT_EQ (a.calls.joinIntoString (","), "init,render");
    EXPECT_TRUE (b.calls.isEmpty());
    // Two passes but one viewport: the pass that initialises a client doesn't draw it. In a 100
    // high editor a ends at 60, so its lower edge lies 40 above the bottom, and at scale 2 that
    // gives y = 80.
    ASSERT_EQ (holder.viewports.size(), 1);
    EXPECT_EQ (holder.viewports[0], juce::Rectangle<int> (20, 80, 60, 80));

    // Shown: initialised at the next pass; hidden: closed.
    b.setVisible (true);
    a.setVisible (false);
    holder.renderOpenGL();
    EXPECT_EQ (a.calls.joinIntoString (","), "init,render,close");
    EXPECT_EQ (b.calls.joinIntoString (","), "init");

    // A closing context closes each initialised client once.
    holder.openGLContextClosing();
    holder.openGLContextClosing();
    EXPECT_EQ (a.calls.joinIntoString (","), "init,render,close");
    EXPECT_EQ (b.calls.joinIntoString (","), "init,close");
}

TEST_F (GlContextHolderFixture, UnregisteringARenderingClientClosesItWithoutARunningContext)
{
    FakeGlClient a;
    a.setBounds (0, 0, 10, 10);
    editor.addAndMakeVisible (a);
    holder.registerOpenGlRenderer (&a);
    // Initialises the visible client without a render pass, which is why no render shows in the
    // list below.
    holder.newOpenGLContextCreated();

    // No context is attached: the update runs at once instead of waiting for a render thread.
    holder.unregisterOpenGlRenderer (&a);
    EXPECT_EQ (a.calls.joinIntoString (","), "init,close");
    EXPECT_EQ (holder.getNumClients(), 0);

    // A client that is deleted removes itself.
    {
        FakeGlClient temporary;
        editor.addAndMakeVisible (temporary);
        holder.registerOpenGlRenderer (&temporary);
        EXPECT_EQ (holder.getNumClients(), 1);
    }

    EXPECT_EQ (holder.getNumClients(), 0);
}

TEST (GlContextHolderViewport, RoundsOutwardsAndFlipsY)
{
    struct Case
    {
        juce::Rectangle<int> bounds;
        int editorHeight;
        float scale;
        juce::Rectangle<int> expected;
    };

    // The third case needs rounding: 1 to 2 at scale 1.5 is 1.5 to 3, widened to 1 to 3, so the
    // size is 2. The expected y of 2 is the editor height of 4.5 taken up to 5, less that lower
    // edge of 3.
    const Case cases[] = {
        { { 10, 20, 30, 40 }, 100, 2.0f, { 20, 80, 60, 80 } },
        { { 0, 0, 10, 10 }, 10, 1.0f, { 0, 0, 10, 10 } },
        { { 1, 1, 1, 1 }, 3, 1.5f, { 1, 2, 2, 2 } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (GlContextHolder::getClientViewport (c.bounds, c.editorHeight, c.scale), c.expected) << c.bounds.toString();
}

//==============================================================================
/** Stands for a shader: an action that draws only through OpenGL. */
struct OpenGlOnlyAction : public DrawActions::ActionBase
{
    void perform (juce::Graphics&) override {}
    bool usesOpenGl() const override { return true; }
};

struct PlainAction : public DrawActions::ActionBase
{
    void perform (juce::Graphics&) override {}
};

// Hands a new action to the handler, flushes it out and empties the message queue, so that a
// panel's reaction has taken place before the caller checks. The caller doesn't delete the action.
void publish (DrawActions::Handler& h, DrawActions::ActionBase* a)
{
    h.addDrawAction (a);
    h.flush();
    test::pumpMessages();
}

TEST (ScriptPanelOpenGlClient, OnlyShaderActionsMakeThePanelAClient)
{
    auto* layer = new DrawActions::ActionLayer (false);
    layer->addDrawAction (new OpenGlOnlyAction());
    DrawActions::ActionBase::Ptr layerPtr (layer);
    EXPECT_TRUE (layer->usesOpenGl()) << "a layer holding a shader needs OpenGL";
    // An empty layer says no, so the answer comes from the actions in the layer and not from its
    // type.
    EXPECT_FALSE (DrawActions::ActionLayer (false).usesOpenGl());

    DrawActions::Handler handler;
    DrawActions::ActionBase::Ptr shader (new ScriptedDrawActions::addShader (&handler, nullptr, { 0, 0, 10, 10 }));
    EXPECT_TRUE (shader->usesOpenGl());
}

TEST_F (GlContextHolderFixture, APanelJoinsTheEditorsHolderOnceItsDrawingHoldsAShader)
{
    EXPECT_EQ (GlContextHolder::findFor (editor), &holder);
    juce::Component elsewhere;
    EXPECT_EQ (GlContextHolder::findFor (elsewhere), nullptr);

    DrawActions::Handler handler;
    auto panel = std::make_unique<BorderPanel> (&handler);
    panel->setBounds (10, 20, 30, 40);
    editor.addAndMakeVisible (*panel);

    publish (handler, new PlainAction());
    EXPECT_EQ (holder.getNumClients(), 0) << "plain drawing needs no OpenGL";
    EXPECT_EQ (panel->getGlContextHolder(), nullptr);

    publish (handler, new OpenGlOnlyAction());
    ASSERT_EQ (holder.getNumClients(), 1);
    EXPECT_EQ (holder.getClient (0).component, panel.get());
    EXPECT_EQ (holder.getClient (0).desiredState, 1);
    EXPECT_EQ (panel->getGlContextHolder(), &holder);

    // A second notice registers nothing twice.
    publish (handler, new OpenGlOnlyAction());
    EXPECT_EQ (holder.getNumClients(), 1);

    holder.newOpenGLContextCreated();
    EXPECT_EQ (holder.getClient (0).currentState, 1);

    // Out of the editor it leaves the holder; back in, it joins again.
    editor.removeChildComponent (panel.get());
    EXPECT_EQ (holder.getNumClients(), 0);
    EXPECT_EQ (panel->getGlContextHolder(), nullptr);

    // No action is published again, so the panel must still know that its drawing needs OpenGL.
    editor.addAndMakeVisible (*panel);
    EXPECT_EQ (holder.getNumClients(), 1);

    // Deleted while a client: the holder keeps no entry for it.
    panel = nullptr;
    EXPECT_EQ (holder.getNumClients(), 0);
    // A leftover entry would make this pass use the deleted panel; with none, no viewport is
    // prepared.
    holder.renderOpenGL();
    EXPECT_TRUE (holder.viewports.isEmpty());
}

TEST (ScriptPanelOpenGlClient, WithoutAnOpenGlEditorThePanelStaysAPlainComponent)
{
    juce::Component editorWithoutOpenGl;
    editorWithoutOpenGl.setSize (200, 100);

    DrawActions::Handler handler;
    BorderPanel panel (&handler);
    editorWithoutOpenGl.addAndMakeVisible (panel);
    publish (handler, new OpenGlOnlyAction());

    // What the drawing needs and whether a holder was found are separate answers: the first is
    // true here, the second null.
    EXPECT_TRUE (panel.drawsWithOpenGl());
    EXPECT_EQ (panel.getGlContextHolder(), nullptr);
    editorWithoutOpenGl.removeChildComponent (&panel);
}

} // namespace
} // namespace taiv::test
