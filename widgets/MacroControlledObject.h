#pragma once

#include "modules/MacroControlBroadcaster.h"
#include "modules/Processor.h"
#include "widgets/NumberTag.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace taiv
{

class MainController;

/** Binds a widget to one attribute of one module: a gesture sets that
    attribute (one undo step per gesture), drives the macro the attribute is
    connected to, or connects it while a macro is learning. The number tag shows
    the macro. Message thread. */
class MacroControlledObject : public MacroControlBroadcaster::MacroConnectionListener
{
public:
    static constexpr juce::uint32 numberTagColour = 0xff90ffb1;

    /** Engine colour ids the widgets take at setup. */
    enum ColourIds
    {
        outlineColourId = 0xff123532,
        itemColourId = 0xff123533,
        itemColour2Id = 0xff123534,
        backgroundColourId = 0xff123535,
        textColourId = 0xff123536
    };

    /** One attribute change as one undo step. Does nothing once the module is gone. */
    class UndoableControlEvent : public juce::UndoableAction
    {
    public:
        UndoableControlEvent (Processor* p, int parameterIndex, float newValue, float oldValue, bool setAlready = false);
        bool perform() override { return std::exchange (setAlready, false) ? processor != nullptr : apply (newValue); }
        bool undo() override { return apply (oldValue); }

    private:
        bool apply (float v);

        juce::WeakReference<Processor> processor;
        int parameterIndex;
        float newValue, oldValue;
        bool setAlready;
    };

    MacroControlledObject();
    ~MacroControlledObject() override;

    void onMacroConnectionChanged (int macroIndex, Processor* p, int parameterIndex, bool wasAdded) override;

    /** Binds the widget; registers with the controller's macros. */
    virtual void setup (Processor* p, int parameterIndex, const juce::String& parameterName);
    virtual void enableMacroControlledComponent (int macroIndex);
    virtual void disableMacroControlledComponent();

    /** Rereads the attribute. */
    virtual void updateValue (juce::NotificationType n) = 0;
    virtual juce::NormalisableRange<double> getRange() const = 0;

    /** A custom automation id replaces module and attribute in macro lookups. */
    void setAutomationId (const juce::Identifier& id);
    const juce::Identifier& getAutomationId() const noexcept { return automationId; }

    /** The macro slot connected to this widget, -1 for none. */
    int getMacroIndex() const;

    /** True unless the macro's connection to this attribute may be moved from here. */
    bool isReadOnly() const;

    /** While a macro learns, connects it to this attribute and returns true. */
    bool checkLearnMode();

    /** Ids of the MIDI-learn menu's items. */
    enum MidiLearnMenuIds
    {
        learnMidiId = 1,
        removeMidiId = 2,
        assignControllerOffset = 1000 // + controller number, for the offered controllers
    };

    /** The right-click menu of MIDI learn, through the controller's dialog
        service: "Learn MIDI CC" (ticked while waiting; picking it again stops
        waiting), "Remove" with the learned controllers' names, and the
        controllers the script offers for direct assignment. Nothing when MIDI
        learn is off for the widget or it has no module. Returns whether a menu
        was asked for. */
    bool showMidiLearnMenu (juce::Component& widget);

    /** What picking a menu item does. */
    void applyMidiLearnMenuChoice (int chosenId);

    /** The one write path of every gesture: through the undo manager when set. */
    void setAttributeWithUndo (float newValue, bool useGivenOldValue = false, float givenOldValue = 0.0f);

    /** The undo step of a gesture whose moves set the attribute already
        (a knob's drag), where the undo manager is used: nothing is set. */
    void addUndoStepOfTheSetsMade (float newValue, float oldValue);

    /** The host's change gesture of the attribute where it is a host
        parameter, open from a press on the control to its release (counted:
        JUCE's double click holds one drag inside another). The widget's end
        ends it too. Message thread. */
    void beginUsersGesture();
    void endUsersGesture();

    void setCanBeMidiLearned (bool shouldBe) noexcept { midiLearnEnabled = shouldBe; }
    bool canBeMidiLearned() const noexcept { return midiLearnEnabled; }
    void setUseUndoManagerForEvents (bool shouldUse) noexcept { useUndoManagerForEvents = shouldUse; }
    bool usesUndoManagerForEvents() const noexcept { return useUndoManagerForEvents; }

    /** The script's "enabled": false disables the widget; applied at the next updateValue. */
    void setEnabledForGestures (bool shouldBeEnabled) noexcept { enabledForGestures = shouldBeEnabled; }
    bool isEnabledForGestures() const noexcept { return enabledForGestures; }

    Processor* getProcessor() const noexcept { return processor.get(); }
    int getParameter() const noexcept { return parameter; }
    const juce::String& getParameterName() const noexcept { return name; }
    NumberTag& getNumberTag() noexcept { return *numberTag; }
    int getShownMacroIndex() const noexcept { return macroIndex; }

    /** A script's wrapper sets the background, item and text colours itself
        right after setup: setup then leaves those four to it. */
    void setColouredByScript() noexcept { colouredByScript = true; }

protected:
    MainController* getMainController() const;
    MacroControlBroadcaster* getMacroBroadcaster() const;

    /** Enabled unless the script disabled it or a read-only macro controls it. */
    bool shouldBeEnabled() const;

    /** Moves the connected macro to this normalised position (0 .. 1). */
    void driveMacro (double normalisedValue);

    /** The engine colours every widget takes at setup. */
    void setEngineColours (juce::Component& c) const;

    /** The tag covers the widget; call from its resized. */
    void placeNumberTag (juce::Component& owner);

    int parameter = -1;
    bool colouredByScript = false;
    std::unique_ptr<NumberTag> numberTag;
    juce::Identifier automationId;
    std::unique_ptr<juce::LookAndFeel> slafOwned;
    bool midiLearnEnabled = true;
    bool useUndoManagerForEvents = true;
    juce::WeakReference<Processor> processor;
    int macroIndex = -1;
    juce::String name;
    bool enabledForGestures = true;

private:
    /** The controller's scripted main look-and-feel when it draws badges, else
        an own one in the global style (kept in slafOwned). */
    juce::LookAndFeel* findTagLookAndFeel();

    const MacroControlBroadcaster::MacroControlledParameterData* findConnection (int& slotIndex) const;

    juce::WeakReference<MacroControlBroadcaster> registeredBroadcaster;
    std::unique_ptr<Processor::UsersGesture> usersGesture;
    int usersGestureDepth = 0;

    JUCE_DECLARE_NON_COPYABLE (MacroControlledObject)
};

} // namespace taiv
