#pragma once

#include "scripting/graphics/DeferredFont.h"
#include "scripting/graphics/DrawActions.h"
#include "script_objects/ScriptingObject.h"

namespace taiv
{
namespace ScriptingObjects
{

/** "Graphics": what a paint routine or a look-and-feel function draws with. No
    method paints: each converts its arguments and records draw actions in the
    handler, which the painter flushes after the run and replays on the message
    thread. Methods run on the thread of the calling script and never raise a
    script error; bad arguments fall back quietly. */
class GraphicsObject : public ConstScriptingObject
{
public:
    /** A painter whose script loads images by name: a script panel, a scripted
        look-and-feel. drawImage finds images through it; any other parent
        draws the placeholder. */
    struct ImageProvider
    {
        virtual ~ImageProvider() = default;

        /** The image of the first entry loaded under exactly this name; null when
            there is none or its image is gone. */
        virtual juce::Image getLoadedImage (const juce::String& name) const = 0;
    };

    /** parent: the script object that owns the painter (may be null). */
    using Ptr = juce::ReferenceCountedObjectPtr<GraphicsObject>;

    GraphicsObject (ProcessorWithScriptingContent* owner, ConstScriptingObject* parent);
    ~GraphicsObject() override;

    juce::Identifier getObjectName() const override { return "Graphics"; }

    DrawActions::Handler& getDrawHandler() noexcept { return drawActionHandler; }

    /** The font of the last setFont, made now if nothing measured with it yet. */
    const juce::Font& getCurrentFont() const { return currentFont.get(); }

    // The methods that do more than record one action.
    void setFont (const juce::var& name, const juce::var& size, const juce::var* spacing);
    void setGradientFill (const juce::var& data);
    void drawImage (const juce::var& name, const juce::var& area, const juce::var& xOffset, const juce::var& yOffset);
    void drawTriangle (const juce::var& area, const juce::var& angle, const juce::var* thickness);
    void fillPath (const juce::var& path, const juce::var& area);
    void drawPath (const juce::var& path, const juce::var& area, const juce::var& strokeType);
    void drawDropShadowFromPath (const juce::var& path, const juce::var& area, const juce::var& colour,
                                 const juce::var& radius, const juce::var& offset);
    void drawMultiLineText (const juce::var& text, const juce::var& xy, const juce::var& maxWidth,
                            const juce::var& alignment, const juce::var& leading);
    void beginBlendLayer (const juce::var& mode, const juce::var& alpha);
    void applyMask (const juce::var& path, const juce::var& area, const juce::var& invert);
    void addNoise (const juce::var& data);
    void addPostAction (DrawActions::PostActionBase* p);

    /** Records the transform unless, with those recorded before it in this
        list, it would move drawing beyond the range the rasteriser holds: each
        rotation or mirror about a far point moves the origin further. */
    void addTransform (const juce::AffineTransform& t);

    void record (DrawActions::ActionBase* a) { drawActionHandler.addDrawAction (a); }

private:
    static juce::Font findFont (const MainController* mc, const juce::String& name, float height);

    /** (0, 0, width, height) of the panel that owns this object; empty otherwise. */
    juce::Rectangle<int> getDefaultNoiseArea() const;

    DeferredFont currentFont;
    juce::WeakReference<ConstScriptingObject> parent;
    juce::Result lastResult = juce::Result::ok();
    DrawActions::Handler drawActionHandler;

    // All transforms recorded into the current list, as if one applied the next.
    juce::AffineTransform recordedTransform;
    juce::uint32 recordedTransformList = 0;
};

} // namespace ScriptingObjects
} // namespace taiv
