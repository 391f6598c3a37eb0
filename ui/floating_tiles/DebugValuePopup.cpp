/*
 * Turns a script value into a JSON viewer: hasJsonView decides whether there is one,
 * prepareForDisplay converts the value, and the caller owns the finished editor.
 */
#include "ui/floating_tiles/DebugValuePopup.h"

#include "script_objects/DebugValueDisplay.h"
#include "ui/floating_tiles/JSONEditor.h"

namespace taiv
{

std::unique_ptr<juce::Component> createDebugValuePopup (const juce::String& entryName, const juce::var& value)
{
    if (! hasJsonView (value))
        return {};

    auto editor = std::make_unique<JSONEditor> (prepareForDisplay (value));
    editor->setName ((value.isArray() ? "Show Array: " : "Show Object: ") + entryName);
    editor->setSize (500, 500);
    return editor;
}

} // namespace taiv
