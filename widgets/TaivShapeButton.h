#pragma once

#include "widgets/PathFactory.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace taiv
{

/** A shape button whose icon comes from a path factory by name, with an
    optional second icon for its off state; green while on, dimmed white while
    off. It does not flip its state on a click: owners that want that turn on
    clicking-toggles-state. Message thread. */
class TaivShapeButton : public juce::ShapeButton,
                        public juce::Button::Listener
{
public:
    TaivShapeButton (const juce::String& name, juce::Button::Listener* listener, const PathFactory& factory,
                     const juce::String& offName = {});
    ~TaivShapeButton() override;

    /** Unless forced, nothing happens when the state is already on. */
    void setToggleStateAndUpdateIcon (bool on, bool force = false);

    void refreshButtonColours();

    void clicked (const juce::ModifierKeys& modifiers) override;
    void buttonClicked (juce::Button*) override;

    juce::Colour onColour { 0xff90ffb1 };
    juce::Colour offColour { juce::Colours::white };

    // What the button shows, for its owner and for tests.
    juce::Colour getNormalColour() const noexcept { return normal; }
    juce::Colour getOverColour() const noexcept { return over; }
    juce::Colour getDownColour() const noexcept { return down; }
    const juce::Path& getShownPath() const noexcept { return shownPath; }
    const juce::Path& getOnPath() const noexcept { return onPath; }
    const juce::Path& getOffPath() const noexcept { return offPath; }
    juce::ModifierKeys getLastModifiers() const noexcept { return lastModifiers; }

private:
    void showIconForState();
    void applyColours (juce::Colour n, juce::Colour o, juce::Colour d);

    juce::Path onPath, offPath, shownPath;
    juce::Colour normal, over, down;
    juce::ModifierKeys lastModifiers;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TaivShapeButton)
};

} // namespace taiv
