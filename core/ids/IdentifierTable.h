#pragma once

#include <juce_core/juce_core.h>

// The engine's identifier tables are lists of names, X (Name), expanded into one
// pooled juce::Identifier constant per name (built when the library loads, in list
// order) and into the ordered list that getAll() returns.
#define TAIV_DECLARE_IDENTIFIER(name) inline const juce::Identifier name { #name };
#define TAIV_DECLARE_IDENTIFIERS(list) list (TAIV_DECLARE_IDENTIFIER)
#define TAIV_IDENTIFIER_LIST_ENTRY(name) name,
#define TAIV_IDENTIFIER_LIST(list) juce::Array<juce::Identifier> { list (TAIV_IDENTIFIER_LIST_ENTRY) }
