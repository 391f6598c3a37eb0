#pragma once

#include "controller/MainController.h"
#include "scripting/look_and_feel/ScriptedLookAndFeel.h"
#include "tests/scripting/api/ImagePoolFixture.h"
#include "widgets/look_and_feel/PanelTypeHolder.h"

#include <typeinfo>

namespace taiv::test
{

using SLAF = ScriptingObjects::ScriptedLookAndFeel;

/** A tile stand-in: holds a panel of the given type. */
struct TestTile : public juce::Component,
                  public PanelTypeHolder
{
    explicit TestTile (const juce::String& type) : typeId (type) {}
    juce::String getHeldPanelTypeId() const override { return typeId; }
    juce::String typeId;
};

/** An interface script whose onInit makes look-and-feel objects and leaves
    them (and whatever its functions record) in Globals. */
struct LafFixture : public ImagePoolFixture
{
    /** The front end's rule: the plain global style as the main look-and-feel. */
    struct PlainStyle : public LookAndFeelFactory
    {
        std::unique_ptr<juce::LookAndFeel> createMainLookAndFeel() override { return std::make_unique<GlobalTaivLookAndFeel>(); }
        bool isPlainMainLookAndFeel (const juce::LookAndFeel& l) const override { return typeid (l) == typeid (GlobalTaivLookAndFeel); }
        std::unique_ptr<juce::LookAndFeel> createAlertLookAndFeel() override { return std::make_unique<AlertWindowLookAndFeel>(); }
    };

    LafFixture() { mc.setLookAndFeelFactory (std::make_unique<PlainStyle>()); }

    ~LafFixture() override
    {
        // Components go before the look-and-feels they use.
        mc.setScriptLookAndFeelObject (nullptr);
    }

    /** Compiles a script that makes a local object "laf" with the given body. */
    SLAF* localLaf (const juce::String& body)
    {
        runInit ("Globals.laf = Content.createLocalLookAndFeel();\n"
                 "const var laf = Globals.laf;\n" + body);
        return object ("laf");
    }

    SLAF* object (const char* name) const { return dynamic_cast<SLAF*> (global (name).getObject()); }

    /** The property names of a global object, in order. */
    juce::StringArray keysOf (const char* name) const
    {
        juce::StringArray keys;

        if (auto* obj = global (name).getDynamicObject())
            for (const auto& nv : obj->getProperties())
                keys.add (nv.name.toString());

        return keys;
    }

    static juce::Image paint (juce::Component& c)
    {
        juce::Image img (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
        juce::Graphics g (img);
        c.paintEntireComponent (g, false);
        return img;
    }

    static bool areaIs (const juce::Image& img, juce::Rectangle<int> area, juce::Colour c)
    {
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (img.getPixelAt (x, y).getARGB() != c.getARGB())
                    return false;

        return true;
    }
};

} // namespace taiv::test
