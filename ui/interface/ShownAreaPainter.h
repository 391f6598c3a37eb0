#pragma once

#include "scripting/api/ScriptingApiContent.h"
#include "ui/interface/BorderPanel.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace taiv
{

/** Paints a live component wider or higher than a component's own images are
    made (Content::ScriptComponent::maxPixelSize) in work bounded by what shows
    of it, while its bounds keep the script's full size.

    JUCE fills a list of rectangles (every drawRect of a look-and-feel) over the
    list's whole extent before it clips, in time and memory that grow with the
    component however little of it shows; a component buffered to an image
    makes that image as large as itself. While installed, everything the
    component and its children draw passes a context that cuts such lists to
    the clip, and the children are not buffered (their buffering comes back
    when the component is small again). Message thread. */
class ShownAreaPainter : public juce::CachedComponentImage
{
public:
    explicit ShownAreaPainter (juce::Component& owner);
    ~ShownAreaPainter() override;

    /** Installs a painter on a component larger than the limit, or takes an
        installed one away from one that is not. Components that already draw
        only what shows (a panel's recorded drawing, a plain viewport) are left
        as they are. */
    static void updateFor (juce::Component& c);

    static bool isInstalledOn (const juce::Component& c);

    void paint (juce::Graphics& g) override;
    bool invalidateAll() override { return true; }
    bool invalidate (const juce::Rectangle<int>&) override { return true; }
    void releaseResources() override {}

    /** The context the painter draws through, for whatever else must draw
        a large component (tests paint through it). */
    class ClippingContext;

private:
    juce::Component& owner;
    bool ownerWasBuffered = false;
    juce::Array<juce::Component::SafePointer<juce::Component>> unbuffered;

    JUCE_DECLARE_NON_COPYABLE (ShownAreaPainter)
};

/** Forwards every call to another context; fills of a rectangle list are cut
    to the clip (and two pixels around it, for anti-aliased edges) first. */
class ShownAreaPainter::ClippingContext : public juce::LowLevelGraphicsContext
{
public:
    explicit ClippingContext (juce::LowLevelGraphicsContext& target) : target (target) {}

    bool isVectorDevice() const override { return target.isVectorDevice(); }
    void setOrigin (juce::Point<int> o) override { target.setOrigin (o); }
    void addTransform (const juce::AffineTransform& t) override { target.addTransform (t); }
    float getPhysicalPixelScaleFactor() override { return target.getPhysicalPixelScaleFactor(); }
    bool clipToRectangle (const juce::Rectangle<int>& r) override { return target.clipToRectangle (r); }
    bool clipToRectangleList (const juce::RectangleList<int>& r) override { return target.clipToRectangleList (r); }
    void excludeClipRectangle (const juce::Rectangle<int>& r) override { target.excludeClipRectangle (r); }
    void clipToPath (const juce::Path& p, const juce::AffineTransform& t) override { target.clipToPath (p, t); }
    void clipToImageAlpha (const juce::Image& i, const juce::AffineTransform& t) override { target.clipToImageAlpha (i, t); }
    bool clipRegionIntersects (const juce::Rectangle<int>& r) override { return target.clipRegionIntersects (r); }
    juce::Rectangle<int> getClipBounds() const override { return target.getClipBounds(); }
    bool isClipEmpty() const override { return target.isClipEmpty(); }
    void saveState() override { target.saveState(); }
    void restoreState() override { target.restoreState(); }
    void beginTransparencyLayer (float opacity) override { target.beginTransparencyLayer (opacity); }
    void endTransparencyLayer() override { target.endTransparencyLayer(); }
    void setFill (const juce::FillType& f) override { target.setFill (f); }
    void setOpacity (float o) override { target.setOpacity (o); }
    void setInterpolationQuality (juce::Graphics::ResamplingQuality q) override { target.setInterpolationQuality (q); }
    void fillAll() override { target.fillAll(); }
    void fillRect (const juce::Rectangle<int>& r, bool replace) override { target.fillRect (r, replace); }
    void fillRect (const juce::Rectangle<float>& r) override { target.fillRect (r); }
    void fillRectList (const juce::RectangleList<float>& list) override;
    void fillPath (const juce::Path& p, const juce::AffineTransform& t) override { target.fillPath (p, t); }
    void drawImage (const juce::Image& i, const juce::AffineTransform& t) override { target.drawImage (i, t); }
    void drawLine (const juce::Line<float>& l) override { target.drawLine (l); }
    void setFont (const juce::Font& f) override { target.setFont (f); }
    const juce::Font& getFont() override { return target.getFont(); }
    void drawGlyph (int glyph, const juce::AffineTransform& t) override { target.drawGlyph (glyph, t); }
    bool drawTextLayout (const juce::AttributedString& s, const juce::Rectangle<float>& r) override
    {
        return target.drawTextLayout (s, r);
    }

private:
    juce::LowLevelGraphicsContext& target;
};

//==============================================================================

namespace ShownAreaPainterDetail
{

inline bool isLarge (const juce::Component& c)
{
    constexpr int limit = ScriptingApi::Content::ScriptComponent::maxPixelSize;
    return c.getWidth() > limit || c.getHeight() > limit;
}

inline bool drawsOnlyWhatShows (const juce::Component& c)
{
    return dynamic_cast<const BorderPanel*> (&c) != nullptr || dynamic_cast<const juce::Viewport*> (&c) != nullptr;
}

/** JUCE's image of setBufferedToImage is the only other kind the interface uses. */
inline bool isBuffered (const juce::Component& c)
{
    auto* image = c.getCachedComponentImage();
    return image != nullptr && dynamic_cast<ShownAreaPainter*> (image) == nullptr;
}

inline void unbufferChildren (juce::Component& c, juce::Array<juce::Component::SafePointer<juce::Component>>& unbuffered)
{
    for (auto* child : c.getChildren())
    {
        if (isBuffered (*child))
        {
            child->setBufferedToImage (false);
            unbuffered.add (child);
        }

        unbufferChildren (*child, unbuffered);
    }
}

} // namespace ShownAreaPainterDetail

inline ShownAreaPainter::ShownAreaPainter (juce::Component& o) : owner (o)
{
    ShownAreaPainterDetail::unbufferChildren (owner, unbuffered);
}

inline ShownAreaPainter::~ShownAreaPainter()
{
    for (auto& c : unbuffered)
        if (c != nullptr && c->getCachedComponentImage() == nullptr)
            c->setBufferedToImage (true);
}

inline void ShownAreaPainter::updateFor (juce::Component& c)
{
    using namespace ShownAreaPainterDetail;
    const bool wanted = isLarge (c) && ! drawsOnlyWhatShows (c);

    if (wanted == isInstalledOn (c))
        return;

    if (! wanted)
    {
        const bool wasBuffered = static_cast<ShownAreaPainter*> (c.getCachedComponentImage())->ownerWasBuffered;
        c.setCachedComponentImage (nullptr);
        c.setBufferedToImage (wasBuffered);
        return;
    }

    // JUCE's own image of a buffered component would be as large as it.
    const bool wasBuffered = isBuffered (c);

    if (wasBuffered)
        c.setBufferedToImage (false);

    auto* painter = new ShownAreaPainter (c);
    painter->ownerWasBuffered = wasBuffered;
    c.setCachedComponentImage (painter);
}

inline bool ShownAreaPainter::isInstalledOn (const juce::Component& c)
{
    return dynamic_cast<ShownAreaPainter*> (c.getCachedComponentImage()) != nullptr;
}

inline void ShownAreaPainter::paint (juce::Graphics& g)
{
    ClippingContext clipping (g.getInternalContext());
    juce::Graphics shown (clipping);
    owner.paintEntireComponent (shown, false);
}

inline void ShownAreaPainter::ClippingContext::fillRectList (const juce::RectangleList<float>& list)
{
    const auto scale = target.getPhysicalPixelScaleFactor();
    auto shown = list;

    if (shown.clipTo (target.getClipBounds().toFloat().expanded (2.0f / juce::jmax (scale, 1.0e-3f))))
        target.fillRectList (shown);
}

} // namespace taiv
