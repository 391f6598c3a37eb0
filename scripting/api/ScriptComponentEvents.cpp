#include "scripting/api/ScriptingApiContent.h"
#include "core/util/CheckedNumber.h"

#include "core/threads/LockHelpers.h"
#include "scripting/objects/WeakCallbackHolder.h"
#include "scripting/processors/JavascriptProcessor.h"
#include "scripting/processors/ProcessorWithScriptingContent.h"

#include <optional>

#include <cwctype>

namespace taiv
{
namespace ScriptingApi
{

using SC = Content::ScriptComponent;

namespace
{
bool isPrintableKeyCharacter (juce::juce_wchar c)
{
    if (c < 0)
        return false;

    if (c < 128)
        return std::isprint ((int) c) != 0;

    return std::iswprint ((wint_t) c) != 0;
}
} // namespace

juce::var SC::createKeyEventObject (const juce::KeyPress& key)
{
    auto* o = new juce::DynamicObject();
    juce::var result (o);

    const auto c = key.getTextCharacter();
    const bool printable = c != 0 && isPrintableKeyCharacter (c);
    const auto mods = key.getModifiers();

    o->setProperty ("isFocusChange", false);
    o->setProperty ("character", printable ? juce::String::charToString (c) : juce::String());
    o->setProperty ("specialKey", ! printable);
    o->setProperty ("keyCode", key.getKeyCode());
    o->setProperty ("description", key.getTextDescription());
    o->setProperty ("shift", mods.isShiftDown());
    o->setProperty ("cmd", mods.isCommandDown() || mods.isCtrlDown());
    o->setProperty ("alt", mods.isAltDown());
    return result;
}

bool SC::holdScriptLockForAnEvent (std::optional<LockHelpers::ScopedLockByType>& sl) const
{
    // The live face's (the message thread): the callback and the holder's
    // look at the engine are the script's, which a compile on the road
    // replaces under the script lock.
    auto* mc = content.getMainController();
    return mc == nullptr || LockHelpers::holdScriptLockWithin (mc, sl, LockHelpers::ScopedScriptStep::longestPauseMs);
}

bool SC::handleKeyPress (const juce::KeyPress& key)
{
    if (content.getProcessor() == nullptr)
        return false;

    // A key pressed while a road task keeps the lock past a short try is
    // not the script's.
    std::optional<LockHelpers::ScopedLockByType> sl;

    if (! holdScriptLockForAnEvent (sl))
        return false;

    WeakCallbackHolder holder (content.getProcessor(), keyPressCallback, 1);

    if (! holder.isCallable())
        return false;

    auto eventObject = createKeyEventObject (key);
    juce::var returned;

    if (holder.callSynchronously (&eventObject, 1, &returned).failed())
        return false;

    return (bool) returned;
}

void SC::handleFocusChange (bool hasFocus)
{
    if (content.getProcessor() == nullptr)
        return;

    // One the lock's holder keeps past a short try is told on the road,
    // after that task, where the lock is the road's own.
    std::optional<LockHelpers::ScopedLockByType> sl;

    if (! holdScriptLockForAnEvent (sl))
    {
        if (auto* jp = dynamic_cast<JavascriptProcessor*> (content.getProcessor()))
            content.getMainController()->getJavascriptThreadPool().addJob (
                JavascriptThreadPool::Task::HighPriority, jp,
                [self = juce::WeakReference<ConstScriptingObject> (this), hasFocus] (JavascriptProcessor*)
                {
                    if (auto* c = dynamic_cast<SC*> (self.get()))
                        c->handleFocusChange (hasFocus);

                    return juce::Result::ok();
                });

        return;
    }

    WeakCallbackHolder holder (content.getProcessor(), keyPressCallback, 1);

    if (! holder.isCallable())
        return;

    auto* o = new juce::DynamicObject();
    juce::var focusObject (o);
    o->setProperty ("isFocusChange", true);
    o->setProperty ("hasFocus", hasFocus);
    holder.callSynchronously (&focusObject, 1);
}

double SC::sanitiseCableValue (const juce::var& value)
{
    const bool isNumber = value.isInt() || value.isInt64() || value.isDouble() || value.isBool();
    const auto d = isNumber ? (double) value : 0.0;

    // Beyond the float range is infinite as a float: 0 as well.
    if (! (std::abs (d) <= (double) std::numeric_limits<float>::max()))
        return 0.0;

    const auto f = (float) d;

    if (std::fpclassify (f) == FP_SUBNORMAL)
        return 0.0;

    return (double) juce::jlimit (0.0f, 1.0f, f);
}

} // namespace ScriptingApi
} // namespace taiv
