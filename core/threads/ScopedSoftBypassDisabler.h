#pragma once

#include "core/MainController.h"

namespace taiv
{

/** Turns the ramped bypass of effects off for its lifetime (modules restored
    as bypassed then switch at once) and puts the previous choice back. */
class ScopedSoftBypassDisabler
{
public:
    explicit ScopedSoftBypassDisabler (MainController* mc) noexcept
        : controller (mc), previous (mc->shouldUseSoftBypassRamps())
    {
        controller->setAllowSoftBypassRamps (false);
    }

    ~ScopedSoftBypassDisabler() noexcept
    {
        controller->setAllowSoftBypassRamps (previous);
    }

private:
    MainController* const controller;
    const bool previous;

    JUCE_DECLARE_NON_COPYABLE (ScopedSoftBypassDisabler)
};

} // namespace taiv
