#pragma once

#include <juce_graphics/juce_graphics.h>

#include <utility>
#include <vector>

namespace taiv
{

/** Turns icon names into vector paths; panels implement it for their own
    icons. Message thread. */
class PathFactory
{
public:
    /** A name and its URL-safe form. */
    using Description = std::pair<juce::String, juce::String>;

    virtual juce::String getId() const { return {}; }
    virtual ~PathFactory() = default;

    virtual juce::Path createPath (const juce::String& name) const = 0;

    /** The factory's icons as (URL-safe name, plain name). */
    virtual std::vector<Description> getList() const { return {}; }
    virtual std::vector<Description> getKeyList() const { return {}; }
};

} // namespace taiv
