/*
 * Keeps one process-wide set of popup makers behind a mutex and passes calls on to it.
 */
#include "widgets/InterfacePopups.h"

#include <mutex>

namespace taiv
{

namespace interface_popup_registry
{
std::mutex& lock()
{
    static std::mutex m;
    return m;
}

InterfacePopups::Functions& functions()
{
    static InterfacePopups::Functions f;
    return f;
}
} // namespace interface_popup_registry

void InterfacePopups::setFunctions (const Functions& f)
{
    const std::lock_guard<std::mutex> sl (interface_popup_registry::lock());
    interface_popup_registry::functions() = f;
}

InterfacePopups::Functions InterfacePopups::getFunctions()
{
    const std::lock_guard<std::mutex> sl (interface_popup_registry::lock());
    return interface_popup_registry::functions();
}

bool InterfacePopups::showJsonEditor (juce::Component& anchor, const juce::String& name, const juce::var& value,
                                      juce::Rectangle<int> size, ApplyCallback onApply)
{
    // Works on a copy, so the lock is free again before f runs and f may itself use the registry.
    // With no maker registered the result is false and onApply is dropped uncalled.
    auto f = getFunctions().showJsonEditor;
    return f != nullptr && f (anchor, name, value, size, std::move (onApply));
}

} // namespace taiv
