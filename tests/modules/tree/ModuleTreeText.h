#pragma once

#include "modules/Processor.h"

namespace taiv::test
{

/** The module tree below a module as types, ids and addresses, one module a
    line, children indented: equal texts mean the same modules in the same
    places, not only modules of the same shape. */
inline juce::String describeModuleTree (const Processor& p, const juce::String& indent = {})
{
    auto text = indent + p.getType().toString() + " " + p.getId() + " "
                + juce::String::toHexString ((juce::pointer_sized_int) &p) + "\n";

    for (int i = 0; i < p.getNumChildProcessors(); ++i)
        if (auto* c = p.getChildProcessor (i))
            text << describeModuleTree (*c, indent + "  ");

    return text;
}

} // namespace taiv::test
