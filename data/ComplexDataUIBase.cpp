#include "data/ComplexDataUIBase.h"

namespace taiv
{

void ComplexDataUIUpdaterBase::addEventListener (EventListener* l)
{
    const juce::ScopedLock sl (updateLock);
    listeners.addIfNotAlreadyThere (l);
    updateUpdater();
}

void ComplexDataUIUpdaterBase::removeEventListener (EventListener* l)
{
    const juce::ScopedLock sl (updateLock);
    listeners.removeAllInstancesOf (l);
    updateUpdater();
}

void ComplexDataUIUpdaterBase::sendEvent (EventType t, const juce::var& value, juce::NotificationType n, bool forceUpdate)
{
    if (n == juce::dontSendNotification)
        return;

    if (t == EventType::DisplayValue)
        lastDisplayValue = (float) value;

    if (n != juce::sendNotificationSync)
    {
        if ((int) t >= (int) pendingType)
        {
            pendingType = t;
            lastValue = value;
        }

        return;
    }

    const bool deliver = forceUpdate || ((int) t >= (int) pendingType && value != lastValue);
    pendingType = EventType::Idle;

    if (! deliver)
        return;

    const juce::ScopedLock sl (updateLock);
    lastValue = value;

    for (int i = 0; i < listeners.size(); ++i)
    {
        if (auto* l = listeners.getReference (i).get())
        {
            l->onComplexDataEvent (t, value);

            if (t != EventType::DisplayValue)
                l->onComplexDataEvent (EventType::DisplayValue, (double) lastDisplayValue);
        }
    }
}

} // namespace taiv
