#pragma once

#include "ui/GlContextHolder.h"

#include <memory>

namespace taiv
{

/** The base of the engine's top-level windows (the plug-in editor is one): popups that
    must stay inside the window (call-out boxes, autocomplete lists) look for it among
    their parents. Owns the window's OpenGL attachment when it has one. */
class TopLevelWindowWithOptionalOpenGL
{
public:
    virtual ~TopLevelWindowWithOptionalOpenGL() = default;

    /** The first parent of c (c itself included) that is such a window, as a component. */
    static juce::Component* findIn (juce::Component* c)
    {
        for (; c != nullptr; c = c->getParentComponent())
            if (dynamic_cast<TopLevelWindowWithOptionalOpenGL*> (c) != nullptr)
                return c;

        return nullptr;
    }

protected:
    std::unique_ptr<GlContextHolder> contextHolder;
};

} // namespace taiv
