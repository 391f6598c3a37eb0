#pragma once

#include <juce_core/juce_core.h>

namespace taiv
{

class MainController;

/** The mixin through which modules and interface objects reach their
    controller. The controller outlives every object bound to it. */
class ControlledObject
{
public:
    explicit ControlledObject (MainController* mc) noexcept : controller (mc) {}
    virtual ~ControlledObject() = default;

    MainController* getMainController() const noexcept { return controller; }

    /** Told by the controller while it shuts down; nothing needs it yet. */
    virtual void controllerShutdown() {}

private:
    MainController* const controller;

    JUCE_DECLARE_NON_COPYABLE (ControlledObject)
};

} // namespace taiv
