#pragma once

#include <juce_core/juce_core.h>

namespace taiv
{

class MainControllerBase;

/** An object that must end work of its own (a timer that would tick into a
    dead engine) before its controller goes. Registered per controller while it
    lives; the controller's destructor tells every one still registered, once.
    Any thread; a listener unregisters itself at the latest in its destructor. */
class ControllerDestructionListener
{
public:
    explicit ControllerDestructionListener (MainControllerBase* mc);
    virtual ~ControllerDestructionListener();

    virtual void controllerIsBeingDestroyed() = 0;

    /** Leaves the list early: derived destructors call it first, so the hook
        never runs on a half-destroyed object. */
    void unregisterFromController();

    /** Called by the controller's destructor. */
    static void notifyControllerDestroyed (MainControllerBase* mc);

    /** How many listeners the controller has now. */
    static int getNumListeners (MainControllerBase* mc);

private:
    MainControllerBase* controller = nullptr;

    JUCE_DECLARE_NON_COPYABLE (ControllerDestructionListener)
};

} // namespace taiv
