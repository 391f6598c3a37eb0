#pragma once

#include <juce_core/juce_core.h>

namespace taiv
{

class MainControllerBase;

/** The mixin through which modules and interface objects reach their
    controller. The controller outlives every object bound to it. */
class ControlledObject
{
public:
    explicit ControlledObject (MainControllerBase* mc) noexcept : controller (mc) {}
    virtual ~ControlledObject() = default;

    MainControllerBase* getMainController() const noexcept { return controller; }

    /** Told by the controller while it shuts down; nothing needs it yet. */
    virtual void controllerShutdown() {}

private:
    MainControllerBase* const controller;

    JUCE_DECLARE_NON_COPYABLE (ControlledObject)
};

} // namespace taiv
