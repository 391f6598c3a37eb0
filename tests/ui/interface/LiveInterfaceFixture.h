#pragma once

#include "tests/scripting/api/ApiFixture.h"
#include "tests/widgets/look_and_feel/PaintHelpers.h"
#include "ui/interface/ScriptContentComponent.h"
#include "ui/interface/ScriptCreatedComponentWrappers.h"

namespace taiv::test
{

/** A script interface shown by a content component off the desktop; the
    Content's dispatcher is ticked by hand. */
struct LiveInterfaceFixture : public ApiFixture
{
    using Content = ScriptingApi::Content;

    ~LiveInterfaceFixture() override
    {
        live = nullptr;
        pumpMessages();
    }

    Content& content() { return *processor->getScriptingContent(); }

    /** Runs onInit, then builds the live interface (600 x 400 unless told). */
    ScriptContentComponent& show (const juce::String& code, int w = 600, int h = 400)
    {
        runInit (code);
        live = std::make_unique<ScriptContentComponent> (processor);
        live->setSize (w, h);
        return *live;
    }

    /** One tick of the Content's dispatcher. */
    void tick() { content().getUpdateDispatcher().timerCallback(); }

    juce::Component* liveComponent (const char* id)
    {
        auto* w = live->getWrapperFor (juce::Identifier (id));
        return w != nullptr ? w->getComponent() : nullptr;
    }

    Content::ScriptComponent* sc (const char* id) { return content().getComponentWithName (juce::Identifier (id)); }

    void set (const char* id, const char* property, const juce::var& v)
    {
        sc (id)->setScriptObjectPropertyWithChangeMessage (juce::Identifier (property), v);
    }

    std::unique_ptr<ScriptContentComponent> live;
};

/** Counts moves and resizes of one component. */
struct BoundsCounter : public juce::ComponentListener
{
    explicit BoundsCounter (juce::Component& c) : target (c) { c.addComponentListener (this); }
    ~BoundsCounter() override { target.removeComponentListener (this); }
    void componentMovedOrResized (juce::Component&, bool, bool) override { ++count; }

    juce::Component& target;
    int count = 0;
};

} // namespace taiv::test
