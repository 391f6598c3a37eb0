#pragma once

#include <juce_core/juce_core.h>

namespace taiv::buildDate
{

/** The compiler's date text ("Jan  1 2027", "Oct 14 2026", as __DATE__ writes
    it) as the product shows a date: "1 Jan 2027". A text of any other form
    comes back as it is. Any thread. */
juce::String fromCompilerText (const juce::String& compilerDate);

/** The day this build was compiled, as fromCompilerText writes it. */
juce::String ofThisBuild();

} // namespace taiv::buildDate
