#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace taiv
{

/** Shows one content scaled by a zoom factor inside a fixed frame. The two
    scroll bars hold the normalised scroll position of each axis (their range
    start, 0 .. 1). A content can be swapped behind a snapshot of the old one,
    and a component shown as a modal window over a darkened, blurred copy of
    what lies beneath. Owns the content, a pending content and the modal
    window. Message thread. */
class ZoomableViewport : public juce::Component,
                         public juce::ScrollBar::Listener,
                         public juce::ComponentListener,
                         public juce::Timer
{
public:
    /** Told of every zoom change. */
    struct ZoomListener
    {
        virtual ~ZoomListener() = default;
        virtual void zoomChanged (float newZoomFactor) = 0;

        JUCE_DECLARE_WEAK_REFERENCEABLE (ZoomListener)
    };

    /** A modal window: the component under a title strip, over a blurred copy
        of the view beneath; dragged by the mouse. Owns the component. */
    class Holder : public juce::Component,
                   public juce::ComponentListener
    {
    public:
        Holder (juce::Component* content, juce::Rectangle<int> sourceArea);
        ~Holder() override;

        void mouseDown (const juce::MouseEvent& e) override;
        void mouseDrag (const juce::MouseEvent& e) override;
        void paint (juce::Graphics& g) override;
        void resized() override;
        void componentMovedOrResized (juce::Component& c, bool wasMoved, bool wasResized) override;

        void setBackground (juce::Image image);
        const juce::Image& getBackground() const noexcept { return background; }
        juce::Component* getContent() const noexcept { return content.get(); }

        /** Centred in the parent, or beside the source area in a 150-pixel strip. */
        void updatePosition();

    private:
        void updateViewportAreas();

        juce::Image background;
        juce::Rectangle<int> sourceArea;
        std::unique_ptr<juce::Component> content;
        bool placed = false;
        juce::ComponentDragger dragger;
    };

    using Clock = std::function<juce::uint32()>;

    static constexpr int swapZoomDelay = 300;
    static constexpr int swapDelay = 500;
    static constexpr int swapTimerInterval = 30;

    /** The clock gives milliseconds; tests hand in their own. */
    explicit ZoomableViewport (juce::Component* content, Clock clock = {});
    ~ZoomableViewport() override;

    /** Above the maximum zoom the maximum is taken; a centre other than (0, 0)
        also scrolls so that this content point lies in the middle. */
    void setZoomFactor (float newZoom, juce::Point<float> centre);

    /** Zooms so that the area fills the view, centred. */
    void zoomToRectangle (juce::Rectangle<int> area);

    void makeSwapSnapshot (float direction);

    /** Ends a snapshot of makeSwapSnapshot without swapping the content: the
        content shows again, faded as far as the swap had got. */
    void finishSwapSnapshot();

    /** Swaps in a new content (owned from now on): the old one is frozen in a
        snapshot, the view zooms to the target after 300 ms and the new content
        replaces the old one after 500 ms. */
    void setNewContent (juce::Component* newContent, juce::Component* target);

    /** Shows the component (owned from now on) as the modal window; null closes it. */
    void showModalWindow (juce::Component* component, juce::Rectangle<int> sourceArea);

    void addZoomListener (ZoomListener* l) { zoomListeners.add (l); }

    void setMaxZoom (float newMaximum) noexcept { maxZoom = newMaximum; }
    float getMaxZoom() const noexcept { return maxZoom; }
    float getZoomFactor() const noexcept { return zoomFactor; }
    juce::Component* getContentComponent() const noexcept { return content.get(); }
    juce::Component* getPendingContent() const noexcept { return pendingContent.get(); }
    Holder* getModalWindow() const noexcept { return modalWindow.get(); }
    juce::Component& getDarkOverlay() noexcept { return darkOverlay; }
    juce::ScrollBar& getHorizontalScrollBar() noexcept { return hBar; }
    juce::ScrollBar& getVerticalScrollBar() noexcept { return vBar; }
    const juce::Image& getSwapImage() const noexcept { return swapImage; }
    juce::Rectangle<float> getModalSourceArea() const noexcept { return modalSourceArea; }
    juce::Rectangle<int> getModalTargetArea() const noexcept { return modalTargetArea; }
    void setModalAreas (juce::Rectangle<float> source, juce::Rectangle<int> target);

    void timerCallback() override;
    void scrollBarMoved (juce::ScrollBar* bar, double newRangeStart) override;
    void componentMovedOrResized (juce::Component& c, bool wasMoved, bool wasResized) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void performSwap();
    void positionContent();

    struct DarkOverlay : public juce::Component
    {
        void paint (juce::Graphics& g) override;
    };

    Clock clock;
    DarkOverlay darkOverlay;
    juce::Rectangle<float> modalSourceArea;
    juce::Rectangle<int> modalTargetArea;
    float zoomFactor = 1.0f;
    juce::ScrollBar hBar { false }, vBar { true };
    juce::Rectangle<float> swapBounds;
    juce::Image swapImage;
    float swapDirection = 0.0f;
    float swapAlpha = 1.0f;
    std::unique_ptr<Holder> modalWindow;
    std::unique_ptr<juce::Component> pendingContent;
    float maxZoom = 3.0f;
    juce::Array<juce::WeakReference<ZoomListener>> zoomListeners;
    std::unique_ptr<juce::Component> content;

    juce::uint32 swapStart = 0;
    bool swapZoomDone = true;
    juce::Rectangle<int> swapTargetArea;

    JUCE_DECLARE_NON_COPYABLE (ZoomableViewport)
};

} // namespace taiv
