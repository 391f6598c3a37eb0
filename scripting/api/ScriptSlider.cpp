/*
 * Gives scripts the slider component: its properties with their defaults, the script-callable
 * methods, the value ranges of the modes, and the checks on values restored from a session. A
 * script call enters through a free function in the method table, which checks its arguments and
 * passes them to the slider's own setter. Property changes arrive at the same setters for mode,
 * style and middle position, so both routes keep one set of rules. Minimum, maximum, step and
 * middle position live as stored properties and are read afresh on use, so the order in which they
 * are written matters.
 */
#include "scripting/api/ScriptingApiContent.h"
#include "core/util/CheckedNumber.h"

#include "scripting/api/ScriptErrorReport.h"

#include <cmath>
#include <optional>

namespace taiv
{
namespace ScriptingApi
{

using Slider = Content::ScriptSlider;

namespace
{
// Shared by the constructor, the setters and the restore code, so that a property is spelled the
// same wherever it is read or written.
const juce::Identifier modeId ("mode"), styleId ("style"), stepSizeId ("stepSize"), middlePositionId ("middlePosition"),
    suffixId ("suffix"), rangeMinId ("rangeMin"), rangeMaxId ("rangeMax");

// One text with three uses: the default of the filmstrip property, an entry in its list of
// choices, and the value that clears the image in the property setter. The three must stay equal.
const char* const defaultSkin = "Use default skin";

// The cast is unchecked. It holds because the table with these functions is handed over in the
// slider constructor, so the object behind the call is a slider.
Slider* asSlider (ApiClass* o) { return static_cast<Slider*> (o); }

using V = const juce::var&;

juce::var setValuePopupFunction (ApiClass* o, V f)
{
    asSlider (o)->setValuePopupFunction (f);
    return juce::var::undefined();
}

juce::var setMidPoint (ApiClass* o, V v)
{
    // What is no finite number leaves the slider as it is, here and below.
    if (isFiniteNumber (v))
        asSlider (o)->setMidPoint (checkedDouble (v, 0.0));

    return juce::var::undefined();
}

// All or nothing: one argument that is no finite number leaves minimum, maximum and step as they
// were, so no half-changed range is stored.
juce::var setRange (ApiClass* o, V min, V max, V step)
{
    if (isFiniteNumber (min) && isFiniteNumber (max) && isFiniteNumber (step))
        asSlider (o)->setRange (checkedDouble (min, 0.0), checkedDouble (max, 1.0), checkedDouble (step, 0.01));
    return juce::var::undefined();
}

juce::var setMode (ApiClass* o, V name)
{
    asSlider (o)->setMode (numberText::toText (name));
    return juce::var::undefined();
}

juce::var setStyle (ApiClass* o, V name)
{
    asSlider (o)->setStyle (numberText::toText (name));
    return juce::var::undefined();
}

/** The Range-only methods answer with the soft report and the fallback elsewhere. */
bool checkRangeStyle (Slider* s, const char* method)
{
    if (s->isRangeStyle())
        return true;

    reportScriptError (juce::String (method) + "() can only be called on sliders in 'Range' mode.");
    return false;
}

juce::var setMinValue (ApiClass* o, V v)
{
    // The style test stands first, so a slider of another style reports the error even when the
    // argument is no number. On a Range slider such an argument is skipped without a report.
    if (checkRangeStyle (asSlider (o), "setMinValue") && isFiniteNumber (v))
    {
        asSlider (o)->setRangeMinimum (checkedDouble (v, 0.0));
        // Asked for after the new minimum is stored, so the update finds it in place.
        asSlider (o)->triggerAsyncUpdate();
    }

    return juce::var::undefined();
}

juce::var setMaxValue (ApiClass* o, V v)
{
    if (checkRangeStyle (asSlider (o), "setMaxValue") && isFiniteNumber (v))
    {
        asSlider (o)->setRangeMaximum (checkedDouble (v, 1.0));
        asSlider (o)->triggerAsyncUpdate();
    }

    return juce::var::undefined();
}

juce::var getMinValue (ApiClass* o)
{
    // The fallbacks here and in getMaxValue, 0 and 1, give the script a number to go on with after
    // the error was reported.
    return checkRangeStyle (asSlider (o), "getMinValue") ? asSlider (o)->getRangeMinimum() : 0.0;
}

juce::var getMaxValue (ApiClass* o)
{
    return checkRangeStyle (asSlider (o), "getMaxValue") ? asSlider (o)->getRangeMaximum() : 1.0;
}

/** A session or preset from anywhere may hold any number: the knob shows,
    and its callback passes on, only what lies between its ends. */
double limitToRange (const Slider& s, double value)
{
    // The ends may be stored in reverse: a minimum of 1 and a maximum of 0 still limit to 0 ... 1,
    // because the smaller one is taken as the lower bound below.
    const auto a = checkedDouble (s.getScriptObjectProperty (minId), 0.0);
    const auto b = checkedDouble (s.getScriptObjectProperty (maxId), 1.0);
    return checkedDouble (value, juce::jmin (a, b), juce::jmin (a, b), juce::jmax (a, b));
}

juce::var contains (ApiClass* o, V v)
{
    if (! checkRangeStyle (asSlider (o), "contains"))
        return false;

    // NaN as the fallback makes both comparisons below false, so what is no number is never
    // contained. The ends count as inside: with 0.2 and 0.8 set, 0.8 gives true.
    const auto x = checkedDouble (v, std::numeric_limits<double>::quiet_NaN());
    return asSlider (o)->getRangeMinimum() <= x && x <= asSlider (o)->getRangeMaximum();
}
} // namespace

//==============================================================================
double Slider::ModeRange::getSkew() const
{
    // The centre must lie strictly inside the range: at the start the logarithm below would be
    // taken of 0, at the end it would be 0 and serve as the divisor. The negated comparisons also
    // turn NaN away. A skew of 1 means a linear range.
    if (! hasCentre || ! (end > start) || ! (centre > start) || ! (centre < end))
        return 1.0;

    // The exponent that brings the centre to one half. For Decibel, -18 in -100 ... 0 is a
    // proportion of 0.82, and log 0.5 / log 0.82 gives about 3.49.
    return std::log (0.5) / std::log ((centre - start) / (end - start));
}

double Slider::ModeRange::getMiddlePosition() const
{
    // The inverse of getSkew: a skew of about 3.49 leads back to 0.82 of the width and so to -18,
    // up to rounding. With a skew of 1 it is the arithmetic middle, 0.5 for Linear and 0 for Pan.
    return start + (end - start) * std::pow (2.0, -1.0 / getSkew());
}

Slider::ModeRange Slider::getRangeForMode (int index)
{
    // Each row holds start, end, step, centre and whether the centre counts; where it does not,
    // the 0.0 in its place is ignored. The rows must keep the order of getModeNames(), since
    // setMode uses the position of a name as the index here.
    static const ModeRange rows[] = {
        { 20.0, 20000.0, 1.0, 1500.0, true }, { -100.0, 0.0, 0.1, -18.0, true }, { 0.0, 20000.0, 1.0, 1000.0, true },
        { 0.0, 18.0, 1.0, 0.0, false },       { 0.0, 1.0, 0.01, 0.0, false },    { 0.0, 1.0, 1.0, 0.0, false },
        { -100.0, 100.0, 1.0, 0.0, false },   { 0.0, 1.0, 0.01, 0.0, false },
    };

    // Also reached with -1, the result of looking up an unknown mode name.
    if (! juce::isPositiveAndBelow (index, (int) numModes))
        return { 0.0, 1.0, 0.0, 0.0, false };

    return rows[index];
}

juce::String Slider::getSuffixForMode (int index, float value)
{
    // Pan alone depends on the value. setMode asks once, with the value the slider has when the
    // mode changes, and stores the answer as a property.
    switch (index)
    {
        case Frequency:            return " Hz";
        case Decibel:              return " dB";
        case Time:                 return " ms";
        case Pan:                  return value > 0.0f ? "R" : "L";
        case NormalizedPercentage: return "%";
        default:                   return {};
    }
}

const juce::StringArray& Slider::getModeNames()
{
    // The position of a name is the mode index, so a new mode needs its name, its range row and
    // its suffix case at the same index.
    static const juce::StringArray names { "Frequency", "Decibel", "Time", "TempoSync", "Linear",
                                           "Discrete", "Pan", "NormalizedPercentage" };
    return names;
}

const juce::StringArray& Slider::getStyleNames()
{
    // The position of a name picks the entry of the number list in the constructor and in
    // setStyle; the three lists must be changed together.
    static const juce::StringArray names { "Knob", "Horizontal", "Vertical", "Range" };
    return names;
}

//==============================================================================
Slider::ScriptSlider (Content& parent, const juce::Identifier& componentName, int x, int y)
    : ScriptComponent (parent, componentName)
{
    // Names and option defaults made once for every slider.
    static const juce::Identifier ownProperties[] = {
        "mode", "style", "stepSize", "middlePosition", "suffix", "filmstripImage", "numStrips",
        "isVertical", "scaleFactor", "mouseSensitivity", "dragDirection", "showValuePopup",
        "showTextBox", "scrollWheel", "enableMidiLearn"
    };

    static const std::pair<juce::Identifier, juce::var> optionDefaults[] = {
        { "numStrips", 0 },
        { "isVertical", true },
        { "scaleFactor", 1.0 },
        { "mouseSensitivity", 1.0 },
        { "dragDirection", "Diagonal" },
        { "showValuePopup", "No" },
        { "showTextBox", true },
        { "scrollWheel", true },
        { "enableMidiLearn", true },
    };

    for (const auto& id : ownProperties)
        addPropertyId (id);

    // setMode can overwrite range, step, suffix and middle position, which is why the mode is
    // singled out from the other properties.
    priorityProperties.add (modeId);

    registerGeometry (x, y, 128, 48);
    // Mode, range and step below must equal the Linear row of getRangeForMode, with -1 for a
    // middle position nobody has chosen. Otherwise setMode would take a new slider for one already
    // edited and would not give it the range of the new mode.
    registerDefaultValue (modeId, "Linear");
    registerDefaultValue (styleId, "Knob");
    registerDefaultValue (middlePositionId, -1.0);
    registerDefaultValue (stepSizeId, 0.01);
    registerDefaultValue (minId, 0.0);
    registerDefaultValue (maxId, 1.0);
    registerDefaultValue (defaultValueId, 0.0);
    registerDefaultValue (suffixId, "");
    registerDefaultValue (filmstripImageId, defaultSkin);

    for (const auto& [id, value] : optionDefaults)
        registerDefaultValue (id, value);

    storeGeometry();

    // A tree rebuilt from a saved interface brings its mode and style along:
    // the numbers follow without touching the stored range.
    if (getPropertyTree().hasProperty (modeId))
        modeIndex = juce::jmax (0, getModeNames().indexOf (numberText::toText (getPropertyTree()[modeId])));

    // An unknown style name leaves styleNumber at its initial value.
    if (const auto style = getStyleNames().indexOf (numberText::toText (getScriptObjectProperty (styleId))); style != -1)
        styleNumber = juce::Array<int> { 7, 2, 3, 9 }[style];

    // A rebuilt interface brings its filmstrip along: the image comes from the pool.
    if (getPropertyTree().hasProperty (filmstripImageId))
        initInternalPropertyFromValueTreeOrDefault (filmstripImageId);

    Slider::updateDeactivatedProperties();

    // Every slider has the same methods: their table is made once, from the first slider.
    static const auto methods = [this]
    {
        // Starts from a copy of the methods the slider already has and adds its own. The functions
        // receive the slider as an argument and hold none themselves, so the table made from the
        // first slider also fits the later ones.
        auto t = copyMethods();
        t->addFunction ("setValuePopupFunction", &ScriptingApi::setValuePopupFunction);
        t->addFunction ("setMidPoint", &ScriptingApi::setMidPoint);
        t->addFunction ("setRange", &ScriptingApi::setRange);
        t->addFunction ("setMode", &ScriptingApi::setMode);
        t->addFunction ("setStyle", &ScriptingApi::setStyle);
        t->addFunction ("setMinValue", &ScriptingApi::setMinValue);
        t->addFunction ("setMaxValue", &ScriptingApi::setMaxValue);
        t->addFunction ("getMinValue", &ScriptingApi::getMinValue);
        t->addFunction ("getMaxValue", &ScriptingApi::getMaxValue);
        t->addFunction ("contains", &ScriptingApi::contains);
        return t;
    }();

    useMethods (methods);
}

Slider::~ScriptSlider()
{
    valuePopupFunction = juce::var();
}

juce::Identifier Slider::getObjectName() const
{
    static const juce::Identifier typeName ("ScriptSlider");
    return typeName;
}

void Slider::resetValueToDefault()
{
    // A default outside the range (0 for a knob of 20 ... 20,000) is shown
    // at the range's end: the value is that end too.
    setValue ((double) Content::sanitizeFloat (limitToRange (*this, checkedDouble (getScriptObjectProperty (defaultValueId), 0.0))));
}

void Slider::updateDeactivatedProperties()
{
    static const juce::Identifier pluginParameterName ("isPluginParameter");
    // Takes this one property off the list of deactivated ones, so it stays available on a slider;
    // other entries remain.
    deactivatedProperties.removeAllInstancesOf (pluginParameterName);
}

void Slider::releaseScriptReferences()
{
    // The base class lets go of its references first, then the slider drops the one it holds
    // itself, the popup function.
    ScriptComponent::releaseScriptReferences();
    valuePopupFunction = juce::var();
}

bool Slider::isRangeStyle() const
{
    // Reads the stored name and not styleNumber, so the answer follows the property even where it
    // was written without setStyle.
    return numberText::toText (getScriptObjectProperty (styleId)) == "Range";
}

void Slider::setValuePopupFunction (const juce::var& f)
{
    valuePopupFunction = f;

    // The wrapper refreshes its value text when it hears of "mode".
    getPropertyTree().sendPropertyChangeMessage (modeId);
}

juce::StringArray Slider::getOptionsForProperty (const juce::Identifier& id) const
{
    if (id == modeId)
        return getModeNames();

    if (id == styleId)
        return getStyleNames();

    if (id == stepSizeId)
        return { "0.01", "0.1", "1.0" };

    if (id == filmstripImageId)
    {
        // The two fixed choices come first, followed by the references of the images the content
        // knows.
        juce::StringArray choices { "Load new File", defaultSkin };
        choices.addArray (getContent().getImageReferenceStrings());
        return choices;
    }

    if (id == juce::StringRef ("dragDirection"))
        return { "Diagonal", "Vertical", "Horizontal" };

    if (id == juce::StringRef ("showValuePopup"))
        return { "No", "Above", "Below", "Left", "Right" };

    return ScriptComponent::getOptionsForProperty (id);
}

juce::Array<std::pair<int, juce::var>> Slider::getLinkProperties() const
{
    auto pairs = ScriptComponent::getLinkProperties();
    // Mode goes to the front and the others to the end: anyone applying the list in order sets the
    // mode before the values that setMode might overwrite.
    pairs.insert (0, { getPropertyIndex (modeId), juce::var::undefined() });

    for (auto* id : { &middlePositionId, &stepSizeId, &suffixId, &defaultValueId })
        pairs.add ({ getPropertyIndex (*id), juce::var::undefined() });

    return pairs;
}

//==============================================================================
void Slider::setScriptObjectPropertyWithChangeMessage (const juce::Identifier& id, const juce::var& v,
                                                       juce::NotificationType notify)
{
    // Only the last branch passes the notify argument on. The others decide for themselves: mode
    // and style send a message, middle position, default value and filmstrip do not.
    if (id == modeId)
    {
        setMode (numberText::toText (v));
    }
    else if (id == styleId)
    {
        setStyle (numberText::toText (v));
    }
    else if (id == middlePositionId)
    {
        setMidPoint ((double) v);
    }
    else if (id == defaultValueId)
    {
        // The default is limited to the range stored at this moment, so the range has to be set
        // first: 64 given while the range is still 0 ... 1 is stored as 1.
        const auto min = (double) getScriptObjectProperty (minId);
        const auto max = (double) getScriptObjectProperty (maxId);
        auto d = (double) v;
        d = d < min ? min : (max < d ? max : d);
        setScriptObjectProperty (getPropertyIndex (defaultValueId), (double) Content::sanitizeFloat (d),
                                 juce::dontSendNotification);
    }
    else if (id == filmstripImageId)
    {
        const auto text = numberText::toText (v);

        // An empty text and the default entry mean the same: the property gets the default text
        // and the image held so far is let go.
        if (text.isEmpty() || text == defaultSkin)
        {
            setScriptObjectProperty (getPropertyIndex (filmstripImageId), defaultSkin, juce::dontSendNotification);
            filmstripImage.clear();
        }
        else
        {
            // The property keeps the value as given, while the image is looked up by its text
            // form.
            setScriptObjectProperty (getPropertyIndex (filmstripImageId), v, juce::dontSendNotification);
            filmstripImage.setReference (getContent(), text);
        }
    }
    else
    {
        ScriptComponent::setScriptObjectPropertyWithChangeMessage (id, v, notify);
    }
}

void Slider::setMode (const juce::String& modeName)
{
    const auto newIndex = getModeNames().indexOf (modeName);

    if (newIndex == -1)
    {
        // An unknown name changes the index alone; the stored mode and the range keep their values
        // and no message is sent.
        modeIndex = Linear;
        return;
    }

    modeIndex = newIndex;

    // Has to be read before the new mode is stored below. Afterwards the old range would be that
    // of the new mode, and the comparison would fail for a slider nobody has touched.
    const auto oldRange = getRangeForMode (getModeNames().indexOf (numberText::toText (getScriptObjectProperty (modeId))));
    // Calculated the same way as the middle position stored at the end of this method, so the
    // exact comparison holds in spite of rounding; the table's centre might differ in the last
    // digits.
    const auto oldMiddle = oldRange.getMiddlePosition();

    const auto min = (double) getScriptObjectProperty (minId);
    const auto max = (double) getScriptObjectProperty (maxId);
    const auto step = (double) getScriptObjectProperty (stepSizeId);
    const auto middle = (double) getScriptObjectProperty (middlePositionId);

    // Exact comparisons on purpose: only a slider nobody has touched follows.
    const auto untouched = min == oldRange.start && max == oldRange.end && step == oldRange.step
                           && (middle == -1.0 || middle == oldMiddle);

    const auto newRange = getRangeForMode (newIndex);

    setScriptObjectProperty (getPropertyIndex (modeId), modeName, juce::sendNotification);

    // A slider with its own range gets the new mode name and nothing else. A new one in Linear,
    // set to Decibel, goes on to -100 ... 0 with a step of 0.1; had its maximum been 2, it would
    // stay at 0 ... 2.
    if (! untouched || newRange.end - newRange.start == 0.0)
        return;

    setScriptObjectProperty (getPropertyIndex (minId), newRange.start, juce::dontSendNotification);
    setScriptObjectProperty (getPropertyIndex (maxId), newRange.end, juce::dontSendNotification);
    setScriptObjectProperty (getPropertyIndex (stepSizeId), newRange.step, juce::dontSendNotification);
    setScriptObjectProperty (getPropertyIndex (suffixId), getSuffixForMode (newIndex, Content::sanitizeFloat (getValue())),
                             juce::dontSendNotification);
    // Must follow the new minimum and maximum, as setMidPoint checks against the stored ones: -18
    // tested against the old 0 ... 1 would be replaced by 0.5.
    setMidPoint (newRange.getMiddlePosition());
}

void Slider::setStyle (const juce::String& styleName)
{
    // An unknown name leaves styleNumber alone but is still stored as the property below.
    if (const auto index = getStyleNames().indexOf (styleName); index != -1)
        styleNumber = juce::Array<int> { 7, 2, 3, 9 }[index];

    setScriptObjectProperty (getPropertyIndex (styleId), styleName, juce::sendNotification);
}

void Slider::setMidPoint (double value)
{
    // -1 stands for no chosen middle position and is stored without the range check; setMode
    // accepts it as untouched.
    if (value == -1.0)
    {
        setScriptObjectProperty (getPropertyIndex (middlePositionId), -1.0, juce::dontSendNotification);
        return;
    }

    const auto min = (double) getScriptObjectProperty (minId);
    const auto max = (double) getScriptObjectProperty (maxId);
    // With the ends reversed, upper equals the minimum, so no value fits between them and the
    // minimum itself is stored.
    const auto upper = juce::jmax (min, max);
    const auto centre = min + (upper - min) * 0.5;

    // Both ends are excluded, since no skew can be calculated there. Anything else outside goes to
    // the centre: 5 in a range of 0 ... 1 becomes 0.5, and so does NaN.
    setScriptObjectProperty (getPropertyIndex (middlePositionId), min < value && value < upper ? value : centre,
                             juce::dontSendNotification);
}

void Slider::setRange (double min, double max, double stepSize)
{
    // The first two are stored silently and the message goes out with the step, when all three are
    // in place. The middle position stays as it was: 0.5 lies outside a new range of 10 ... 20,
    // and the normalised methods then have no range to work with until it is set again.
    setScriptObjectProperty (getPropertyIndex (minId), min, juce::dontSendNotification);
    setScriptObjectProperty (getPropertyIndex (maxId), max, juce::dontSendNotification);
    setScriptObjectProperty (getPropertyIndex (stepSizeId), stepSize, juce::sendNotification);
}

//==============================================================================
namespace
{
/** The normalised range of a slider, when its middle position lies inside
    its range and it has a step. */
std::optional<juce::NormalisableRange<double>> getNormalisableRange (const Slider& s)
{
    const auto min = (double) s.getScriptObjectProperty (minId);
    const auto max = (double) s.getScriptObjectProperty (maxId);
    const auto mid = (double) s.getScriptObjectProperty (middlePositionId);
    const auto step = (double) s.getScriptObjectProperty (stepSizeId);

    // A middle position of -1 on a range of 0 ... 1 fails here, so a new slider has no normalised
    // range until setMidPoint or setMode gives it one.
    if (! (min < max && min < mid && mid < max && step > 0.0))
        return std::nullopt;

    juce::NormalisableRange<double> range (min, max);
    range.interval = step;
    // The formula of ModeRange::getSkew on the stored properties. For 20 ... 20,000 with 1500 in
    // the middle it gives about 0.27, so a normalised 0.5 becomes 1500.
    range.skew = std::log (0.5) / std::log ((mid - min) / (max - min));
    return range;
}
} // namespace

void Slider::setValueNormalized (double normalizedValue)
{
    // Without a usable range the value stays as it is. The step is not applied in the conversion:
    // on 0 ... 1 with 0.5 in the middle, 0.333 is set as 0.333.
    if (const auto range = getNormalisableRange (*this))
        setValue (range->convertFrom0to1 (juce::jlimit (0.0, 1.0, normalizedValue)));
}

double Slider::getValueNormalized() const
{
    if (const auto range = getNormalisableRange (*this))
        return range->convertTo0to1 ((double) getValue());

    return 0.0;
}

void Slider::fillSavedValue (SavedValue& s) const
{
    // The two range values are filled in for every style; hasRange tells whether they count.
    s.hasRange = isRangeStyle();
    s.rangeMin = rangeMinimum;
    s.rangeMax = rangeMaximum;
}

bool Slider::isSavedProperty (const juce::Identifier& id) const
{
    // The style belongs to the saved properties because hasRange in fillSavedValue is derived from
    // it.
    return id == styleId || ScriptComponent::isSavedProperty (id);
}

void Slider::setRangeMinimum (double v)
{
    // Taken as given, without limiting it to the slider's ends or comparing it with the range
    // maximum; saved at once, after the field has changed. The same holds for setRangeMaximum.
    rangeMinimum = v;
    saveProperties();
}

void Slider::setRangeMaximum (double v)
{
    rangeMaximum = v;
    saveProperties();
}

void Slider::restoreFromValueTree (const juce::ValueTree& v)
{
    // A stored value that is no number counts as missing.
    if (decodeStoredValue (v).isUndefined())
        resetValueToDefault();
    else
        ScriptComponent::restoreFromValueTree (v);

    // Limited to the slider's own ends, as the main value is: a stored 30,000 on a range up to
    // 20,000 becomes 20,000. The fields are written directly so that both are in place before the
    // one save below; the setters would save after each.
    rangeMinimum = limitToRange (*this, checkedDouble (v.getProperty (rangeMinId, 0.0), 0.0));
    rangeMaximum = limitToRange (*this, checkedDouble (v.getProperty (rangeMaxId, 1.0), 1.0));
    saveProperties();
}

juce::var Slider::decodeStoredValue (const juce::ValueTree& control) const
{
    // A knob holds numbers: a text or an object stored for it counts as
    // missing, as NaN does. Numbers are limited before they become floats, so
    // that one beyond the float range comes to the nearer end.
    static const juce::Identifier valueId ("value");
    const auto raw = control.getProperty (valueId);

    // A JSON text stands for a number only where it is one.
    if (raw.isString() && raw.toString().startsWith ("JSON"))
    {
        // Serves only to check the type: an array, an object or a truth value in the text counts
        // as missing. The number itself comes from readStoredValue below.
        juce::var parsed;

        if (! Content::parseStoredJson (control, raw.toString(), parsed)
            || ! (parsed.isInt() || parsed.isInt64() || parsed.isDouble()))
            return juce::var::undefined();
    }

    const auto stored = Content::readStoredValue (control);

    // Undefined makes restoreFromValueTree fall back to the default value. Infinity is turned away
    // here too and not moved to an end of the range.
    if (! stored.isDouble() || ! std::isfinite ((double) stored))
        return juce::var::undefined();

    return (double) Content::sanitizeFloat (limitToRange (*this, (double) stored));
}

} // namespace ScriptingApi
} // namespace taiv
