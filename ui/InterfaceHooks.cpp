/*
 * Connects lower layers to interface components through function pointers. registerInterfaceHooks
 * stores the addresses of the makers defined here, and a maker runs later, when the layer that
 * holds its pointer calls it. No state is kept in between, so registering again stores the same
 * pointers.
 */
#include "ui/InterfaceHooks.h"

#include "controller/MainController.h"
#include "pools/FileHandlerBase.h"
#include "script_objects/DebugValueDisplay.h"
#include "scripting/objects/ScriptGlobalCable.h"
#include "ui/ProjectDocDatabaseHolder.h"
#include "ui/floating_tiles/DebugValuePopup.h"
#include "ui/floating_tiles/FloatingTile.h"
#include "ui/floating_tiles/JSONEditor.h"
#include "ui/network_editor/GlobalRoutingViewer.h"
#include "widgets/InterfacePopups.h"

namespace taiv
{

namespace interface_hook_functions
{
FloatingTile* findTileAround (juce::Component& c)
{
    // findParentComponentOfClass starts at the parent, so an anchor that is itself a tile has to
    // be tested first.
    if (auto* t = dynamic_cast<FloatingTile*> (&c))
        return t;

    return c.findParentComponentOfClass<FloatingTile>();
}

bool showJsonEditor (juce::Component& anchor, const juce::String& name, const juce::var& value,
                     juce::Rectangle<int> size, InterfacePopups::ApplyCallback onApply)
{
    auto* tile = findTileAround (anchor);

    if (tile == nullptr)
        return false;

    auto editor = std::make_unique<JSONEditor> (value);
    editor->setName (name);
    editor->setSize (size.getWidth(), size.getHeight());

    // Without a callback the editor stays as constructed, since an edit would have nowhere to go.
    if (onApply)
    {
        editor->setEditable (true);
        editor->setCallback (std::move (onApply));
    }

    // release() gives up ownership: from here on nothing in this function deletes the editor.
    return tile->showComponentInRootPopup (editor.release(), &anchor, {}) != nullptr;
}

ProjectDocDatabaseHolder* createDocHolder (MainController& mc)
{
    return new ProjectDocDatabaseHolder (&mc, mc.getProjectFileHandler().getRootFolder());
}

void deleteDocHolder (ProjectDocDatabaseHolder* h)
{
    // Deleted where the full class is known, so its destructor runs and stops a fast update still
    // in progress.
    delete h;
}

std::unique_ptr<juce::Component> createRoutingViewer (MainController* mc)
{
    return std::make_unique<scriptnode::routing::GlobalRoutingViewer> (mc);
}
} // namespace interface_hook_functions

void registerInterfaceHooks()
{
    setValuePopupFactory (&createDebugValuePopup);
    ScriptingObjects::GlobalRoutingManagerReference::setViewerFactory (&interface_hook_functions::createRoutingViewer);

    InterfacePopups::Functions popups;
    popups.showJsonEditor = &interface_hook_functions::showJsonEditor;
    InterfacePopups::setFunctions (popups);

    MainController::setProjectDocHolderFactory ({ &interface_hook_functions::createDocHolder,
                                                  &interface_hook_functions::deleteDocHolder });
}

} // namespace taiv
