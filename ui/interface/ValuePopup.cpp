/*
 * Measures and draws a small bubble holding a text that its wrapper supplies. Properties turns
 * script data into style values and one ready font, shared by updateText for measuring and paint
 * for drawing. Each timer tick runs updateText, which fetches the text and resizes only when it
 * differs from the stored one; paint then works from that stored text and size.
 */
#include "ui/interface/ValuePopup.h"

#include "controller/MainController.h"
#include "core/ids/Typefaces.h"
#include "core/threads/LockHelpers.h"
#include "ui/interface/ScriptContentComponent.h"
#include "ui/interface/ScriptCreatedComponentWrapper.h"

#include <optional>

namespace taiv
{

// The defaults are entered in the order of Index because the loop fetches them by number. The list
// must be filled and handed over before fromDynamicObject runs, since that reads it through get().
ValuePopup::Properties::Properties (MainController* mc, const juce::var& data)
    : ControlledObject (mc)
{
    juce::NamedValueSet defaults;
    defaults.set ("fontName", "Default");
    defaults.set ("fontSize", 14);
    defaults.set ("borderSize", 2);
    defaults.set ("borderRadius", 2);
    defaults.set ("margin", 3);
    defaults.set ("bgColour", (juce::int64) 0xffffffff);
    defaults.set ("itemColour", (juce::int64) 0xaa222222);
    defaults.set ("itemColour2", (juce::int64) 0xaa222222);
    defaults.set ("textColour", (juce::int64) 0xffffffff);
    setDefaultValues (defaults);

    for (int i = 0; i < numProperties; ++i)
        values.add (juce::Value (getDefaultProperty (i)));

    setValueList (values);
    fromDynamicObject (data);
}

void ValuePopup::Properties::fromDynamicObject (const juce::var& data)
{
    // The base goes first: the font is built from the stored name and size, which would otherwise
    // still be the previous ones.
    ObjectWithDefaultProperties::fromDynamicObject (data);

    const auto name = numberText::toText (get (fontName));
    const auto height = ScriptCreatedComponentWrapper::pixelSizeOf (get (fontSize), 14.0f);

    if (auto* mc = getMainController())
        font = mc->findFontByName (name, height).withHeight (height);
    else
        font = Typefaces::getFontForName (name, {}, height);
}

ValuePopup::ValuePopup (ScriptCreatedComponentWrapper& owner, Properties::Ptr style)
    : wrapper (owner), properties (style)
{
    setInterceptsMouseClicks (false, false);
    shadower.setOwner (this);
}

void ValuePopup::updateText()
{
    // The text may be the script's (its popup function, the component's
    // properties), which a compile on the road replaces under the script
    // lock: asked only within a hold, else at the next tick.
    std::optional<LockHelpers::ScopedLockByType> sl;

    // A wait of 0.0 keeps the message thread from blocking on a compile. Without a controller the
    // text is fetched with no lock.
    if (auto* mc = wrapper.getContentComponent().getMainController(); mc != nullptr && ! LockHelpers::holdScriptLockWithin (mc, sl, 0.0))
        return;

    auto newText = wrapper.getTextForValuePopup();
    sl.reset();

    if (properties == nullptr || newText == text)
        return;

    text = newText;

    const auto& f = properties->getFont();
    const auto m = checkedInt (properties->get (Properties::margin), 3, 0, largestLayoutPixels);
    // With margin 3, a text 41.3 pixels wide gives 42 + 6 + 5 = 53; a font height of 14 gives 6 +
    // 14 = 20.
    const auto w = checkedInt (std::ceil (f.getStringWidthFloat (text)), 0, 0, largestLayoutPixels) + 2 * m + 5;
    const auto h = 2 * m + checkedInt (f.getHeight(), 0, 0, largestLayoutPixels);

    setSize (w, h);
    // A new text of the same width leaves the size unchanged, and setSize alone would then not
    // redraw.
    repaint();
}

void ValuePopup::paint (juce::Graphics& g)
{
    if (properties == nullptr)
        return;

    const auto border = ScriptCreatedComponentWrapper::pixelSizeOf (properties->get (Properties::borderSize), 2.0f);
    const auto radius = ScriptCreatedComponentWrapper::pixelSizeOf (properties->get (Properties::borderRadius), 2.0f);
    // A stroke is centred on its path, so the body shrinks by half the border per side: 60 x 20
    // with border 2 gives 58 x 18 at (1, 1).
    const auto inset = border * 0.5f;
    const juce::Rectangle<float> body (inset, inset, juce::jmax (0.0f, (float) getWidth() - border),
                                       juce::jmax (0.0f, (float) getHeight() - border));

    g.setGradientFill (juce::ColourGradient (properties->getColour (Properties::itemColour), 0.0f, 0.0f,
                                             properties->getColour (Properties::itemColour2), 0.0f, (float) getHeight(),
                                             false));
    g.fillRoundedRectangle (body, radius);

    if (border > 0.0f)
    {
        g.setColour (properties->getColour (Properties::bgColour));
        g.drawRoundedRectangle (body, radius, border);
    }

    g.setColour (properties->getColour (Properties::textColour));
    g.setFont (properties->getFont());
    g.drawText (text, getLocalBounds(), juce::Justification::centred, true);
}

} // namespace taiv
