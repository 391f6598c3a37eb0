/*
 * Paints a script panel and keeps it registered with the OpenGL holder of the editor it sits in.
 * New drawing actions and moves in the component hierarchy both lead to a check of that
 * registration. Painting picks one of three sources: the animation, the recorded actions or the
 * default look. A click on the close button is passed on to the script panel behind this
 * component, which is found through the parent's wrappers.
 */
#include "ui/interface/BorderPanel.h"

#include "pools/SharedImageCache.h"
#include "scripting/api/ScriptPanel.h"
#include "ui/GlContextHolder.h"
#include "ui/floating_tiles/FloatingTilePopup.h"
#include "ui/interface/ScriptContentComponent.h"
#include "ui/interface/ScriptCreatedComponentWrapper.h"

namespace taiv
{

BorderPanel::BorderPanel (DrawActions::Handler* handler) : drawHandler (handler)
{
    markSkipScreenshot (*this);

    const auto icon = getCloseIcon();
    // The button keeps its size and scales the 48 pixel icon into it. The last two colours lay a
    // faint white over the icon, about 5% on hover and 10% when pressed.
    closeButton.setImages (false, true, true, icon, 1.0f, {}, icon, 1.0f, juce::Colour (0x0dffffff), icon, 1.0f,
                           juce::Colour (0x1affffff));
    closeButton.addListener (this);
    addAndMakeVisible (closeButton);

    if (handler != nullptr)
        handler->addDrawActionListener (this);
}

BorderPanel::~BorderPanel()
{
    // Before the renderer part goes: the holder may still call it while it unregisters.
    if (auto* h = glHolder.get())
        h->unregisterOpenGlRenderer (this);

    if (auto* h = drawHandler.get())
        h->removeDrawActionListener (this);

    closeButton.removeListener (this);
}

void BorderPanel::newPaintActionsAvailable()
{
    // The registration is settled before the repaint, so the new drawing finds its context holder
    // in place.
    updateOpenGlClient();
    repaint();
}

void BorderPanel::parentHierarchyChanged()
{
    MouseCallbackComponent::parentHierarchyChanged();
    updateOpenGlClient();
}

GlContextHolder* BorderPanel::getGlContextHolder() const
{
    return glHolder.get();
}

bool BorderPanel::drawsWithOpenGl() const
{
    auto* h = drawHandler.get();

    if (h == nullptr)
        return false;

    DrawActions::Handler::Iterator published (h);

    for (int i = 0; i < published.getNumActions(); ++i)
        if (auto* a = published.getAction (i); a != nullptr && a->usesOpenGl())
            return true;

    return false;
}

void BorderPanel::updateOpenGlClient()
{
    auto* current = glHolder.get();

    // A panel without shader actions does not join a holder. Once it has joined, it stays a client
    // even if a later drawing needs no OpenGL, and leaves only when the search finds another
    // holder or none.
    if (current == nullptr && ! drawsWithOpenGl())
        return;

    auto* found = GlContextHolder::findFor (*this);

    if (found == current)
        return;

    // The old holder is left before the new one is joined, so the panel is not a client of both.
    if (current != nullptr)
        current->unregisterOpenGlRenderer (this);

    glHolder = found;

    if (found != nullptr)
        found->registerOpenGlRenderer (this);
}

juce::Image BorderPanel::getCloseIcon()
{
    // A hash of our own for the cache; the icon is drawn, not loaded. The
    // engine's cache, not JUCE's, as for the look-and-feels' images.
    constexpr juce::int64 closeIconCacheId = 0x7a61726e636c6f73;

    auto icon = SharedImageCache::get (closeIconCacheId);

    if (icon.isValid())
        return icon;

    icon = juce::Image (juce::Image::ARGB, 48, 48, true);
    {
        // The inner scope ends the Graphics object, so drawing is finished before the image goes
        // into the cache.
        juce::Graphics g (icon);
        g.setColour (juce::Colours::white.withAlpha (0.85f));
        g.drawEllipse (4.0f, 4.0f, 40.0f, 40.0f, 3.0f);

        juce::Path cross;
        cross.startNewSubPath (16.0f, 16.0f);
        cross.lineTo (32.0f, 32.0f);
        cross.startNewSubPath (32.0f, 16.0f);
        cross.lineTo (16.0f, 32.0f);
        g.strokePath (cross, juce::PathStrokeType (4.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    SharedImageCache::add (icon, closeIconCacheId);
    return icon;
}

juce::Rectangle<float> BorderPanel::getDefaultLookArea (float w, float h, float b, bool popup)
{
    // A stroke is centred on its outline, so an inset of half the border keeps it inside the
    // bounds. For 100 x 50 with border 2 the area is (1, 1, 98, 48), and as a popup (13, 13, 74,
    // 24).
    float x = b / 2.0f, y = b / 2.0f;
    float width = juce::jmax (0.0f, w - b), height = juce::jmax (0.0f, h - b);

    if (popup)
    {
        x += popupInset;
        y += popupInset;
        width = juce::jmax (0.0f, width - 2.0f * popupInset);
        height = juce::jmax (0.0f, height - 2.0f * popupInset);
    }

    // Catches a border or inset that uses up the whole panel, and a negative border that would
    // push the origin outside.
    if (width <= 0.0f || height <= 0.0f || x < 0.0f || y < 0.0f)
        return {};

    return { x, y, width, height };
}

void BorderPanel::paint (juce::Graphics& g)
{
    // The lock holds the animation alive for this paint, and a live animation hides both other
    // looks.
    if (auto a = animation.lock())
    {
        a->render (g);
        return;
    }

    if (isUsingCustomImage)
    {
        // An opaque component promises to cover all its pixels, and the recorded actions may leave
        // gaps.
        if (isOpaque())
            g.fillAll (juce::Colour (0xff000000));

        if (auto* h = drawHandler.get())
        {
            DrawActions::Handler::Iterator it (h);
            it.render (g, this);
        }

        return;
    }

    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto area = getDefaultLookArea (w, h, borderSize, isPopupPanel);

    if (area.isEmpty())
        return;

    // The gradient spans the full panel height, not the inset area, so a popup's fill starts and
    // ends slightly within it.
    g.setGradientFill (juce::ColourGradient (colour1, 0.0f, 0.0f, colour2, 0.0f, h, false));
    g.fillRoundedRectangle (area, borderRadius);
    g.setColour (borderColour);
    g.drawRoundedRectangle (area, borderRadius, borderSize);
}

void BorderPanel::resized()
{
    // The popup flag is a plain field, so a change to it reaches the button only at the next call
    // of this method. At width 300 the button sits at x = 276.
    if (isPopupPanel)
    {
        closeButton.setVisible (true);
        closeButton.setBounds (getWidth() - closeButtonSize, 0, closeButtonSize, closeButtonSize);
    }
    else
        closeButton.setVisible (false);
}

void BorderPanel::buttonClicked (juce::Button*)
{
    auto* cc = findParentComponentOfClass<ScriptContentComponent>();
    auto* content = cc != nullptr ? cc->getContent() : nullptr;

    if (content == nullptr)
        return;

    for (int i = 0; i < cc->getNumWrappers(); ++i)
    {
        auto* w = cc->getWrapper (i);

        if (w == nullptr || w->getComponent() != this)
            continue;

        // The wrapper's index is also the index of the script component in the content, which
        // leads from this view to its panel.
        auto* panel = dynamic_cast<ScriptingApi::Content::ScriptPanel*> (content->getComponent (w->getIndex()));

        if (panel == nullptr)
            return;

        panel->setShownAsPopup (false);
        panel->repaintWithChildPanels();
        panel->triggerAsyncUpdate();
        return;
    }
}

} // namespace taiv
