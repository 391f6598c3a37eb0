#pragma once

// Forced into every file of a program that links the shared engine (the
// sanitizer builds). JUCE keeps a juce::Random in a static of its own (the
// temporary files' LockedRandom), made when the engine library loads. A
// program whose code makes or drops a Random otherwise carries its own copy of
// JUCE's leak counter for Random, which the library then counts in too; that
// copy ends with the program, before the library's statics, and reports the
// library's Random as leaked. Declared here, the counter is the library's
// alone (the library instantiates it) and ends after that static.
#include <juce_core/juce_core.h>

extern template class juce::LeakedObjectDetector<juce::Random>;
