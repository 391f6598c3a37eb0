#pragma once

#include "modules/Processor.h"

#include <juce_data_structures/juce_data_structures.h>

namespace taiv
{

/** One undoable change of a script module's attribute: performing sets the new
    value, undoing the old one, each through the attribute path (value, radio
    group, control callback) and the module's pooled change message. Does
    nothing once the module is gone. Message or scripting thread. */
class UndoableControlEvent : public juce::UndoableAction
{
public:
    UndoableControlEvent (Processor* p, int attributeIndex, float newValue, float oldValue)
        : processor (p), index (attributeIndex), value (newValue), previousValue (oldValue)
    {
    }

    bool perform() override { return apply (value); }
    bool undo() override { return apply (previousValue); }

private:
    bool apply (float v)
    {
        auto* p = processor.get();

        if (p == nullptr)
            return false;

        p->setAttribute (index, v, juce::sendNotification);
        return true;
    }

    juce::WeakReference<Processor> processor;
    const int index;
    const float value, previousValue;
};

} // namespace taiv
