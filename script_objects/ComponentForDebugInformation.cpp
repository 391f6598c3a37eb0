/*
 * Keeps debugger views bound to script objects that a recompile destroys and makes again. A holder
 * lists its views and, on the message thread, tells each one to update; a view whose object is
 * gone then walks the provider's entries for its remembered expression, binds the object found and
 * repaints. Views enter the list in their constructor and leave it in their destructor. Holder and
 * views refer to each other weakly, so either may go first.
 */
#include "script_objects/ComponentForDebugInformation.h"

namespace taiv
{

//==============================================================================
ApiProviderBase::Holder::Holder()
{
    // Made now, on the thread that makes the holder: a later notify from
    // another thread only reads it.
    const juce::WeakReference<Holder> master (this);
}

ApiProviderBase::Holder::~Holder()
{
    // From here on weak references to this holder read null, before its members are destroyed.
    masterReference.clear();
}

// May be called from any thread; without a message manager it does nothing. Off the message thread
// it posts itself there, and the weak reference turns the message into a no-op if the holder is
// gone by then.
void ApiProviderBase::Holder::notifyDebugViews()
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();

    if (mm == nullptr)
        return;

    if (! mm->isThisTheMessageThread())
    {
        juce::WeakReference<Holder> weakThis (this);
        juce::MessageManager::callAsync ([weakThis]
        {
            if (auto* h = weakThis.get())
                h->notifyDebugViews();
        });
        return;
    }

    // A view may close another one while it updates: walk a copy.
    const auto views = debugViews;

    // The copy holds weak references and keeps no view alive, so each one is tested at its turn:
    // an earlier view's update may have destroyed it.
    for (auto& v : views)
        if (auto* view = v.get())
            view->updateDebugView();

    debugViews.removeIf ([] (const juce::WeakReference<ComponentForDebugInformation>& v) { return v.get() == nullptr; });
}

void ApiProviderBase::Holder::addDebugView (ComponentForDebugInformation* view)
{
    debugViews.removeIf ([] (const juce::WeakReference<ComponentForDebugInformation>& v) { return v.get() == nullptr; });
    debugViews.addIfNotAlreadyThere (view);
}

void ApiProviderBase::Holder::removeDebugView (ComponentForDebugInformation* view)
{
    debugViews.removeIf ([view] (const juce::WeakReference<ComponentForDebugInformation>& v)
    {
        return v.get() == nullptr || v.get() == view;
    });
}

// The busy flag comes before the lock on purpose. A running search holds the read lock and tests
// the flag at every entry, so it leaves early instead of making this wait for the whole walk. The
// flag is still set on return.
void ApiProviderBase::Holder::detachDebugViews()
{
    setDebugBusy (true);
    const juce::ScopedWriteLock sl (debugLock);
    masterReference.clear();
}

//==============================================================================
ComponentForDebugInformation::ComponentForDebugInformation (DebugableObjectBase* object, ApiProviderBase::Holder* h)
    : rememberedName (object != nullptr ? object->currentExpression : juce::String()),
      holder (h),
      debugObject (object)
{
    if (h != nullptr)
        h->addDebugView (this);
}

ComponentForDebugInformation::~ComponentForDebugInformation()
{
    if (auto* h = holder.get())
        h->removeDebugView (this);

    masterReference.clear();
}

// Two calls can give different locks if the holder goes in between, so lock and unlock through one
// kept reference.
juce::ReadWriteLock& ComponentForDebugInformation::getDebugLock() const noexcept
{
    if (auto* h = holder.get())
        return h->getDebugLock();

    return ownLock;
}

void ComponentForDebugInformation::updateDebugView()
{
    searchDebugObject();

    if (auto* c = dynamic_cast<juce::Component*> (this))
        c->repaint();
}

void ComponentForDebugInformation::searchDebugObject()
{
    if (debugObject.get() != nullptr)
        return;

    auto* h = holder.get();

    if (h == nullptr || h->isDebugBusy())
        return;

    // Tried, not waited for: a compile holds the lock while it destroys the
    // old objects, which may wait for threads that wait for this one.
    const juce::ScopedTryReadLock sl (h->getDebugLock());

    if (! sl.isLocked())
        return;

    auto* provider = h->getProviderBase();

    if (provider == nullptr || rememberedName.isEmpty())
        return;

    // One budget for the whole search, passed by reference: if the first entry's tree uses 4000
    // visits, all the later entries share the remaining 96.
    int budget = maxSearchEntries;

    for (int i = 0; i < provider->getNumWatchEntries() && budget > 0; ++i)
    {
        if (h->isDebugBusy())
            return;

        if (auto entry = provider->getWatchEntry (i))
            if (searchEntry (*entry, 0, budget))
                return;
    }
}

// Depth first. An entry with the right expression but no object does not end the search; its
// children are still tried. Top entries have depth 0, and those at depth 16 are compared but not
// opened.
bool ComponentForDebugInformation::searchEntry (DebugInformationBase& entry, int depth, int& budget)
{
    auto* h = holder.get();

    if (h == nullptr || h->isDebugBusy() || --budget < 0)
        return false;

    if (entry.getExpressionText() == rememberedName)
    {
        if (auto* o = entry.getObject())
        {
            // Bound before the callback, so an override already sees the new object through
            // getDebugObject. The callback runs with the holder's read lock held.
            debugObject = o;
            refreshAfterSearch();
            return true;
        }
    }

    if (depth >= maxSearchDepth)
        return false;

    const int numChildren = entry.getNumChildElements();

    for (int i = 0; i < numChildren && budget > 0; ++i)
        if (auto child = entry.getChildElement (i))
            if (searchEntry (*child, depth + 1, budget))
                return true;

    return false;
}

void ComponentForDebugInformation::paintNoObject (juce::Graphics& g, juce::Rectangle<int> area)
{
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xb2));
    g.setFont (juce::Font ("Oxygen", 14.0f, juce::Font::bold));
    g.drawText ("no object", area.toFloat(), juce::Justification::centred);
}

} // namespace taiv
