/*
 * Turns error numbers into readable text and keeps a network's list of current errors behind one
 * lock. Code that finds a fault either throws an Error or hands it to reportError(); the text is
 * made later, when someone asks for it, by textFor() and getMessage(). Each change to the entries
 * ends by refreshing an atomic count, so isEmpty() needs no lock. Load failures sit in a separate
 * string list under the same lock and do not touch that count.
 */
#include "dsp_network/NetworkError.h"

#include "dsp_network/NodeBase.h"

namespace scriptnode
{

void Error::throwError (int kind, int expected, int actual)
{
    throw Error { kind, expected, actual };
}

juce::String Error::getMessage (const Error& e)
{
    // Opens a bold Markdown span. Cases that return a plain literal ignore this string; the others
    // append to it.
    juce::String s ("**");

    // Works on s by reference, so a case appends its title before calling it. ChannelCountMismatch
    // with expected 2 and actual 1 gives "**Channel amount mismatch**:", a line break, then "`1`
    // (expected: `2`)".
    auto genericTail = [&]
    {
        s << "**:  \n`" << juce::String (e.actual) << "` (expected: `" << juce::String (e.expected) << "`)";
        return s;
    };

    switch (e.kind)
    {
        case NoSuitableParent:        return "Can't find suitable parent node";
        case InitialisationFailed:    return "Initialisation error";
        case NodeBeingDebugged:       return "Node is being debugged";
        case BufferUsedTwice:         return "Buffer used multiple times";
        // Here actual is a selector, not a measured amount: 1 and 2 pick a text, any other value
        // gives an empty string.
        case UnsupportedMode:
            if (e.actual == 1) return "The OpType is not SetValue\n(use control.pma instead)";
            if (e.actual == 2) return "The Converter is not identity\n(use the control.xfader instead)";
            return {};
        case PolyphonyNotSupported:   return "Can't use this node in a polyphonic network";
        case SoftBypassRequired:      return "Use a `container.soft_bypass` node";
        case NotCompilable:           return "Can't compile networks with this node. Uncheck the `AllowCompilation` flag to remove the error.";
        case UnequalCloneChildren:    return "Clone container must have equal child nodes";

        case FrameProcessingNotSupported: return s << "Can't be used in frame processing context";
        case InvalidBlockSize:            return s << "Illegal block size: " << juce::String (e.actual);
        case TooManyChildNodes:
            return s << "Number of child nodes (" << juce::String (e.actual) << ") exceed channels (" << juce::String (e.expected) << ").";
        // This kind reuses the two numbers as a position: expected holds the line and actual the
        // column.
        case CompilationFailed:
            return s << "Compilation error** at Line " << juce::String (e.expected) << ", Column " << juce::String (e.actual);
        case UnscaledRangeMismatch:       return s << "Unscaled mod range mismatch.  \n> Copy range to source";

        case ChannelCountMismatch: s << "Channel amount mismatch"; return genericTail();
        case BlockSizeMismatch:    s << "Blocksize mismatch";      return genericTail();
        case SampleRateMismatch:   s << "Samplerate mismatch";     return genericTail();
        default:                   return genericTail();
    }
}

void NetworkErrorList::reportError (NodeBase* node, Error e, const juce::String& message)
{
    const juce::ScopedLock sl (lock);
    // Replaced on every report, even by an empty string, because textFor() prefers this message to
    // the text of any entry.
    customMessage = message;

    for (auto& entry : entries)
    {
        if (entry.node.get() == node)
        {
            // The list keeps its size here, so the count needs no update. The newest error of a
            // node replaces the older one.
            entry.error = e;
            return;
        }
    }

    entries.add ({ node, e });
    updateCount();
}

void NetworkErrorList::clearError (NodeBase* node, int kind)
{
    const juce::ScopedLock sl (lock);
    customMessage = {};

    auto matches = [kind] (int k)
    {
        if (kind == Error::ClearAllButModeAndBypass)
            return k != Error::UnsupportedMode && k != Error::SoftBypassRequired;

        return k == kind;
    };

    // Runs backwards because remove() shifts later entries down: removing index 2 moves old index
    // 3 to 2, which was already visited.
    for (int i = entries.size(); --i >= 0;)
    {
        auto& entry = entries.getReference (i);
        auto* n = entry.node.get();

        if (n == nullptr || ((node == nullptr || n == node) && matches (entry.error.kind)))
            entries.remove (i);
    }

    // Must follow the removals and stay inside the lock, so that the count seen by isEmpty()
    // matches the list.
    updateCount();
}

// Takes no lock itself: both callers already hold it while they pass a reference into the list.
// The id is empty for a node that has been deleted.
juce::String NetworkErrorList::textFor (const Entry& e) const
{
    juce::String id;

    if (auto* n = e.node.get())
        id = n->getInitialId();

    return id + " - " + (customMessage.isNotEmpty() ? customMessage : Error::getMessage (e.error));
}

juce::String NetworkErrorList::getErrorText (int index) const
{
    const juce::ScopedLock sl (lock);

    if (juce::isPositiveAndBelow (index, entries.size()))
        return textFor (entries.getReference (index));

    return {};
}

juce::String NetworkErrorList::getErrorText (const NodeBase* node) const
{
    const juce::ScopedLock sl (lock);

    for (auto& e : entries)
        if (e.node.get() == node)
            return textFor (e);

    return {};
}

Error NetworkErrorList::getError (const NodeBase* node) const
{
    const juce::ScopedLock sl (lock);

    for (auto& e : entries)
        if (e.node.get() == node)
            return e.error;

    // A node without an entry gives a default Error, whose kind 0 is OK.
    return {};
}

juce::String NetworkErrorList::getCustomMessage() const
{
    const juce::ScopedLock sl (lock);
    return customMessage;
}

void NetworkErrorList::reportLoadFailure (const juce::String& text)
{
    const juce::ScopedLock sl (lock);
    loadFailures.add (text);
}

juce::StringArray NetworkErrorList::getLoadFailures() const
{
    const juce::ScopedLock sl (lock);
    // Returns a copy made under the lock, so the caller can read it while other threads add
    // failures.
    return loadFailures;
}

void NetworkErrorList::clearLoadFailures()
{
    const juce::ScopedLock sl (lock);
    loadFailures.clear();
}

} // namespace scriptnode
