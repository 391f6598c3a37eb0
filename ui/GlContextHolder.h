#pragma once

#include <juce_opengl/juce_opengl.h>

#include <functional>

namespace taiv
{

/** Draws the editor through one OpenGL context and lets components of the
    interface (its clients, each also a juce::OpenGLRenderer) render into their
    own area of it. The message thread registers clients and keeps their
    visibility; the render thread initialises, renders and closes them. */
class GlContextHolder : public juce::ComponentListener,
                        public juce::OpenGLRenderer
{
public:
    struct Client
    {
        juce::Component* component = nullptr; // null while the entry is removed
        int currentState = 0;                 // 1: its OpenGL side is initialised
        int desiredState = 0;                 // 1: it should render (shown inside the editor)
    };

    /** attach: attaches the context to the target at once (off in tests, which
        have no display). */
    explicit GlContextHolder (juce::Component& target, bool attach = true);
    ~GlContextHolder() override;

    /** Adds the component (which must be a juce::OpenGLRenderer) once and
        listens to it. Message thread. */
    void registerOpenGlRenderer (juce::Component* c);

    /** Lets the component close its OpenGL side, then removes it; nothing for a
        component that is not registered. Message thread. */
    void unregisterOpenGlRenderer (juce::Component* c);

    /** One pass over the clients: closes those that should not render (all when
        closing), initialises those that should, and when rendering renders
        each into its viewport. Render thread. */
    void updateClients (bool closing, bool rendering);

    void newOpenGLContextCreated() override { updateClients (false, false); }
    void renderOpenGL() override;
    void openGLContextClosing() override { updateClients (true, false); }

    void componentVisibilityChanged (juce::Component& c) override { updateDesiredState (c); }
    void componentParentHierarchyChanged (juce::Component& c) override { updateDesiredState (c); }
    void componentBeingDeleted (juce::Component& c) override { unregisterOpenGlRenderer (&c); }

    /** The viewport of a client: its bounds in the editor at the scale, rounded
        outwards, with y counted from the bottom of the editor. */
    static juce::Rectangle<int> getClientViewport (juce::Rectangle<int> boundsInEditor, int editorHeight, float scale);

    /** The live holder whose editor is c or holds c; null when none does (no
        OpenGL, or c is not inside an editor). Message thread. */
    static GlContextHolder* findFor (juce::Component& c);

    juce::Component& getTarget() const noexcept { return target; }
    juce::OpenGLContext& getContext() noexcept { return context; }
    int getNumClients() const;
    Client getClient (int index) const;

    juce::Colour backgroundColour { juce::Colours::black };

protected:
    /** The context's pixel scale. */
    virtual float getRenderingScale() const { return (float) context.getRenderingScale(); }

    /** Sets the viewport and clears it with the background colour. */
    virtual void prepareViewport (juce::Rectangle<int> viewport);

    /** Clears the whole context. */
    virtual void clearContext();

    /** Runs the job on the render thread and waits for it; directly on this
        thread when the context is not attached, as no render thread would
        ever run it. */
    virtual void runOnRenderThread (std::function<void()> job);

private:
    void updateDesiredState (juce::Component& c);
    int indexOf (juce::Component* c) const;

    juce::Component& target;
    juce::OpenGLContext context;
    juce::CriticalSection clientLock, listLock;
    juce::Array<Client> clients;

    JUCE_DECLARE_WEAK_REFERENCEABLE (GlContextHolder)
    JUCE_DECLARE_NON_COPYABLE (GlContextHolder)
};

} // namespace taiv
