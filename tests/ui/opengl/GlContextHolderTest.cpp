#include "ui/GlContextHolder.h"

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

    EXPECT_EQ (holder.getClient (0).desiredState, 1);
    EXPECT_EQ (holder.getClient (1).desiredState, 0);

    holder.scale = 2.0f;
    holder.renderOpenGL(); // initialises a
    holder.renderOpenGL(); // renders a
    EXPECT_EQ (a.calls.joinIntoString (","), "init,render");
    EXPECT_TRUE (b.calls.isEmpty());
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

    const Case cases[] = {
        { { 10, 20, 30, 40 }, 100, 2.0f, { 20, 80, 60, 80 } },
        { { 0, 0, 10, 10 }, 10, 1.0f, { 0, 0, 10, 10 } },
        { { 1, 1, 1, 1 }, 3, 1.5f, { 1, 2, 2, 2 } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (GlContextHolder::getClientViewport (c.bounds, c.editorHeight, c.scale), c.expected) << c.bounds.toString();
}

} // namespace
} // namespace taiv::test
