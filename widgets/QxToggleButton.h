#pragma once

#include "widgets/MacroControlledObject.h"
#include "widgets/TouchAndHoldComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace taiv
{

/** The engine's on/off button bound to one module attribute: a click sets it
    to 1 or 0 as one undo step; a momentary button is on only while pressed.
    Message thread. */
class QxToggleButton : public juce::ToggleButton,
                       public juce::Button::Listener,
                       public MacroControlledObject,
                       public TouchAndHoldComponent
{
public:
    explicit QxToggleButton (const juce::String& name = {});
    ~QxToggleButton() override;

    void setup (Processor* p, int parameterIndex, const juce::String& parameterName) override;
    void updateValue (juce::NotificationType n) override;
    juce::NormalisableRange<double> getRange() const override { return { 0.0, 1.0, 1.0 }; }

    /** setToggleState without notification, and without the message JUCE's
        button posts to itself about its own change, which it then ignores. */
    void setToggleStateQuietly (bool shouldBeOn);

    void buttonClicked (juce::Button*) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void resized() override;
    void touchAndHold (juce::Point<int>) override { showMidiLearnMenu (*this); }

    void setIsMomentary (bool shouldBeMomentary) noexcept { isMomentary = shouldBeMomentary; }
    bool getIsMomentary() const noexcept { return isMomentary; }

    /** The floating-tile description a press opens as a popup, with the popup's size. */
    void setPopupData (const juce::var& data, juce::Rectangle<int> size) { popupData = data; popupSize = size; }
    const juce::var& getPopupData() const noexcept { return popupData; }
    juce::Rectangle<int> getPopupSize() const noexcept { return popupSize; }
    bool hasPopupData() const { return popupData.isObject(); }

    /** Opens the popup tile of the popup data, or closes the one open. The
        tiles live above this layer: the interface showing the button sets it. */
    std::function<void (QxToggleButton&)> onPopupDataPress;

    /** The tile now shown for the popup data (held weakly: the popup owns it). */
    juce::Component* getPopupTile() const noexcept { return popupTile.getComponent(); }
    void setPopupTile (juce::Component* tile) { popupTile = tile; }

    void setOwnedLookAndFeel (std::unique_ptr<juce::LookAndFeel> laf);
    juce::LookAndFeel* getOwnedLookAndFeel() const noexcept { return ownedLookAndFeel.get(); }

private:
    bool isMomentary = false;
    juce::var popupData;
    juce::Rectangle<int> popupSize;
    juce::Component::SafePointer<juce::Component> popupTile;
    std::unique_ptr<juce::LookAndFeel> ownedLookAndFeel;
};

} // namespace taiv
