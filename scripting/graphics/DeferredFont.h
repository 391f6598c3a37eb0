#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <optional>

namespace taiv
{

/** A font that is made the first time something draws or measures with it, not
    when a script names it. Making it may make the process's first typeface, and
    for that JUCE scans every system font: a paint routine that runs while a
    plug-in loads without an editor must not pay for that. One thread at a time
    uses an object (the recording script's, or the message thread in a replay);
    a copy made before the font is made makes its own. */
class DeferredFont
{
public:
    using Maker = std::function<juce::Font()>;

    /** JUCE's default font. */
    DeferredFont() = default;

    explicit DeferredFont (Maker makerToUse) : maker (std::move (makerToUse)) {}

    /** Makes the font on the first call and keeps it. */
    const juce::Font& get() const
    {
        if (! font.has_value())
            font = maker != nullptr ? maker() : juce::Font();

        return *font;
    }

    bool isMade() const noexcept { return font.has_value(); }

private:
    Maker maker;
    mutable std::optional<juce::Font> font;
};

} // namespace taiv
