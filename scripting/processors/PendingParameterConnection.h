#pragma once

#include "core/notify/LambdaBroadcaster.h"
#include "scripting/api/ScriptingApiContent.h"

namespace taiv
{

/** The script component of a script processor that waits to be connected to a
    node parameter: the next press on a parameter knob of one of the module's
    networks configures it and ends the wait. Listeners hear which component
    waits (none once it is connected). Message thread. */
class PendingParameterConnection
{
public:
    using ScriptComponent = ScriptingApi::Content::ScriptComponent;

    /** Null ends the wait; the listeners hear it at once. */
    void setWaitingComponent (ScriptComponent* c)
    {
        component = c;
        broadcaster.sendMessage (juce::sendNotificationSync, c);
    }

    ScriptComponent* getWaitingComponent() const { return component.get(); }

    juce::WeakReference<ScriptComponent> component;
    LambdaBroadcaster<ScriptComponent*> broadcaster;
};

} // namespace taiv
