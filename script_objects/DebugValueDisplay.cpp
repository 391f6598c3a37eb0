/*
 * Copies script values into a form JSON can show, and opens their view through a registered maker.
 * prepareForDisplay starts the recursion at depth 0, while createValuePopup filters with
 * hasJsonView and hands the value over unprepared. The only state kept between calls is the atomic
 * pointer to the maker.
 */
#include "script_objects/DebugValueDisplay.h"

#include "data/VariantBuffer.h"
#include "script_objects/DebugInformation.h"
#include "script_objects/DebugableObject.h"

#include <atomic>

namespace taiv
{

namespace debug_value_display
{
std::atomic<ValuePopupFactory> registeredValuePopupFactory { nullptr };

// The order of the tests matters: a buffer becomes text before the object test can see it.
// Containers at depths 0 to 63 are copied; one met at depth 64 becomes its one-line text.
juce::var prepare (const juce::var& v, int depth)
{
    if (auto* buffer = dynamic_cast<juce::VariantBuffer*> (v.getObject()))
        return buffer->toDebugString();

    // A value that holds itself would otherwise be copied for ever.
    if (depth >= maxDisplayDepth && (v.isArray() || v.getDynamicObject() != nullptr))
        return varValueText (v);

    // An object without properties is not copied: unless the debuggable test below catches it, the
    // result shares it with the input.
    if (auto* o = v.getDynamicObject(); o != nullptr && o->getProperties().size() > 0)
    {
        auto* copy = new juce::DynamicObject();

        for (const auto& p : o->getProperties())
            copy->setProperty (p.name, prepare (p.value, depth + 1));

        return juce::var (copy);
    }

    if (auto* a = v.getArray())
    {
        juce::Array<juce::var> copy;

        for (const auto& e : *a)
            copy.add (prepare (e, depth + 1));

        return copy;
    }

    if (auto* d = dynamic_cast<DebugableObjectBase*> (v.getObject()))
        return d->getDebugName() + ": " + d->getDebugValue();

    return v;
}
} // namespace debug_value_display

juce::var prepareForDisplay (const juce::var& value)
{
    return debug_value_display::prepare (value, 0);
}

bool hasJsonView (const juce::var& value)
{
    if (dynamic_cast<juce::VariantBuffer*> (value.getObject()) != nullptr)
        return false;

    return value.isArray() || value.getDynamicObject() != nullptr;
}

void setValuePopupFactory (ValuePopupFactory f) noexcept
{
    debug_value_display::registeredValuePopupFactory.store (f);
}

ValuePopupFactory getValuePopupFactory() noexcept
{
    return debug_value_display::registeredValuePopupFactory.load();
}

std::unique_ptr<juce::Component> createValuePopup (const juce::String& entryName, const juce::var& value)
{
    // Read once into a local, so unregistering on another thread cannot make the pointer null
    // between test and call.
    auto* f = getValuePopupFactory();

    if (f == nullptr || ! hasJsonView (value))
        return {};

    return f (entryName, value);
}

} // namespace taiv
