#pragma once

#include <juce_core/juce_core.h>

namespace taiv
{

/** A script module's attributes as an indexed parameter set: the content's
    components, a network's root parameters or its frozen node's. Host and
    module-handle calls reach a module through whichever one is current. */
class ScriptParameterHandler
{
public:
    virtual ~ScriptParameterHandler() = default;

    virtual juce::Identifier getParameterId (int index) const = 0;
    virtual int getNumParameters() const = 0;
    virtual void setParameter (int index, float newValue) = 0;
    virtual float getParameter (int index) const = 0;
};

} // namespace taiv
