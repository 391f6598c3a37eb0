/*
 * Gives debuggable objects no children by default; defined here because the returned counted
 * pointer needs DebugInformationBase complete.
 */
#include "script_objects/DebugInformationBase.h"

namespace taiv
{

juce::ReferenceCountedObjectPtr<DebugInformationBase> DebugableObjectBase::getChildElement (int)
{
    return {};
}

juce::ReferenceCountedObjectPtr<DebugInformationBase> DebugableObjectBase::getChildElementByName (const juce::Identifier&)
{
    return {};
}

} // namespace taiv
