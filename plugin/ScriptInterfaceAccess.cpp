#include "plugin/ScriptInterfaceAccess.h"

#include "core/threads/ListenerDelivery.h"
#include "core/threads/LockHelpers.h"
#include "modules/ModuleTreeWalker.h"
#include "scripting/interface_ui/ScriptedControlAudioParameter.h"
#include "scripting/processors/JavascriptMidiProcessor.h"

namespace taiv
{

ScriptInterfaceAccess::ScriptInterfaceAccess (juce::AudioProcessor& p) : plugin (p)
{
}

juce::Array<Processor*> ScriptInterfaceAccess::getFrontInterfaces (Processor* root)
{
    juce::Array<Processor*> result;

    if (root == nullptr)
        return result;

    ModuleTreeWalker<JavascriptMidiProcessor> walker (root);

    while (auto* p = walker.getNextProcessor())
        if (p->isFront())
            result.add (p);

    return result;
}

juce::ValueTree ScriptInterfaceAccess::exportContent (Processor* p)
{
    auto* script = dynamic_cast<JavascriptMidiProcessor*> (p);
    auto* content = script != nullptr ? script->getScriptingContent() : nullptr;

    if (content == nullptr)
        return {};

    // A script that saves a preset reads what it has just set. Anyone else
    // (a host asking for its state during playback) never waits for a
    // compile or a task; it holds the lock the audio thread's callbacks try
    // only to write the text of an object that thread gave (see SavedState).
    if (LockHelpers::ownsLockOfType (p->getMainController(), LockHelpers::Type::ScriptLock))
        return content->exportAsValueTree();

    return content->exportSavedValues();
}

void ScriptInterfaceAccess::restoreContent (Processor* p, const juce::ValueTree& tree)
{
    auto* script = dynamic_cast<JavascriptMidiProcessor*> (p);
    auto* content = script != nullptr ? script->getScriptingContent() : nullptr;

    if (content == nullptr)
        return;

    // Quiet: the host reads a restore's values itself, and hears of a
    // load's once the load is over.
    const ScriptedControlAudioParameter::ScopedHostChange quiet (asMainController (p->getMainController()));
    content->restoreControlValues (tree);
}

juce::Array<float> ScriptInterfaceAccess::getHostParameterValues()
{
    juce::Array<float> values;

    // The plug-in's own look, not the host's read: what the host holds stays.
    for (auto* parameter : plugin.getParameters())
        if (auto* scripted = dynamic_cast<ScriptedControlAudioParameter*> (parameter))
            values.add (scripted->getValueAskedLast());
        else
            values.add (parameter->getValue());

    return values;
}

void ScriptInterfaceAccess::tellTheHostOfChangesSince (const juce::Array<float>& before, bool withTheReportsItDropped)
{
    const auto now = getHostParameterValues();
    const auto& parameters = plugin.getParameters();
    const juce::ScopedLock sl (pendingLock);

    for (int i = 0; i < now.size(); ++i)
    {
        // Each one looked at: what a load dropped is forgotten as it ends.
        auto* scripted = dynamic_cast<ScriptedControlAudioParameter*> (parameters[i]);
        const auto dropped = scripted != nullptr && scripted->takeReportDroppedByALoad();

        // A host's value on its way as the load ends, stamped before it, gives
        // way to the load as it comes, though the load left the control as
        // it was, and tells the host nothing: the report tells it what the
        // control holds once that value arrived (nothing where it holds it).
        const auto aHandOverOnItsWay = scripted != nullptr && scripted->isAHandOverOnItsWay();

        // So does one kept for the load that reached the record only after
        // the load read what the control held as it began.
        const auto aKeptHostsValueGaveWay = scripted != nullptr && scripted->takeHostsValueThatGaveWayToALoad();

        if (i >= before.size() || now.getUnchecked (i) != before.getUnchecked (i) || (dropped && withTheReportsItDropped)
            || aHandOverOnItsWay || aKeptHostsValueGaveWay)
            pendingReports.addIfNotAlreadyThere (i);
    }
}

void ScriptInterfaceAccess::onUserPresetApplied (const juce::File&)
{
    // The host hears of each change (on the message thread) and the
    // interface script runs for it, under the script lock, under which script
    // handlers join the presets' listeners: so not while they are told.
    ListenerDelivery::callAfterDelivery ([self = juce::WeakReference<Listener> (this)]
    {
        if (auto* l = self.get())
            static_cast<ScriptInterfaceAccess*> (l)->reportChangesToHost();
    });
}

void ScriptInterfaceAccess::reportChangesToHost()
{
    juce::Array<int> indices;

    {
        const juce::ScopedLock sl (pendingLock);
        indices.swapWith (pendingReports);
    }

    const auto& parameters = plugin.getParameters();

    // A value the host holds already is no change for it: one it set while
    // the load was on its way, set after the load's own, or as the report
    // reads the control, is not told back to it as the plug-in's edit, and
    // one a kept value's callback reported (a follower, a drag kept for the
    // load) is told by that report alone, delivered first.
    for (auto i : indices)
        if (auto* p = dynamic_cast<ScriptedControlAudioParameter*> (parameters[i]))
            p->tellTheHostWhatItHolds (i);
}

} // namespace taiv
