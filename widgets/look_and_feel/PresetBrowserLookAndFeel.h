#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace taiv
{

/** The preset browser's drawing interface with its default drawing and the style
    values the browser writes into it. A scripted look-and-feel implements it too
    and falls back to these bodies. Message thread only. */
class PresetBrowserLookAndFeelMethods
{
public:
    PresetBrowserLookAndFeelMethods();
    virtual ~PresetBrowserLookAndFeelMethods();

    /** "searchIcon", "favorite_on", "favorite_off"; an empty path for any other id. */
    virtual juce::Path createPresetBrowserIcons (const juce::String& id);

    virtual void drawPresetBrowserBackground (juce::Graphics& g, juce::Component& browser);
    virtual void drawPresetBrowserColumnBackground (juce::Graphics& g, juce::Rectangle<int> listArea,
                                                    const juce::String& emptyText);
    virtual void drawPresetBrowserTag (juce::Graphics& g, bool blinking, bool value, bool selected,
                                       const juce::String& name, juce::Rectangle<int> position);
    virtual void drawPresetBrowserDialog (juce::Graphics& g, juce::Rectangle<int> dialogArea,
                                          juce::Rectangle<int> labelArea, const juce::String& title,
                                          const juce::String& text);
    virtual void drawPresetBrowserListItem (juce::Graphics& g, int columnIndex, int rowIndex,
                                            const juce::String& itemName, bool selected,
                                            juce::Rectangle<int> position, bool editMode, bool hover);
    virtual void drawPresetBrowserSearchBar (juce::Graphics& g, juce::Rectangle<int> area);

    void drawPresetBrowserButtonBackground (juce::Graphics& g, juce::Button& button);
    void drawPresetBrowserButtonText (juce::Graphics& g, juce::TextButton& button, bool isHighlighted, bool isDown);

    /** The text a tag shows for its name (mends one old misspelling). */
    static juce::String getTagDisplayName (const juce::String& name);

    /** The fill alpha byte of a tag: 0x1a, 0x66, 0x4c or 0x99. */
    static juce::uint8 getTagFillAlpha (bool value, bool blinking) noexcept;

    juce::Colour backgroundColour { 0x00000000 };
    juce::Colour highlightColour { 0xffffa8a8 };
    juce::Colour textColour { 0xe6ffffff };
    juce::Colour modalBackgroundColour { 0xb2000000 };
    juce::Font font;

private:
    JUCE_DECLARE_NON_COPYABLE (PresetBrowserLookAndFeelMethods)
};

/** The preset browser's own look-and-feel: JUCE's V3 with the browser's default
    drawing, whose text buttons go through the two button methods. */
class DefaultPresetBrowserLookAndFeel : public juce::LookAndFeel_V3,
                                        public PresetBrowserLookAndFeelMethods
{
public:
    DefaultPresetBrowserLookAndFeel();
    ~DefaultPresetBrowserLookAndFeel() override;

    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics& g, juce::TextButton& button, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DefaultPresetBrowserLookAndFeel)
};

} // namespace taiv
