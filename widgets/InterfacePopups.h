#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace taiv
{

/** What widgets show over the interface but cannot build themselves: the
    JSON editor and the popups live with the floating tiles of the interface
    layer above, which registers its makers here when it starts. Without them
    (a headless engine) nothing is shown. Message thread, apart from the
    registration. */
struct InterfacePopups
{
    using ApplyCallback = std::function<void (const juce::var&)>;

    /** Shows an editable JSON view of value, sized size, in the popup of the
        first tile around anchor at the anchor's top-left; onApply gets the
        edited value. False when nothing was shown. */
    using JsonEditorFunction = bool (*) (juce::Component& anchor, const juce::String& name, const juce::var& value,
                                         juce::Rectangle<int> size, ApplyCallback onApply);

    struct Functions
    {
        JsonEditorFunction showJsonEditor = nullptr;
    };

    /** Replaces the set; an empty set unregisters. */
    static void setFunctions (const Functions& f);
    static Functions getFunctions();

    static bool showJsonEditor (juce::Component& anchor, const juce::String& name, const juce::var& value,
                                juce::Rectangle<int> size, ApplyCallback onApply);
};

} // namespace taiv
