#pragma once

#include "core/MainControllerBase.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace taiv
{

/** Mixin of components shown as the one modal child of a ModalBaseWindow
    instead of in a desktop modal loop. */
class QuasiModalComponent
{
public:
    virtual ~QuasiModalComponent() = default;

    /** Shows this component (which must be a juce::Component) on the window
        that is c itself or c's nearest parent of that kind; nothing without one. */
    void showOnModalBaseWindow (juce::Component* c);

    /** Off the window (or the desktop) and deleted, now or, while it still has
        work running, once that work has ended. Message thread. */
    void closeAndDelete();

    /** False while deleting would pull an object from under a running thread;
        such a component is parked until this turns true. */
    virtual bool isSafeToDelete() const { return true; }

    /** Asks running work to end; called before the component is parked. */
    virtual void prepareForDeletion() {}

    bool isQuasiModal = false;

    /** Deletes c now, or parks it until isSafeToDelete (when it is a
        QuasiModalComponent). Message thread. */
    static void dispose (std::unique_ptr<juce::Component> c);

    /** Deletes the parked components whose work has ended (a timer does this
        every 100 ms); returns how many are still parked. */
    static int reapParkedComponents();
};

/** A window that shows one quasi-modal child at a time, centred, with a drop
    shadow. The plug-in editor is one. Message thread. */
class ModalBaseWindow
{
public:
    ModalBaseWindow();
    virtual ~ModalBaseWindow();

    virtual const MainControllerBase* getControllerToUse() const { return nullptr; }
    virtual MainControllerBase* getControllerToUse() { return nullptr; }

    /** The controller of the window: getControllerToUse, else (for an editor) its processor. */
    MainControllerBase* getController();

    /** Takes m: the previous modal child and its shadow go first. */
    void setModalComponent (juce::Component* m);
    void clearModalComponent();

    juce::Component* getModalComponent() const noexcept { return modalComponent.get(); }
    bool isCurrentlyModal() const noexcept { return modalComponent != nullptr; }

    void setShadow (const juce::DropShadow& s) { shadow = s; }
    const juce::DropShadow& getShadow() const noexcept { return shadow; }
    juce::DropShadower* getShadower() const noexcept { return shadower.get(); }

private:
    std::unique_ptr<juce::Component> modalComponent;
    juce::DropShadow shadow;
    std::unique_ptr<juce::DropShadower> shadower;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ModalBaseWindow)
};

} // namespace taiv
