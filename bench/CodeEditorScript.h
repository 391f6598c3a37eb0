#pragma once

#include <juce_core/juce_core.h>

namespace taiv::bench
{

/** The script the code editor's benchmarks run on: namespaces of five lines, one of them
    long enough to wrap. */
inline juce::String makeCodeEditorScript (int numLines)
{
    juce::MemoryOutputStream s;

    for (int i = 0; i < numLines / 5; ++i)
    {
        s << "namespace Part" << i << "\n";
        s << "{\n";
        s << "\tinline function onControl" << i << "(component, value) { Console.print(value * " << i << "); }\n";
        s << "\tconst var list" << i << " = [1, 2, 3, \"a string with several words that make a long line\", 4.5];\n";
        s << "}\n";
    }

    return s.toString();
}

} // namespace taiv::bench
