#pragma once

#include "scripting/api/ScriptTableListModel.h"
#include "scripting/api/ScriptingApiContent.h"

namespace taiv
{
namespace ScriptingApi
{

/** A scrolling area for other components, a list of the lines of "items", or
    (after setTableMode in onInit) a table whose model the script feeds. The
    form is chosen each time its wrapper is built: a table model wins over
    "useList". Keeps the table model and the last view position across
    interface rebuilds. Property work on the scripting or message thread; the
    view position reaches the wrapper on the message thread. */
class Content::ScriptedViewport : public ScriptComponent
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ScriptedViewport>;

    ScriptedViewport (Content& parent, const juce::Identifier& name, int x, int y);
    ~ScriptedViewport() override;

    juce::Identifier getObjectName() const override;
    juce::StringArray getOptionsForProperty (const juce::Identifier& id) const override;
    void resetValueToDefault() override;
    void updateDeactivatedProperties() override;
    juce::Array<std::pair<int, juce::var>> getLinkProperties() const override;

    /** "items" splits into list lines; "viewPositionX" and "viewPositionY" send
        the new position pair to the wrapper. */
    void setScriptObjectPropertyWithChangeMessage (const juce::Identifier& id, const juce::var& value,
                                                   juce::NotificationType notify = juce::sendNotification) override;

    /** The lines of "items" (after line feeds, carriage returns or both): a text
        ending in a line break gives a last empty line, an empty text none. */
    static juce::StringArray splitItemLines (const juce::String& text);

    const juce::StringArray& getItemLines() const noexcept { return itemLines; }

    /** The table model, null unless setTableMode ran in onInit. */
    ScriptTableListModel* getTableModel() const noexcept { return tableModel.get(); }

    /** The justification of "alignment" (centred for an unknown name). */
    juce::Justification getJustification() const;

    /** (x, y) as proportions of the scrollable range; the wrapper listens. */
    LambdaBroadcaster<double, double> positionBroadcaster;

    // Script methods
    void setTableMode (const juce::var& metadata);
    void setTableColumns (const juce::var& columns);
    void setTableRowData (const juce::var& rows);
    void setTableCallback (const juce::var& function);

private:
    ScriptTableListModel::Ptr tableModel;
    juce::StringArray itemLines;

};

} // namespace ScriptingApi
} // namespace taiv
