#pragma once

#include "core/threads/Dispatchable.h"
#include "scripting/api/ScriptingApiContent.h"

namespace taiv
{
namespace ScriptingApi
{

/** Places one panel of the tile framework in a script interface. It draws
    nothing itself: its properties write into a JSON-like content data object
    ("Type", "ColourData", "Font", "FontSize" and the keys of "Data"), and its
    wrapper builds a floating tile from a copy of that object. The content data
    and the value are exchanged under the component's value lock: the script
    writes them on its thread, the wrapper copies them on the message thread. */
class Content::ScriptFloatingTile : public ScriptComponent,
                                    public Dispatchable
{
public:
    ScriptFloatingTile (Content& parent, const juce::Identifier& name, int x, int y);
    ~ScriptFloatingTile() override;

    juce::Identifier getObjectName() const override;
    juce::StringArray getOptionsForProperty (const juce::Identifier& id) const override;
    void updateDeactivatedProperties() override;

    /** Writes the property into the content data, then stores it as usual. */
    void setScriptObjectPropertyWithChangeMessage (const juce::Identifier& id, const juce::var& value,
                                                   juce::NotificationType notify = juce::sendNotification) override;

    /** Only replaces the value (under the value lock): no links, no interface update. */
    void setValue (const juce::var& newValue) override;

    /** The script's object becomes the content data; an object's "Type" is then
        sent as "ContentType" even when unchanged, so the tile is rebuilt. */
    void setContentData (const juce::var& data);

    /** A deep copy of the content data, made under the value lock; what the
        wrapper builds the tile from. */
    juce::var copyContentData() const;

    /** The content types of the front end's panel factory, in its order. */
    static const juce::StringArray& getFrontendContentTypes();

private:
    /** The content data as an object, made one when it is not (under the write lock). */
    juce::DynamicObject& ensureContentObject();

    juce::var contentData;
};

} // namespace ScriptingApi
} // namespace taiv
