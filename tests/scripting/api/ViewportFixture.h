#pragma once

#include "scripting/api/ScriptFloatingTile.h"
#include "scripting/api/ScriptViewport.h"
#include "tests/scripting/ScriptHarness.h"
#include "tests/scripting/api/ApiFixture.h"

namespace taiv::test
{

/** Viewports and floating tiles made in onInit; events of a table callback
    collected in Globals.events. */
struct ViewportFixture : public ApiFixture
{
    using Content = ScriptingApi::Content;

    Content& content() { return *processor->getScriptingContent(); }

    Content::ScriptedViewport* viewport (const char* name = "V")
    {
        return dynamic_cast<Content::ScriptedViewport*> (content().getComponentWithName (name));
    }

    Content::ScriptFloatingTile* tile (const char* name = "T")
    {
        return dynamic_cast<Content::ScriptFloatingTile*> (content().getComponentWithName (name));
    }

    ScriptTableListModel* model (const char* name = "V")
    {
        auto* v = viewport (name);
        return v != nullptr ? v->getTableModel() : nullptr;
    }

    /** Calls a component's script method from outside a callback, as a wrapper would. */
    static juce::var callMethod (Content::ScriptComponent& c, const char* name, juce::Array<juce::var> args = {})
    {
        int slot = -1, numArgs = -1;
        EXPECT_TRUE (c.findFunction (name, slot, numArgs)) << name;
        return c.callFunction (slot, args.getRawDataPointer(), args.size());
    }

    /** A table "V" with a text, a slider, a toggle and a momentary button column,
        three rows in Globals.rows, and a callback that records each event and the
        row object's value of the event's column as the callback sees it. */
    void runTableInit (const juce::String& metadata = "{}", const juce::String& extra = {})
    {
        runInit ("const v = Content.addViewport(\"V\", 0, 0);\n"
                 "v.setTableMode(" + metadata + ");\n"
                 "v.setTableColumns([{\"ID\": \"name\", \"Width\": 60}, "
                 "{\"ID\": \"gain\", \"Type\": \"Slider\", \"MinValue\": -1, \"MaxValue\": 1, \"Width\": 60}, "
                 "{\"ID\": \"on\", \"Type\": \"Button\", \"Toggle\": true, \"Width\": 60, \"Focus\": false}, "
                 "{\"ID\": \"hit\", \"Type\": \"Button\", \"Text\": \"Go\", \"Width\": 60}]);\n"
                 "Globals.rows = [{\"name\": \"a\", \"gain\": 0.5, \"on\": false}, "
                 "{\"name\": \"b\", \"gain\": -0.5, \"on\": true}, {\"name\": \"c\", \"gain\": 0, \"on\": false}];\n"
                 "v.setTableRowData(Globals.rows);\n"
                 "Globals.events = [];\n"
                 "Globals.held = [];\n"
                 "v.setTableCallback(function(e) {\n"
                 "  Globals.events.push(e);\n"
                 "  if (e.rowIndex >= 0 && e.rowIndex < Globals.rows.length && typeof e.columnID == \"string\")\n"
                 "    Globals.held.push(Globals.rows[e.rowIndex][e.columnID]);\n"
                 "});\n" + extra);
    }

    /** Each recorded event as JSON on one line. */
    juce::StringArray events() const
    {
        juce::StringArray list;

        const auto recorded = global ("events");

        if (auto* a = recorded.getArray())
            for (const auto& e : *a)
                list.add (juce::JSON::toString (e, true));

        return list;
    }

    void clearEvents()
    {
        mc.getGlobalVariableObject()->setProperty ("events", juce::Array<juce::var>());
        mc.getGlobalVariableObject()->setProperty ("held", juce::Array<juce::var>());
    }
};

} // namespace taiv::test
