/*
 * Shares one OpenGL context among several components by keeping a wanted and an actual state for
 * each. Component callbacks set desiredState, and updateClients() compares it with currentState to
 * close, initialise or render the client, then stores the new state. Where both locks are taken,
 * listLock comes before clientLock, and new code has to keep that order. Removing a client waits
 * for a pass on the render thread, so that its OpenGL side is closed before its entry goes.
 */
#include "ui/GlContextHolder.h"

#include "core/util/CheckedNumber.h"

#include <cmath>

namespace taiv
{

namespace gl_holder_registry
{
/** Every live holder; the message thread makes and deletes editors. */
juce::Array<GlContextHolder*>& liveHolders()
{
    static juce::Array<GlContextHolder*> holders;
    return holders;
}
} // namespace gl_holder_registry

GlContextHolder* GlContextHolder::findFor (juce::Component& c)
{
    // isParentOf() matches at any depth. If targets were nested, the holder created first would be
    // returned.
    for (auto* h : gl_holder_registry::liveHolders())
        if (&h->target == &c || h->target.isParentOf (&c))
            return h;

    return nullptr;
}

GlContextHolder::GlContextHolder (juce::Component& t, bool attach)
    : target (t)
{
    gl_holder_registry::liveHolders().add (this);

    // The renderer and component painting are set before attachTo(), as JUCE requires of a
    // context.
    context.setRenderer (this);
    context.setContinuousRepainting (true);
    context.setComponentPaintingEnabled (true);

    if (attach)
        context.attachTo (target);
}

GlContextHolder::~GlContextHolder()
{
    gl_holder_registry::liveHolders().removeFirstMatchingValue (this);

    {
        const juce::ScopedLock sl (listLock);

        for (auto& c : clients)
            if (c.component != nullptr)
                c.component->removeComponentListener (this);
    }

    // Detaching an active context leads to openGLContextClosing(), which closes the clients still
    // in the list. It therefore comes while the list is intact and after listLock is released,
    // since the render thread needs that lock.
    context.detach();
    context.setRenderer (nullptr);
}

int GlContextHolder::indexOf (juce::Component* c) const
{
    const juce::ScopedLock sl (listLock);

    for (int i = 0; i < clients.size(); ++i)
        if (clients.getReference (i).component == c)
            return i;

    return -1;
}

int GlContextHolder::getNumClients() const
{
    const juce::ScopedLock sl (listLock);
    return clients.size();
}

GlContextHolder::Client GlContextHolder::getClient (int index) const
{
    const juce::ScopedLock sl (listLock);
    const juce::ScopedLock cl (clientLock);
    // Returns a copy. For an index out of range juce::Array gives a default Client, whose
    // component is null.
    return clients[index];
}

void GlContextHolder::registerOpenGlRenderer (juce::Component* c)
{
    // A null pointer, a component that is no renderer and one already in the list are all ignored,
    // so registering twice adds one entry.
    if (c == nullptr || dynamic_cast<juce::OpenGLRenderer*> (c) == nullptr || indexOf (c) >= 0)
        return;

    {
        const juce::ScopedLock sl (listLock);
        clients.add ({ c, 0, 0 });
    }

    c->addComponentListener (this);
    // The component may already be visible inside the target, in which case no callback would come
    // to say so.
    updateDesiredState (*c);
}

void GlContextHolder::updateDesiredState (juce::Component& c)
{
    const int index = indexOf (&c);

    if (index < 0)
        return;

    const int desired = (target.isParentOf (&c) && c.isVisible()) ? 1 : 0;

    const juce::ScopedLock sl (listLock);
    const juce::ScopedLock cl (clientLock);
    clients.getReference (index).desiredState = desired;
}

void GlContextHolder::unregisterOpenGlRenderer (juce::Component* c)
{
    if (c == nullptr || indexOf (c) < 0)
        return;

    {
        const juce::ScopedLock sl (listLock);
        const juce::ScopedLock cl (clientLock);
        // With 0 wanted, the pass below closes the client if it was initialised and leaves it
        // alone otherwise.
        clients.getReference (indexOf (c)).desiredState = 0;
    }

    c->removeComponentListener (this);
    // Both locks are released before this wait. updateClients() takes them on the render thread,
    // so holding them here would deadlock.
    runOnRenderThread ([this] { updateClients (false, false); });

    const juce::ScopedLock sl (listLock);

    if (const int index = indexOf (c); index >= 0)
    {
        clients.getReference (index).component = nullptr;
        // Array::remove gives storage back once less than half of it is used.
        clients.remove (index);
        clients.ensureStorageAllocated (4);
    }
}

void GlContextHolder::updateClients (bool closing, bool rendering)
{
    // Clients are sorted under the locks, but their creation and render calls run after the locks
    // are released. A newly shown client (current 0, desired 1) is initialised in this pass,
    // stored as 1 and rendered from the next pass on.
    juce::Array<juce::Component*> toInitialise, toRender;

    {
        const juce::ScopedLock sl (listLock);
        const juce::ScopedLock cl (clientLock);

        for (auto& c : clients)
        {
            if (c.component == nullptr)
                continue;

            // Closing overrides the wish for this pass only. desiredState is left as it is, so a
            // new context initialises the same clients again.
            const int desired = closing ? 0 : c.desiredState;

            if (c.currentState == 1 && desired == 1)
                toRender.add (c.component);
            else if (c.currentState == 0 && desired == 1)
                toInitialise.add (c.component);
            else if (c.currentState == 1 && desired == 0)
                if (auto* r = dynamic_cast<juce::OpenGLRenderer*> (c.component))
                    r->openGLContextClosing();

            c.currentState = desired;
        }
    }

    for (auto* c : toInitialise)
        if (auto* r = dynamic_cast<juce::OpenGLRenderer*> (c))
            r->newOpenGLContextCreated();

    if (! rendering)
        return;

    const float scale = getRenderingScale();

    for (auto* c : toRender)
    {
        // The client may sit several parents deep, so its bounds are converted to the target's
        // coordinates first.
        const auto bounds = target.getLocalArea (c, c->getLocalBounds());
        prepareViewport (getClientViewport (bounds, target.getHeight(), scale));

        if (auto* r = dynamic_cast<juce::OpenGLRenderer*> (c))
            r->renderOpenGL();
    }
}

// Rounds the edges rather than the size, then flips y. Bounds (10, 20, 101, 50) in an editor 200
// high at scale 1.5 give left 15, top 30, right 166.5 raised to 167, bottom 105 and H 300, so the
// viewport is (15, 195, 152, 75).
juce::Rectangle<int> GlContextHolder::getClientViewport (juce::Rectangle<int> b, int editorHeight, float scale)
{
    auto saturate = [] (double v) { return checkedInt (v, 0); };

    const double s = scale;
    const int H = saturate (std::ceil (editorHeight * s));
    const int left = saturate (std::floor (b.getX() * s));
    const int top = saturate (std::floor (b.getY() * s));
    const int right = saturate (std::ceil (b.getRight() * s));
    const int bottom = saturate (std::ceil (b.getBottom() * s));
    return { left, H - bottom, right - left, bottom - top };
}

void GlContextHolder::renderOpenGL()
{
    clearContext();
    updateClients (false, true);
}

void GlContextHolder::prepareViewport (juce::Rectangle<int> v)
{
    using namespace juce::gl;
    glViewport (v.getX(), v.getY(), v.getWidth(), v.getHeight());
    glClearColor (backgroundColour.getFloatRed(), backgroundColour.getFloatGreen(), backgroundColour.getFloatBlue(),
                  backgroundColour.getFloatAlpha());
    glClear (GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

void GlContextHolder::clearContext()
{
    juce::OpenGLHelpers::clear (backgroundColour);
}

void GlContextHolder::runOnRenderThread (std::function<void()> job)
{
    // The final true blocks the caller until the job has run, so a job may use objects that live
    // only as long as the call.
    if (context.isAttached())
        context.executeOnGLThread ([job] (juce::OpenGLContext&) { job(); }, true);
    else
        job();
}

} // namespace taiv
