#pragma once

#include "core/notify/SafeChangeBroadcaster.h"
#include "modules/effects/CurveEq.h"
#include "widgets/data_editors/FilterGraph.h"
#include "widgets/data_editors/RingBufferComponentBase.h"
#include "widgets/look_and_feel/PopupLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace taiv
{

/** The editor of a parametric EQ: its response graph with the live spectrum
    behind it and one draggable handle per band. A click adds a band, a drag
    sets a band's frequency and gain, the wheel its Q, and menus (through the
    dialog service) delete bands, switch them, pick their type and toggle the
    spectrum. Message thread only; it edits the EQ through its band attributes
    and band list and follows it by its change messages and a 50 ms timer. The
    overlay must go before the EQ does. */
class FilterDragOverlay : public juce::Component,
                          public juce::SettableTooltipClient,
                          public SafeChangeListener,
                          public juce::Timer
{
public:
    /** The interface tile that shows an overlay for a connected EQ; lives with the tiles. */
    class Panel;

    enum ColourIds
    {
        bgColour = 125160,
        dragComponentColour = 125161
    };

    enum MenuIds
    {
        DeleteAllBands = 1,
        EnableSpectrum = 2,
        CancelMenu = 3,
        FilterTypeOffset = 8000,
        DeleteBand = 9000,
        EnableBand = 10000
    };

    static constexpr int handleSize = 24;

    /** Told when a band is selected or removed; the overlay holds them weakly. */
    struct BandListener
    {
        virtual ~BandListener() = default;
        virtual void bandSelected (int bandIndex) = 0;
        virtual void bandRemoved (int bandIndex) = 0;
        JUCE_DECLARE_WEAK_REFERENCEABLE (BandListener)
    };

    /** The handle of one band. */
    class FilterDragComponent : public juce::Component
    {
    public:
        FilterDragComponent (FilterDragOverlay& parent, int bandIndex);

        void mouseDown (const juce::MouseEvent& e) override;
        void mouseDrag (const juce::MouseEvent& e) override;
        void mouseUp (const juce::MouseEvent& e) override;
        void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& d) override;
        void paint (juce::Graphics& g) override;

        void setSelected (bool shouldBeSelected);
        bool isSelected() const noexcept { return selected; }
        int getBandIndex() const noexcept { return index; }

    private:
        bool dragging = false;
        int index;
        bool selected = false;
        juce::ComponentBoundsConstrainer* constrainer;
        juce::ComponentDragger dragger;
        FilterDragOverlay& parent;
    };

    /** The spectrum of the EQ's analyser buffer, on the graph's frequency axis. */
    class FFTDisplay : public juce::Component,
                       public FFTDisplayBase
    {
    public:
        explicit FFTDisplay (FilterDragOverlay& o);

        void paint (juce::Graphics& g) override;
        double getDisplaySampleRate() const override;
        juce::Colour getDisplayColour (int colourId) const override;

    private:
        FilterDragOverlay& overlay;
    };

    explicit FilterDragOverlay (CurveEq* eq);
    ~FilterDragOverlay() override;

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    void changeListenerCallback (SafeChangeBroadcaster* b) override;
    void timerCallback() override;

    virtual void addPopupMenuItems (juce::PopupMenu& menu, int bandIndex);
    virtual void popupMenuAction (int result, int bandIndex);

    void rebuildBandComponents();
    void updatePositions (bool forceUpdate);
    void selectBand (int index);

    //==============================================================================
    /** The coordinate mapping of the graph inside the margin. */
    double getFrequencyForX (float x) const;
    float getXForFrequency (double frequency) const;
    double getGainForY (float y) const;
    float getYForGain (double gainInDecibels) const;

    /** The icon of a filter type by its file-name-safe key ("low-pass" ... "peak"); empty for any other key. */
    static juce::Path createTypeIcon (const juce::String& key);
    static juce::String getTypeKey (const juce::String& typeName);
    static juce::StringArray getTypeNames();

    void addBandListener (BandListener* l) { bandListeners.addIfNotAlreadyThere (l); }
    void removeBandListener (BandListener* l) { bandListeners.removeAllInstancesOf (l); }

    void setFont (const juce::Font& f) { font = f; repaint(); }
    const juce::Font& getFont() const noexcept { return font; }

    int getSelectedBand() const noexcept { return selectedIndex; }
    int getNumHandles() const noexcept { return dragComponents.size(); }
    FilterDragComponent* getHandle (int index) const noexcept { return dragComponents[index]; }
    FilterGraph& getFilterGraph() noexcept { return filterGraph; }
    FFTDisplay& getSpectrumDisplay() noexcept { return fftDisplay; }
    CurveEq* getEq() const noexcept { return eq; }
    int getMargin() const noexcept { return offset; }

private:
    /** The band's attribute with the pooled change message; nothing for a band that is gone. */
    void setBandAttribute (int bandIndex, int slot, float value);
    void showMenu (int bandIndex);

    int offset = 12;
    juce::Font font { 13.0f };
    PopupLookAndFeel popupLookAndFeel;
    CurveEq* eq = nullptr;
    int numFilters = 0;
    FFTDisplay fftDisplay;
    FilterGraph filterGraph;
    double sampleRate = 44100.0;
    juce::Array<juce::WeakReference<BandListener>> bandListeners;
    int selectedIndex = -1;
    juce::ComponentBoundsConstrainer constrainer;
    juce::OwnedArray<FilterDragComponent> dragComponents;

};

} // namespace taiv
