/*
 * Shows a markdown help text as a ready-drawn image in a call-out box. setHelpText parses the text
 * into the renderer, and a click has createPopupContent draw it at popupWidth and opens the box
 * over the top-level window. As a listener of its owner the button copies position and visibility,
 * and it deletes itself when the owner is deleted. Code that holds the button in a unique_ptr must
 * therefore reset that before the owner goes, as DocUpdaterDialog's destructor does.
 */
#include "ui/documentation/MarkdownHelpButton.h"

#include "ui/TopLevelWindowWithOptionalOpenGL.h"

namespace taiv
{

void MarkdownHelpButton::MarkdownHelp::mouseDown (const juce::MouseEvent&)
{
    if (auto* box = findParentComponentOfClass<juce::CallOutBox>())
        box->dismiss();
}

void MarkdownHelpButton::MarkdownHelp::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff333333));

    if (image.isValid() && ! g.isClipEmpty())
        g.drawImageAt (image, popupMargin, popupMargin);
}

//==============================================================================
juce::Path MarkdownHelpButton::createHelpIcon()
{
    // A ring with a question mark cut out of it.
    juce::Path p;
    p.addEllipse (0.0f, 0.0f, 16.0f, 16.0f);
    p.addEllipse (6.8f, 11.0f, 2.4f, 2.4f);
    juce::Path hook;
    hook.addCentredArc (8.0f, 6.0f, 3.0f, 3.0f, 0.0f, -juce::MathConstants<float>::halfPi,
                        juce::MathConstants<float>::pi, true);
    hook.lineTo (8.0f, 10.0f);
    // Turns the open line into the outline of a 1.8 wide stroke; filled as it is, the arc would
    // become a solid blob.
    juce::PathStrokeType (1.8f).createStrokedPath (hook, hook);
    p.addPath (hook);
    // Even-odd filling does the cutting: a point inside both the disc and the dot or hook is
    // covered twice and stays empty.
    p.setUsingNonZeroWinding (false);
    return p;
}

MarkdownHelpButton::MarkdownHelpButton()
    : juce::ShapeButton ("?", juce::Colour (0xb2ffffff), juce::Colours::white, juce::Colours::white)
{
    setWantsKeyboardFocus (false);
    setShape (createHelpIcon(), false, true, true);
    setSize (buttonSize, buttonSize);
    addListener (this);
}

MarkdownHelpButton::~MarkdownHelpButton()
{
    if (auto* o = owner.getComponent())
        o->removeComponentListener (this);

    renderer.reset();
}

void MarkdownHelpButton::attachTo (juce::Component* newOwner, AttachmentType type)
{
    // Without this the previous owner would go on moving and hiding the button.
    if (auto* o = owner.getComponent())
        o->removeComponentListener (this);

    owner = newOwner;
    attachmentType = type;

    if (newOwner == nullptr)
        return;

    // The button becomes a sibling of its owner, because getBoundsFor works in the parent's
    // coordinates. The owner needs a parent by now, or the button is added nowhere.
    if (auto* p = newOwner->getParentComponent())
        p->addAndMakeVisible (this);

    setVisible (newOwner->isVisible());
    newOwner->addComponentListener (this);
    // Places the button now; the listener reports later changes only.
    componentMovedOrResized (*newOwner, true, true);
}

void MarkdownHelpButton::setHelpText (const juce::String& markdownText)
{
    if (renderer == nullptr)
    {
        renderer = std::make_unique<MarkdownRenderer> (juce::String());
        renderer->setStyleData (styleData);
    }

    renderer->setMarkdownText (markdownText);
    renderer->setImageProvider (new MarkdownParser::ImageProvider (renderer.get()));
    renderer->setStyleData (styleData);

    if (renderer->getMarkdownText().isNotEmpty())
        renderer->setMarkdownText (renderer->getMarkdownText());

    renderer->parse();
}

