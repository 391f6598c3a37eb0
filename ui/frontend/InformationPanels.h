#pragma once

#include "pools/SharedPool.h"
#include "ui/floating_tiles/FloatingTileContent.h"
#include "widgets/look_and_feel/PopupLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace taiv
{

class MainController;

/** "ActivityLed": a MIDI light from two pool images, polled every 100 ms. */
class ActivityLedPanel : public FloatingTileContent,
                         public juce::Timer,
                         public juce::Component
{
public:
    enum SpecialPanelIds
    {
        OnImage = FloatingTileContent::numPropertyIds,
        OffImage,
        ShowMidiLabel,
        numSpecialPanelIds
    };

    explicit ActivityLedPanel (FloatingTile* parent);
    ~ActivityLedPanel() override;

    TAIV_TILE_TYPE_ID ("ActivityLed")

    juce::var toDynamicObject() const override;
    void fromDynamicObject (const juce::var& object) override;
    juce::var getDefaultProperty (int index) const override;
    juce::Identifier getDefaultablePropertyId (int index) const override;

    void timerCallback() override;
    void paint (juce::Graphics& g) override;

    bool isLedOn() const noexcept { return isOn; }
    bool isShowingMidiLabel() const noexcept { return showMidiLabel; }

private:
    ImagePool::EntryHandle loadImage (const juce::String& name) const;

    bool showMidiLabel = true;
    juce::String onImageName, offImageName;
    bool isOn = false;
    ImagePool::EntryHandle onImage, offImage;
};

/** "Note": a multi-line text kept in the layout under "Text". */
class Note : public juce::Component,
             public FloatingTileContent,
             public juce::TextEditor::Listener
{
public:
    explicit Note (FloatingTile* parent);
    ~Note() override;

    TAIV_TILE_TYPE_ID ("Note")

    void resized() override;
    juce::var toDynamicObject() const override;
    void fromDynamicObject (const juce::var& object) override;
    int getNumDefaultableProperties() const override { return FloatingTileContent::numPropertyIds + 1; }
    juce::Identifier getDefaultablePropertyId (int index) const override;
    juce::var getDefaultProperty (int index) const override;
    int getFixedHeight() const override { return 150; }

    juce::TextEditor& getEditor() noexcept { return editor; }

private:
    PopupLookAndFeel laf;
    juce::TextEditor editor;
};

/** "PerformanceLabel": CPU, sample memory and voices, every 200 ms. */
class PerformanceLabelPanel : public juce::Component,
                              public juce::Timer,
                              public FloatingTileContent
{
public:
    explicit PerformanceLabelPanel (FloatingTile* parent);
    ~PerformanceLabelPanel() override;

    TAIV_TILE_TYPE_ID ("PerformanceLabel")

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;
    void fromDynamicObject (const juce::var& object) override;
    bool showTitleInPresentationMode() const override { return false; }

    /** "CPU: 12%, RAM: 3.5MB , Voices: 4". */
    static juce::String createText (float cpuUsage, juce::int64 bytes, int voices);

    /** The sample memory of the project and of every expansion. */
    static juce::int64 getSampleMemory (MainController* mc);

    juce::Label& getLabel() noexcept { return label; }

private:
    juce::Label label;
};

/** A bar that shows the tooltip of the component under the mouse inside its
    plug-in window, and fades it out after the mouse left: full for 20 steps
    of 30 ms, then fading over 10 more. Message thread. */
class TooltipBar : public juce::Component,
                   public juce::Timer
{
public:
    enum ColourIds
    {
        iconColourId = 1,
        textColourId = 16,
        backgroundColourId = 256
    };

    struct LookAndFeelMethods
    {
        LookAndFeelMethods();
        virtual ~LookAndFeelMethods() = default;
        virtual void drawTooltipBar (juce::Graphics& g, TooltipBar& bar, const juce::String& text, float fadeLevel);

        juce::Path infoIcon;
    };

    struct DefaultLookAndFeel : public juce::LookAndFeel_V3, public LookAndFeelMethods
    {
    };

    /** Tells which component the mouse is over; null for none or a touch. */
    using MouseSource = std::function<juce::Component*()>;

    TooltipBar();
    ~TooltipBar() override;

    void mouseDown (const juce::MouseEvent&) override {}
    void paint (juce::Graphics& g) override;
    void timerCallback() override;

    /** Replaces the desktop's main mouse source (tests). */
    void setMouseSource (MouseSource s) { mouseSource = std::move (s); }

    void setFont (const juce::Font& f) { font = f; }
    const juce::Font& getFont() const noexcept { return font; }
    float getFadeLevel() const noexcept { return fadeLevel; }
    bool isFading() const noexcept { return fading; }
    const juce::String& getCurrentText() const noexcept { return currentText; }
    bool showsIcon() const noexcept { return showIcon; }

    /** Every colour's alpha times the fade level, capped at 255. */
    static juce::Colour fadedColour (juce::Colour c, float level);

private:
    DefaultLookAndFeel defaultLookAndFeel;
    juce::Font font;
    float fadeLevel = 0.0f;
    int fadeSteps = 0;
    bool showIcon = true;
    bool fading = false;
    juce::String currentText;
    MouseSource mouseSource;
};

/** "TooltipPanel": a 30-pixel tooltip bar. */
class TooltipPanel : public FloatingTileContent,
                     public juce::Component
{
public:
    explicit TooltipPanel (FloatingTile* parent);

    TAIV_TILE_TYPE_ID ("TooltipPanel")

    void fromDynamicObject (const juce::var& object) override;
    bool showTitleInPresentationMode() const override { return false; }
    int getFixedHeight() const override { return 30; }
    void resized() override { bar.setBounds (getLocalBounds()); }

    TooltipBar& getBar() noexcept { return bar; }

private:
    TooltipBar bar;
};

/** "AboutPagePanel": product name, versions, build date, notice and website,
    optionally over the project's "about.png". */
class AboutPagePanel : public FloatingTileContent,
                       public juce::Component
{
public:
    enum SpecialPanelIds
    {
        CopyrightNotice = FloatingTileContent::numPropertyIds,
        ShowVersion,
        BuildDate,
        WebsiteURL,
        ShowProductName,
        UseCustomImage,
        numSpecialPanelIds
    };

    explicit AboutPagePanel (FloatingTile* parent);

    TAIV_TILE_TYPE_ID ("AboutPagePanel")

    juce::var toDynamicObject() const override;
    void fromDynamicObject (const juce::var& object) override;
    juce::var getDefaultProperty (int index) const override;
    int getNumDefaultableProperties() const override { return numSpecialPanelIds; }
    juce::Identifier getDefaultablePropertyId (int index) const override;

    void paint (juce::Graphics& g) override;

    /** The area the text is drawn into. */
    juce::Rectangle<int> getTextArea() const;

    const juce::AttributedString& getText() const noexcept { return text; }

    /** The compilation date as "4 Oct 2022". */
    static juce::String getBuildDate();

private:
    void rebuildText();

    ImagePool::EntryHandle image;
    juce::AttributedString text;
    juce::String notice;
    bool showProductName = true;
    bool useCustomImage = false;
    bool showVersion = true;
    bool buildDate = true;
    juce::String websiteUrl;
};

} // namespace taiv
