#pragma once

#include "ui/floating_tiles/ScrollbarFader.h"
#include "widgets/PathFactory.h"
#include "widgets/TaivShapeButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace taiv
{

/** Marks a component that screenshots of the interface leave out. */
void markSkipScreenshot (juce::Component& c);

/** One component shown over the root tile next to a point of another (the
    attached) component, with a close button and a move toggle that detaches
    it so it can be dragged. Owns the shown component. Follows the attached
    component and closes when it goes. Paints nothing itself. Message thread. */
class FloatingTilePopup : public juce::Component,
                          public juce::Button::Listener,
                          public juce::ComponentListener
{
public:
    static constexpr int colourIdItem = 0x1001700;

    class CloseButton : public juce::Button
    {
    public:
        CloseButton();
        void resized() override;
        void paintButton (juce::Graphics& g, bool isHighlighted, bool isDown) override;

    private:
        juce::Path cross;
    };

    /** The four-way arrow of the move button, whatever the name. */
    class Factory : public PathFactory
    {
    public:
        juce::Path createPath (const juce::String& name) const override;
    };

    FloatingTilePopup (juce::Component* content, juce::Component* attachedComponent, juce::Point<int> point);
    ~FloatingTilePopup() override;

    /** Places the popup next to its point, or closes it when the attached
        component is gone. */
    void updatePosition();

    /** Lets go of the attached component and closes. */
    void deleteAndClose();

    /** 22 when the content has a name that is not blank. */
    int getTitleHeight() const;

    juce::Rectangle<int> getSizeForContent (int cw, int ch) const;

    bool isArrowAtBottom() const noexcept { return arrowAtBottom; }
    int getArrowX() const noexcept { return arrowX; }
    bool isDetached() const { return moveButton.getToggleState(); }
    juce::Component* getContent() const noexcept { return content.get(); }
    juce::Component* getAttachedComponent() const noexcept { return attachedComponent.getComponent(); }
    CloseButton& getCloseButton() noexcept { return *closeButton; }
    TaivShapeButton& getMoveButton() noexcept { return moveButton; }

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics&) override {}
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;
    void buttonClicked (juce::Button* b) override;
    void componentMovedOrResized (juce::Component& c, bool wasMoved, bool wasResized) override;
    void componentBeingDeleted (juce::Component& c) override;

private:
    void forgetAttachedComponent();

    bool arrowAtBottom = false;
    int arrowX = -1;
    bool dragging = false;
    juce::ComponentDragger dragger;
    juce::ComponentBoundsConstrainer constrainer;
    Factory factory;
    juce::Component::SafePointer<juce::Component> attachedComponent;
    juce::Point<int> point;
    std::unique_ptr<juce::Component> content;
    std::unique_ptr<CloseButton> closeButton;
    TaivShapeButton moveButton;

    JUCE_DECLARE_NON_COPYABLE (FloatingTilePopup)
};

/** A scrolling frame around a tall component: at most three quarters of the
    window high, with a resize strip along its bottom and a maximise toggle.
    Owns the wrapped component. Message thread. */
class ResizableViewport : public juce::Component,
                          public PathFactory,
                          public juce::Button::Listener,
                          public juce::ComponentListener
{
public:
    ResizableViewport (juce::Component* wrapped, int maximumHeight);
    ~ResizableViewport() override;

    void resized() override;
    void componentMovedOrResized (juce::Component& c, bool wasMoved, bool wasResized) override;
    void buttonClicked (juce::Button* b) override;
    juce::Path createPath (const juce::String& name) const override;

    juce::Viewport& getViewport() noexcept { return viewport; }
    TaivShapeButton& getMaximiseButton() noexcept { return *maxButton; }
    juce::ResizableEdgeComponent& getResizer() noexcept { return resizer; }
    int getRestoreHeight() const noexcept { return restoreHeight; }

private:
    int getMaximisedHeight() const;

    juce::ResizableEdgeComponent resizer;
    juce::Viewport viewport;
    ScrollbarFader::Laf scrollbarLook;
    std::unique_ptr<TaivShapeButton> maxButton;
    int maxHeight = 0;
    int restoreHeight = 0;
    juce::Component::SafePointer<juce::Component> viewed;

    JUCE_DECLARE_NON_COPYABLE (ResizableViewport)
};

} // namespace taiv
