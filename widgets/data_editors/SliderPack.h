#pragma once

#include "data/SliderPackData.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace taiv
{

/** Shows a slider pack as a row of vertical bars and edits it with the mouse:
    click or drag (skipped bars are interpolated), a right-button line over many
    bars, double-click to reset. The bar audio code read last flashes. Holds the
    data weakly (a 128-value fallback of its own when none is given). Data events
    may come from any thread; the bars are only touched on the message thread.
    A bar is a slider component only while it shows: at least a pixel wide and
    inside what the editor's parents leave of it (a viewport's view, a panel, the
    window), following their scrolls, resizes and transforms and its own. An
    image of more than shows (a snapshot of the whole content) draws the other
    bars in paint, the same way, as far as the image reaches. A pack holds up to 65,536
    values, and a component per value is what made a large pack's interface
    cost a minute, however little of it showed. */
class SliderPack : public juce::Component,
                   public juce::Slider::Listener,
                   public SliderPackData::Listener,
                   public juce::Timer,
                   public ComplexDataUIBase::EditorBase
{
public:
    /** Drawing of the pack's parts; used when the special look-and-feel implements it. */
    struct LookAndFeelMethods
    {
        virtual ~LookAndFeelMethods() = default;

        virtual void drawSliderPackBackground (juce::Graphics& g, SliderPack& s);
        virtual void drawSliderPackFlashOverlay (juce::Graphics& g, SliderPack& s, int sliderIndex,
                                                 juce::Rectangle<int> sliderBounds, float intensity);
        virtual void drawSliderPackRightClickLine (juce::Graphics& g, SliderPack& s, juce::Line<float> lineToDraw);
        virtual void drawSliderPackTextPopup (juce::Graphics& g, SliderPack& s, const juce::String& textToDraw);
    };

    /** The default style; also draws the bars (vertical bar sliders, bipolar around the middle). */
    struct SliderLookAndFeel : public juce::LookAndFeel_V3, public LookAndFeelMethods
    {
        void drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                               float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                               juce::Slider& s) override;
        void drawLinearSliderBackground (juce::Graphics&, int, int, int, int, float, float, float,
                                         juce::Slider::SliderStyle, juce::Slider&) override {}
        juce::Font getLabelFont (juce::Label&) override;
    };

    explicit SliderPack (SliderPackData* data = nullptr);
    ~SliderPack() override;

    void setSliderPackData (SliderPackData* data);
    SliderPackData* getData() const noexcept { return data.get(); }

    void setComplexDataUIBase (ComplexDataUIBase* newData) override;
    void setSpecialLookAndFeel (juce::LookAndFeel* l, bool shouldOwn) override;

    /** Normalised bar boundaries (bars + 1 entries from 0 to 1); other counts give equal bars. */
    void setSliderWidths (const juce::Array<juce::var>& widths);
    void setSuffix (const juce::String& s) { suffix = s; }
    const juce::String& getSuffix() const noexcept { return suffix; }
    void setDefaultValue (double v) noexcept { defaultValue = v; }
    double getDefaultValue() const noexcept { return defaultValue; }

    /** When set, drags write without events and mouse-up sends one ContentEdit of -1. */
    void setCallbackOnMouseUp (bool on) noexcept { callbackOnMouseUp = on; }

    /** Called on the message thread before an edit of the user's that is
        told at the hub's tick (a bar reset by a double click, a line drawn
        with the right button) is written. */
    std::function<void()> onEditToBeWritten;

    /** Called on the message thread once that edit is written and its event
        posted for the hub's tick, with each bar it wrote and the value the
        bar took: the owner of the data may need to look at the edit before
        that tick, and another thread may have written the data meanwhile. */
    std::function<void (const std::vector<std::pair<int, float>>&)> onEditPosted;

    /** The number of bars: one per value of the data, as of the last rebuild. */
    int getNumSliders() const noexcept { return numBars; }

    /** The slider that shows a bar, or null while the bar does not show. */
    juce::Slider* getSlider (int index) const noexcept;

    float getFlashLevel (int index) const noexcept { return displayAlphas[index]; }
    juce::Line<float> getRightClickLine() const noexcept { return rightClickLine; }

    /** The bar under a position in editor pixels; the last one at or past the
        right edge. With bar widths, the bar drawn there: the number of bars when
        the widths end before the position. */
    int getSliderIndexForMouseEvent (const juce::MouseEvent& e) const;

    /** What shows of the editor, in its own pixels: its bounds cut by those of
        every parent (all of it without a parent). Only bars in it have sliders. */
    juce::Rectangle<int> getShownArea() const;

    /** " #3: 0.50% ": what the value box shows while a bar is dragged. */
    juce::String getValueText() const;

    LookAndFeelMethods& getPackLookAndFeel();

    /** The bar being dragged (-1 before the first drag) and the value it was given. */
    int getCurrentlyDraggedIndex() const noexcept { return currentlyDragged; }
    double getCurrentlyDraggedValue() const noexcept { return currentlyDraggedValue; }

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;
    void moved() override;
    void parentHierarchyChanged() override;

    void sliderAmountChanged (SliderPackData* d) override;
    void sliderPackChanged (SliderPackData* d, int index) override;
    void displayedIndexChanged (SliderPackData* d, int index) override;
    void timerCallback() override;
    void sliderValueChanged (juce::Slider* s) override;

    /** Sets every bar to its data value without notification. Message thread. */
    void updateSliders();

    /** Makes the bars again from the data's count and values. Message thread. */
    void rebuildSliders();

    /** Gives every bar the editor's background, thumb and track colours, as
        new bars take them; the bars stay (a pack's bars are many, and making
        them is what a pack's interface costs). Message thread. */
    void recolourSliders();

    /** Gives every bar the data's range and step and shows its value again.
        Message thread. */
    void applyDataRange();

    /** The range and step a bar shows the data's range with. JUCE's slider
        needs a range whose end lies above its start and whose length is a
        finite number: an empty range (a minimum equal to the maximum) shows
        from that value up by one, and where that adds nothing, or where the
        length is beyond any double (-1e308 to 1e308), the bars show 0 to 1. */
    static juce::NormalisableRange<double> getBarRange (juce::Range<double> range, double stepSize);

private:
    bool canEdit() const;
    double valueForHeight (float y) const;

    /** Makes a slider for each bar that shows and lays them out; the sliders
        the pack has are reused, only the difference in count is made or deleted. */
    void layOutBars();
    juce::Slider* makeBarSlider();
    void styleBarSlider (juce::Slider& s);
    void removeBarSliders (int firstToRemove);

    /** Lays the bars out again when what shows of the editor changed. */
    void shownAreaMayHaveChanged();

    /** Calls f (index, x, width) in order for the bars whose columns (a bar and
        the gap after it) reach into the pixels left .. right - 1 of the editor's
        layout, until f returns false. The first bar is found from the position
        (by halving over the bar starts with bar widths), so the work follows the
        span, not the pack. */
    template <typename Function>
    void forEachBarIn (int left, int right, Function&& f) const;

    /** Draws the bars in the clip that have no slider as their sliders would. */
    void paintBarsWithoutSliders (juce::Graphics& g);

    bool usesBarWidths() const noexcept { return numBars > 0 && sliderWidths.size() == numBars + 1; }

    /** With bar widths: where each bar starts, in pixels before rounding, and
        where the last ends (bars + 1 entries), for the editor's width of now. */
    const std::vector<double>& getBarEdges() const;

    /** With bar widths: the pixel bar i starts at (i up to the number of bars). */
    juce::int64 barStart (int i) const;

    /** With bar widths: the first bar that ends past the pixel x; the number of bars when none does. */
    int firstBarEndingAfter (juce::int64 x) const;

    /** Tells the editor when it, a parent or a parent of one moves, is resized
        or takes a transform (a zoom changes what shows without either). */
    struct ParentWatcher : public juce::ComponentListener
    {
        explicit ParentWatcher (SliderPack& p) : pack (p) {}
        ~ParentWatcher() override { unwatch(); }

        /** Listens to the editor and its parents of now. */
        void watchParents();
        void unwatch();

        void componentMovedOrResized (juce::Component&, bool, bool) override { pack.shownAreaMayHaveChanged(); }
        void componentBeingDeleted (juce::Component& c) override;

        SliderPack& pack;
        juce::Array<juce::Component::SafePointer<juce::Component>> parents;
    };

    /** What a bar shows of the data's value: its slider's value, or the
        value as its slider would hold it. */
    double getBarValue (int index) const;

    /** Sets a bar as a drag sets it (snapped to the step; the data written
        when the shown value changes) and gives the value it shows then. */
    double setBarValue (int index, double value);
    void writeValue (int index, double value);

    int lastDragIndex = -1;
    float lastDragValue = -1.0f;
    std::atomic<bool> rebuildPending { false };
    int lastDisplayedIndex = -1;
    SliderPackData::Ptr fallbackData;
    juce::String suffix;
    double defaultValue = 0.0;
    juce::Array<float> displayAlphas;
    juce::Array<juce::var> sliderWidths;
    mutable std::vector<double> barEdges;
    mutable int barEdgesWidth = -1;
    juce::Line<float> rightClickLine;
    bool dragging = false;
    bool callbackOnMouseUp = false;
    int currentlyDragged = -1;
    double currentlyDraggedValue = 0.0;
    juce::WeakReference<SliderPackData> data;
    int numBars = 0;
    juce::NormalisableRange<double> barRange { 0.0, 1.0, 0.01 };

    // The sliders of the bars that show, each with its bar's index, in order,
    // and what showed of the editor when they were laid out.
    juce::OwnedArray<juce::Slider> sliders;
    juce::Array<int> barOfSlider;
    juce::Rectangle<int> laidOutArea;
    ParentWatcher parentWatcher { *this };
    bool layoutPosted = false;

    // The parent the editor had at its last change of parents; compared, never followed.
    const juce::Component* lastParent = nullptr;

    // Draws the bars without a slider, given each bar's size and value in turn.
    std::unique_ptr<juce::Slider> barPainter;

    // Value changes from other threads are gathered into one posted refresh.
    std::atomic<bool> refreshPosted { false };

    JUCE_DECLARE_NON_COPYABLE (SliderPack)
};

} // namespace taiv
