#pragma once

#include "scripting/graphics/ApiHelpers.h"
#include "script_objects/ScriptingObject.h"

namespace taiv
{
namespace ScriptingObjects
{

/** "Path": one juce::Path that a script builds, strokes, stores as text and
    hands to the Graphics object, which records copies of it. Used on the thread
    that runs the script; carries no lock. */
class PathObject : public ConstScriptingObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<PathObject>;

    explicit PathObject (ProcessorWithScriptingContent* owner);

    juce::Identifier getObjectName() const override { return "Path"; }
    juce::String getDebugName() const override { return "Path"; }
    juce::String getDebugValue() const override { return path.getBounds().toString(); }

    juce::Path& getPath() noexcept { return path; }
    const juce::Path& getPath() const noexcept { return path; }

    void addArc (const juce::var& area, const juce::var& fromRadians, const juce::var& toRadians);
    juce::var getBounds (const juce::var& scaleFactor) const;
    juce::var createStrokedPath (const juce::var& strokeData, const juce::var& dotData) const;
    void fromString (const juce::String& text);

    /** Longest base-64 path data that loadFromData decodes. */
    static constexpr size_t maxDataBytes = 16 * 1024 * 1024;

private:
    juce::Path path;
};

} // namespace ScriptingObjects
} // namespace taiv
