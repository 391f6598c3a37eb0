#pragma once

#include <juce_core/juce_core.h>

namespace taiv
{

class Processor;

/** A module whose processing content is loaded, cleared, swapped and listed by
    id (the effect slot, the hosts of compiled networks). Called from the thread
    that changes the module's content; implementations take the controller's
    locks they need. */
class HotswappableProcessor
{
public:
    virtual ~HotswappableProcessor() = default;

    /** True when content is loaded afterwards. The flag is reserved. */
    virtual bool setEffect (const juce::String& effectId, bool synchronously) = 0;
    virtual bool swap (HotswappableProcessor* other) = 0;
    virtual void clearEffect() = 0;
    virtual juce::StringArray getModuleList() const = 0;
    virtual Processor* getCurrentEffect() = 0;
    virtual const Processor* getCurrentEffect() const = 0;
    virtual juce::String getCurrentEffectId() const = 0;
    virtual juce::var getParameterProperties() const = 0;
};

} // namespace taiv