std::unique_ptr<juce::Component> MarkdownHelpButton::createPopupContent()
{
    if (renderer == nullptr)
        return nullptr;

    const auto height = (int) renderer->getHeightForWidth ((float) popupWidth);
    // A side of 0 would give an invalid image, so each is at least 1.
    juce::Image image (juce::Image::ARGB, juce::jmax (1, popupWidth), juce::jmax (1, height), true);
    {
        juce::Graphics g (image);
        renderer->draw (g, { 0.0f, 0.0f, (float) image.getWidth(), (float) image.getHeight() });
    }

    auto help = std::make_unique<MarkdownHelp> (image);

    // The margins count: an image 660 high makes 660 + 2 * 20 = 700 and is shown directly, one of
    // 661 goes into the viewport.
    if (help->getHeight() <= maxPopupHeight)
        return help;

    auto viewport = std::make_unique<juce::Viewport>();
    const auto width = help->getWidth() + viewport->getScrollBarThickness();
    // The viewport takes over ownership and deletes the help with itself.
    viewport->setViewedComponent (help.release(), true);
    viewport->setSize (width, maxPopupHeight);
    viewport->setScrollBarsShown (true, false, true, false);
    return viewport;
}

void MarkdownHelpButton::buttonClicked (juce::Button*)
{
    if (renderer == nullptr)
        return;

    // A second click closes the open help.
    if (auto* box = popup.getComponent())
    {
        box->dismiss();
        return;
    }

    auto* window = TopLevelWindowWithOptionalOpenGL::findIn (getParentComponent());

    if (window == nullptr)
        return;

    auto content = createPopupContent();
    const auto area = window->getLocalArea (getParentComponent(), getBounds());
    auto& box = juce::CallOutBox::launchAsynchronously (std::move (content), area, window);
    box.setWantsKeyboardFocus (! ignoreKeyboardFocus);
    // The box deletes itself once dismissed; the SafePointer then reads null and the next click
    // opens a new one.
    popup = &box;
}

// For an owner at (100, 50) sized 200 x 30, TopRight gives (284, 34), just above the right corner,
// Left gives (80, 52), and OverlayRight centres the button in the last 20 pixels at (282, 57).
juce::Rectangle<int> MarkdownHelpButton::getBoundsFor (juce::Rectangle<int> b, int type, juce::Rectangle<int> current)
{
    const auto x = b.getX(), y = b.getY(), w = b.getWidth(), h = b.getHeight();
    const auto centredY = y + (h - buttonSize) / 2;

    switch (type)
    {
        case Overlay: return { x + (w - buttonSize) / 2, centredY, buttonSize, buttonSize };
        case OverlayLeft: return { w < 20 ? x + (w - buttonSize) / 2 : x + 2, centredY, buttonSize, buttonSize };
        case OverlayRight:
        {
            const auto m = juce::jmin (w, 20);
            return { x + w - m + (m - buttonSize) / 2, centredY, buttonSize, buttonSize };
        }
        case TopRight: return { x + w - buttonSize, y - buttonSize, buttonSize, buttonSize };
        case Left: return { x - 20, y + 2, buttonSize, buttonSize };
        default: return current;
    }
}

void MarkdownHelpButton::componentMovedOrResized (juce::Component& c, bool, bool)
{
    // The bounds in the parent are the transformed ones when the owner has a transform.
    setBounds (getBoundsFor (c.getBoundsInParent(), attachmentType, getBounds()));
}

void MarkdownHelpButton::componentVisibilityChanged (juce::Component& c)
{
    setVisible (c.isVisible());
}

void MarkdownHelpButton::componentBeingDeleted (juce::Component& c)
{
    c.removeComponentListener (this);
    // Cleared first, so that the destructor doesn't unregister from the dying owner a second time.
    owner = nullptr;

    if (auto* p = getParentComponent())
        p->removeChildComponent (this);

    // No member may be touched after this line.
    delete this;
}

} // namespace taiv
