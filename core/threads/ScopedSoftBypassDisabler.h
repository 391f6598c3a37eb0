#pragma once

#include "core/ControlledObject.h"
#include "core/MainControllerBase.h"

namespace taiv
{

/** Turns the ramped bypass of effects off for its lifetime (modules restored
    as bypassed then switch at once) and puts the previous choice back. */
class ScopedSoftBypassDisabler : public ControlledObject
{
public:
    explicit ScopedSoftBypassDisabler (MainControllerBase* mc) noexcept
        : ControlledObject (mc), previous (mc->shouldUseSoftBypassRamps())
    {
        mc->setAllowSoftBypassRamps (false);
    }

    ~ScopedSoftBypassDisabler() noexcept override
    {
        getMainController()->setAllowSoftBypassRamps (previous);
    }

private:
    const bool previous;

    JUCE_DECLARE_NON_COPYABLE (ScopedSoftBypassDisabler)
};

} // namespace taiv
