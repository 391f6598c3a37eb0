#pragma once

#include "widgets/PathFactory.h"

#include <juce_core/juce_core.h>

namespace taiv
{

/** The icons of the module-chain bars by chain or module kind ("midi", "gain",
    "fx", "voice-start-modulator" ...). Names are slugged first, so "Voice
    Start Modulator" finds its icon; an unknown name gives an empty path.
    Message thread. */
class ChainBarPathFactory : public PathFactory
{
public:
    juce::String getId() const override { return "Processor Icons"; }

    juce::Path createPath (const juce::String& name) const override;

    /** The icon names in table order; filled by the first request. */
    const juce::StringArray& getKnownNames() const noexcept { return knownNames; }

    static const juce::StringArray& getIconNames();

private:
    mutable juce::StringArray knownNames;
};

} // namespace taiv
