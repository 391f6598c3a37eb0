/*
 * Replays a shader draw: compiles the shader when it is dirty, fills the area through the ShaderGl
 * backend and hands captured pixels back to the shader. A screenshot paint that finds a cached
 * buffer returns before any backend call. Otherwise the order matters: the compile outcome decides
 * whether to draw, geometry is set before the fill, and pixels are read after it.
 */
#include "scripting/graphics/ShaderDrawAction.h"

namespace taiv
{
namespace ScriptedDrawActions
{

void addShader::perform (juce::Graphics& g)
{
    auto* s = shader.get();

    if (s == nullptr)
        return;

    auto custom = s->getCustomShader();

    if (custom == nullptr)
        return;

    const float scale = handler != nullptr ? handler->displayScale.load() : 1.0f;

    if (ScreenshotListener::screenshotPaintInProgress())
    {
        if (auto buffer = s->getCachedBuffer())
        {
            // The buffer holds physical pixels, so it is shrunk before it is moved: at scale 2, a
            // capture 200 pixels wide covers 100 units from the area's left edge.
            if (buffer->data.isValid() && ! g.isClipEmpty())
                g.drawImageTransformed (buffer->data, juce::AffineTransform::scale (1.0f / scale)
                                                          .translated ((float) area.getX(), (float) area.getY()));

            return;
        }
    }

    auto& gl = ShaderGl::getBackend();
    auto& context = g.getInternalContext();

    if (s->isDirty())
    {
        const auto statistics = gl.createStatistics();
        auto r = gl.checkCompilation (*custom, context);

        if (r.failed() && r.getErrorMessage().isEmpty())
            r = juce::Result::fail ("Unknown Error");

        s->setCompileOutcome (r, statistics);
    }

    // The result comes from the shader, not from the block above, so a replay that skipped
    // compiling still respects an earlier failure.
    const bool drawn = s->getCompileResult().wasOk() && gl.isOpenGLContext (context);

    if (drawn)
    {
        const auto renderArea = handler != nullptr ? handler->renderArea : juce::Rectangle<int>();
        s->setDrawGeometry (renderArea, scale, area.toFloat());

        // Must be read before enableBlending overwrites the factors.
        const auto saved = gl.getBlendState();
        const bool blend = s->isBlendEnabled();

        if (blend)
            gl.enableBlending (s->getSourceFactor(), s->getDestinationFactor());

        gl.fill (*custom, context, area);

        if (blend)
            gl.restoreBlendState (saved);

        if (s->isCacheEnabled() || s->isScreenshotPending())
        {
            const auto r = ShaderGl::getCaptureArea (area, scale);
            const int topLevelHeight = handler != nullptr ? handler->topLevelArea.getHeight() : 0;
            const auto readFrom = ShaderGl::getReadPosition (r, renderArea, topLevelHeight, scale);

            cachedBuffer = new ScreenshotListener::CachedImageBuffer (r.getWidth(), r.getHeight());
            gl.readPixels (readFrom.x, readFrom.y, cachedBuffer->data);
            ShaderGl::flipRows (cachedBuffer->data);
        }
    }

    s->handOverCapture (cachedBuffer);
}

} // namespace ScriptedDrawActions
} // namespace taiv
