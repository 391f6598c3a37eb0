#pragma once

#include "scripting/graphics/DrawActions.h"
#include "scripting/graphics/ScriptShader.h"

namespace taiv
{
namespace ScriptedDrawActions
{

/** Draws a shader object into an area of a panel. The first draw after an
    assembly compiles and records the outcome in the shader; an OpenGL draw
    sets and restores blending around the fill and captures the area when the
    shader caches or a screenshot waits. A software draw (an image, or no
    context) draws nothing, except the captured pixels while a screenshot is
    painted. Runs on the thread that paints the panel. */
struct addShader : public DrawActions::ActionBase
{
    addShader (DrawActions::Handler* h, ScriptingObjects::ScriptShader* s, juce::Rectangle<int> a)
        : handler (h), shader (s), area (a)
    {
    }

    void perform (juce::Graphics& g) override;
    bool usesOpenGl() const override { return true; }

    juce::WeakReference<DrawActions::Handler> handler;
    juce::WeakReference<ScriptingObjects::ScriptShader> shader;
    const juce::Rectangle<int> area;
    ScreenshotListener::CachedImageBuffer::Ptr cachedBuffer;
};

} // namespace ScriptedDrawActions
} // namespace taiv
