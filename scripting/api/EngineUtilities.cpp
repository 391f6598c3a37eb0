/*
 * Implements the engine's helper functions for scripts: conversions between time, tempo, level and
 * pitch, JSON files, regex searches, text formatting, sorting, and system information. Each takes
 * script values, brings them into range with the checked number readers or asNumber, and returns a
 * script value. Those that need the sample rate, the tempo or the preset folder reach the main
 * controller through the engine object they are called on, and have a fallback for when there is
 * none. Failed file operations and refused regex patterns are reported as script errors and
 * answered with a plain result, so the script carries on.
 */
#include "scripting/api/EngineUtilities.h"
#include "core/valuetree/ValueTreeConversion.h"
#include "core/util/Utf8.h"

#include "controller/MainController.h"
#include "core/ids/TempoSyncer.h"
#include "core/platform/Platform.h"
#include "controller/SampleManager.h"
#include "core/valuetree/NumericProperty.h"
#include "core/util/CheckedNumber.h"
#include "core/util/NumberText.h"
#include "core/util/RegexMatch.h"
#include "core/util/TextRewrite.h"
#include "core/valuetree/ValueTreeStream.h"
#include "data/Base64Text.h"
#include "scripting/api/ScriptErrorReport.h"
#include "scripting/api/ScriptingApiEngine.h"
#include "scripting/objects/WeakCallbackHolder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

namespace taiv::ScriptingApi::EngineUtilities
{

namespace
{
// The cast is unchecked, so functions that use it may only be called with an Engine as their
// object. The result can be null, and callers test it.
MainController* controllerOfEngine (ApiClass* o)
{
    return static_cast<Engine*> (o)->getMainController();
}

double engineSampleRate (ApiClass* o)
{
    auto* mc = controllerOfEngine (o);
    return mc != nullptr ? mc->getProcessingSampleRate() : 0.0;
}

// Any tempo that isn't above 0 is replaced by 120, so callers can divide by the result. This is
// stricter than givenTempo, which lets a negative one through.
double engineTempo (ApiClass* o)
{
    auto* mc = controllerOfEngine (o);
    const auto bpm = mc != nullptr ? mc->getBpm() : 0.0;
    return bpm > 0.0 ? bpm : 120.0;
}

/** The `...WithTempo` rows replace only an exact 0 (and what is no number at
    all); a negative tempo stays. */
double givenTempo (V bpm)
{
    // The fallback of 0 sends a value that is no number down the same path as an exact 0: both
    // become 120, while -60 stays -60.
    const auto b = checkedDouble (bpm, 0.0);
    return b == 0.0 ? 120.0 : b;
}

/** A script's number as a double: a text through the project's reader (the
    library's overflows on a long one), a NaN or an infinity as it is. */
double asNumber (V v) { return v.isString() ? numberText::readDouble (v.toString()) : (double) v; }

// Only sharps are listed, so a flat such as "Db3" is not found by getMidiNoteFromName.
const char* const pitchClassNames[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };

juce::String noteName (int note)
{
    if (note < 0 || note > 127)
        return {};

    // Note 60 is "C3": 60 % 12 is 0 and 60 / 12 - 2 is 3. The range runs from "C-2" for 0 to "G8"
    // for 127.
    return juce::String (pitchClassNames[note % 12]) + juce::String (note / 12 - 2);
}

/** "~" and "/" start an absolute path; other names live in the user-preset folder. */
juce::File jsonFileFor (ApiClass* o, const juce::String& name)
{
    if (name.startsWith ("~") || name.startsWith ("/"))
        return platform::fileOfAbsolutePath (name);

    auto* mc = controllerOfEngine (o);

    // An empty name would otherwise resolve to the preset folder itself. Callers compare the
    // result with an empty File to detect this case.
    if (mc == nullptr || name.isEmpty())
        return {};

    return mc->getSampleManager().getProjectHandler().getSubDirectory (FileHandlerBase::UserPresets).getChildFile (name);
}

/** The search a script asked for. A pattern the library refuses, or an input
    too long to search without exhausting the stack, is reported and matches
    nothing: a script's typo must not take the plug-in down. */
RegexSearch scriptRegexSearch (const juce::var& text, const juce::var& pattern)
{
    const auto p = numberText::toText (pattern);
    auto r = regexSearch (p, numberText::toText (text));

    // Only a search that could not run is reported; a valid pattern that finds nothing is an
    // ordinary result. The pattern is cut to 64 characters to keep the message short.
    if (! r.ran())
        reportScriptError ("Invalid regex pattern " + (p.length() > 64 ? p.substring (0, 64) + "..." : p) + ": " + r.error);

    return r;
}

juce::String computerNameWithoutLocal()
{
    const auto name = juce::SystemStats::getComputerName();
    // Searches a lower-case copy, so ".Local" is found too, but cuts the original and so keeps its
    // capitals. Everything from the last match on is dropped: "Studio.local" becomes "Studio".
    const auto index = name.toLowerCase().lastIndexOf (".local");
    return index >= 0 ? name.substring (0, index) : name;
}
} // namespace

//==============================================================================
int samplesPerQuarter (double sampleRate, double bpm) noexcept
{
    const auto quarters = TempoSyncer::factorForTempo (TempoSyncer::Quarter);
    // The limits keep a tempo beyond the float range from turning into an infinity when it is
    // narrowed; a NaN becomes 120.
    const auto b = checkedFloat<float> (bpm, 120.0f, -std::numeric_limits<float>::max(), std::numeric_limits<float>::max());
    // The result is a whole number of samples, and the quarter-beat conversions below all go
    // through it, so both directions use the same length. With a quarter factor of 1, 44100 Hz at
    // 120 BPM gives 0.5 * 44100 = 22050.
    return checkedInt ((float) sampleRate * (60.0f / b * quarters), 0);
}

juce::var getTempoName (ApiClass*, V tempoIndex)
{
    return TempoSyncer::nameForTempo (checkedInt (tempoIndex, -1));
}

juce::var getMilliSecondsForTempo (ApiClass* o, V tempoIndex)
{
    const auto quarters = TempoSyncer::factorForTempo (checkedInt (tempoIndex, -1));
    // Needs no sample rate and, unlike the quarter-beat conversions, isn't brought to whole
    // samples. At 120 BPM a factor of 1 gives 500 ms.
    return (double) (60.0f / (float) engineTempo (o) * quarters * 1000.0f);
}

// Fractions of a sample are kept: 1 ms at 44100 Hz is 44.1.
juce::var getSamplesForMilliSeconds (ApiClass* o, V ms) { return asNumber (ms) / 1000.0 * engineSampleRate (o); }
juce::var getMilliSecondsForSamples (ApiClass* o, V samples) { return asNumber (samples) / engineSampleRate (o) * 1000.0; }

// This and the next three pass the current tempo to their WithTempo versions. engineTempo is never
// 0, so givenTempo hands it on unchanged.
juce::var getQuarterBeatsForMilliSeconds (ApiClass* o, V ms)
{
    return getQuarterBeatsForMilliSecondsWithTempo (o, ms, engineTempo (o));
}

juce::var getQuarterBeatsForSamples (ApiClass* o, V samples)
{
    return getQuarterBeatsForSamplesWithTempo (o, samples, engineTempo (o));
}

juce::var getSamplesForQuarterBeats (ApiClass* o, V quarters)
{
    return getSamplesForQuarterBeatsWithTempo (o, quarters, engineTempo (o));
}

juce::var getMilliSecondsForQuarterBeats (ApiClass* o, V quarters)
{
    return getMilliSecondsForQuarterBeatsWithTempo (o, quarters, engineTempo (o));
}

juce::var getQuarterBeatsForMilliSecondsWithTempo (ApiClass* o, V ms, V bpm)
{
    const auto sr = engineSampleRate (o);
    // Goes by way of samples: 500 ms at 44100 Hz are 22050 samples, which at 120 BPM is one
    // quarter.
    return (asNumber (ms) / 1000.0 * sr) / (double) samplesPerQuarter (sr, givenTempo (bpm));
}

juce::var getQuarterBeatsForSamplesWithTempo (ApiClass* o, V samples, V bpm)
{
    return asNumber (samples) / (double) samplesPerQuarter (engineSampleRate (o), givenTempo (bpm));
}

juce::var getSamplesForQuarterBeatsWithTempo (ApiClass* o, V quarters, V bpm)
{
    return asNumber (quarters) * (double) samplesPerQuarter (engineSampleRate (o), givenTempo (bpm));
}

juce::var getMilliSecondsForQuarterBeatsWithTempo (ApiClass* o, V quarters, V bpm)
{
    const auto sr = engineSampleRate (o);
    // The sample rate nearly cancels out, but the whole-sample length of a quarter remains in the
    // result. Two quarters at 44100 Hz and 120 BPM give 44100 samples, or 1000 ms.
    return asNumber (quarters) * (double) samplesPerQuarter (sr, givenTempo (bpm)) / sr * 1000.0;
}

juce::var getGainFactorForDecibels (ApiClass*, V dB)
{
    const auto d = asNumber (dB);
    // -100 dB and below is silence, exactly 0. A NaN fails the comparison and gives 0 too. -20 dB
    // gives 0.1.
    return d > -100.0 ? std::pow (10.0, 0.05 * d) : 0.0;
}

juce::var getDecibelsForGainFactor (ApiClass*, V gain)
{
    const auto g = asNumber (gain);
    // Zero, negative gains and NaN all fail the test and give -100, so the logarithm only sees
    // positive numbers. A gain of 0.000001 would be -120 dB and is raised to -100.
    return g > 0.0 ? juce::jmax (-100.0, 20.0 * std::log10 (g)) : -100.0;
}

juce::var getFrequencyForMidiNoteNumber (ApiClass*, V note)
{
    // The note is read as a whole number and isn't limited to 0 to 127. What is no number counts
    // as 69 and gives 440 Hz; 81 gives 880 Hz.
    return 440.0 * std::pow (2.0, ((double) checkedInt (note, 69) - 69.0) / 12.0);
}

juce::var getPitchRatioFromSemitones (ApiClass*, V semitones) { return std::pow (2.0, asNumber (semitones) / 12.0); }
// The result counts in cents: a ratio of 2 gives 1200, where getPitchRatioFromSemitones takes 12
// for the same ratio.
juce::var getSemitonesFromPitchRatio (ApiClass*, V ratio) { return 1200.0 * std::log2 (asNumber (ratio)); }

juce::var setHostBpm (ApiClass* o, V bpm)
{
    // A value that isn't a finite number is ignored and leaves the host tempo as it was; the
    // script gets undefined either way.
    if (auto* mc = controllerOfEngine (o); mc != nullptr && isFiniteNumber (bpm))
        mc->setHostBpm (checkedDouble (bpm, 120.0));

    return juce::var::undefined();
}

juce::var setMinimumSampleRate (ApiClass* o, V rate)
{
    auto* mc = controllerOfEngine (o);
    // False when there is no controller or the rate isn't finite; otherwise the answer is the
    // controller's own.
    return mc != nullptr && isFiniteNumber (rate) && mc->setMinimumSampleRate (checkedDouble (rate, 0.0));
}

juce::var getMidiNoteName (ApiClass*, V note) { return noteName (checkedInt (note, -1)); }

juce::var getMidiNoteFromName (ApiClass*, V name)
{
    const auto text = numberText::toText (name);

    // Compares with the output of noteName, so the two directions can't drift apart. The match is
    // exact and case-sensitive: "C3" gives 60, "c3" gives -1.
    for (int i = 0; i < 128; ++i)
        if (noteName (i) == text)
            return i;

    return -1;
}

//==============================================================================
juce::var dumpAsJSON (ApiClass* o, V object, V fileName)
{
    if (! object.isObject())
    {
        reportScriptError ("Only objects can be exported as JSON");
        return false;
    }

    const auto f = jsonFileFor (o, numberText::toText (fileName));

    if (f == juce::File())
    {
        reportScriptError ("Not written: " + numberText::toText (fileName).quoted() + " names no file");
        return false;
    }

    // What loadFromJSON would not read is not written, and said so.
    juce::String text;

    // The byte limit is the one loadFromJSON passes when it reads, so the two have to be changed
    // together.
    if (const auto r = utf8::writeJsonOfFile (f, object, text, false, 8, 1000, platform::maxOutsideTextBytes); r.failed())
    {
        reportScriptError ("Not written, the engine would not read it back: " + r.getErrorMessage());
        return false;
    }

    // Reached only once the whole text has been made and accepted, so an object that is refused
    // leaves an existing file untouched.
    if (const auto r = platform::writeTextFile (f, textRewrite::withLineFeeds (text)); r.failed())
    {
        reportScriptError (r.getErrorMessage());
        return false;
    }

    return true;
}

juce::var loadFromJSON (ApiClass* o, V fileName)
{
    const auto f = jsonFileFor (o, numberText::toText (fileName));

    // A missing file is no error: the script gets an empty value without a report, unlike a file
    // that exists but can't be read or parsed.
    if (f == juce::File() || ! f.existsAsFile())
        return {};

    juce::String text;

    // A device or a pipe at the path is never read: a read of it would not end.
    if (const auto r = platform::loadFileAsString (f, platform::maxOutsideTextBytes, text); r.failed())
    {
        reportScriptError (r.getErrorMessage());
        return {};
    }

    juce::var result;

    if (const auto r = utf8::parseJsonOfFile (f, text, result); r.failed())
        reportScriptError (r.getErrorMessage());

    return result;
}

juce::var matchesRegex (ApiClass*, V text, V pattern)
{
    // False can also mean that the pattern was refused; only the reported error tells the two
    // apart.
    return scriptRegexSearch (text, pattern).found();
}

juce::var getRegexMatches (ApiClass*, V text, V pattern)
{
    const auto r = scriptRegexSearch (text, pattern);

    // No match gives undefined rather than an empty array, so a script can test the result
    // directly.
    if (! r.found())
        return juce::var::undefined();

    juce::Array<juce::var> result;

    for (auto& group : r.groups)
        result.add (group);

    return result;
}

juce::var doubleToString (ApiClass*, V value, V decimalPlaces)
{
    // The library formats into a buffer of a few dozen characters, but asks
    // for one of the full count first: more places than a double's digits
    // show nothing and could request gigabytes.
    constexpr int maxDecimalPlaces = 32;
    // Negative counts become 0 and larger ones 32.
    const auto places = checkedInt (decimalPlaces, 0, 0, maxDecimalPlaces);
    const auto d = asNumber (value);

    if (! std::isfinite (d))
        return numberText::toText (d);

    return juce::String (d, places);
}

juce::var intToHexString (ApiClass*, V value)
{
    // Takes the low 32 bits, so negative numbers show their bit pattern: -1 gives "ffffffff" and
    // 255 gives "ff". This also makes a negative colour readable as ARGB.
    return juce::String::toHexString ((int) (juce::uint32) checkedInt64 (value, 0));
}

juce::var sortWithFunction (ApiClass* o, V array, V function)
{
    auto* items = array.getArray();
    auto* processor = static_cast<Engine*> (o)->getScriptProcessor();
    WeakCallbackHolder compare (processor, function, 2);

    // The script's own array is sorted in place; the return value only says whether sorting was
    // possible.
    if (items == nullptr || ! compare.isCallable())
        return false;

    // With fewer than two elements the script function is never called.
    if (items->size() < 2)
        return true;

    // A stable merge sort: equal elements keep their order, and a comparison
    // that contradicts itself can only reorder, never read outside the array.
    std::stable_sort (items->begin(), items->end(), [&] (const juce::var& a, const juce::var& b)
    {
        const juce::var args[] = { a, b };
        juce::var result;

        // A failed call counts as "not less", as does a result that is no number. The sort then
        // carries on, and the function still returns true.
        if (compare.callSynchronously (args, 2, &result).failed())
            return false;

        return checkedInt (result, 0) < 0;
    });

    return true;
}

juce::var getSystemStats (ApiClass*)
{
    using S = juce::SystemStats;
    // The object is reference-counted and owned by nobody until the var at the end takes it, so an
    // early return in between would leak it.
    auto* o = new juce::DynamicObject();
    o->setProperty ("OperatingSystemName", S::getOperatingSystemName());
    o->setProperty ("OperatingSystem64Bit", S::isOperatingSystem64Bit());
    o->setProperty ("LogonName", S::getLogonName());
    o->setProperty ("FullUserName", S::getFullUserName());
    o->setProperty ("ComputerName", computerNameWithoutLocal());
    o->setProperty ("UserLanguage", S::getUserLanguage());
    o->setProperty ("UserRegion", S::getUserRegion());
    o->setProperty ("DisplayLanguage", S::getDisplayLanguage());
    o->setProperty ("NumCpus", S::getNumCpus());
    o->setProperty ("NumPhysicalCpus", S::getNumPhysicalCpus());
    o->setProperty ("CpuSpeedInMegahertz", S::getCpuSpeedInMegahertz());
    o->setProperty ("CpuVendor", S::getCpuVendor());
    o->setProperty ("CpuModel", S::getCpuModel());
    o->setProperty ("MemorySizeInMegabytes", S::getMemorySizeInMegabytes());
    return juce::var (o);
}

juce::String formatSystemTime (const juce::Time& t, int utcOffsetSeconds, bool withDividers)
{
    // Milliseconds are joined to the seconds so that one format field prints both: 7 s and 45 ms
    // give "07.045", with the width of 6 covering the point and the decimals.
    const auto seconds = (double) t.getSeconds() + (double) t.getMilliseconds() / 1000.0;
    char text[64] = {};
    // JUCE counts months from 0, hence the + 1. The dividers only affect the separators; the
    // decimal point of the seconds stays in both forms.
    std::snprintf (text, sizeof (text), withDividers ? "%04d-%02d-%02dT%02d:%02d:%06.03f" : "%04d%02d%02dT%02d%02d%06.03f",
                   t.getYear(), t.getMonth() + 1, t.getDayOfMonth(), t.getHours(), t.getMinutes(), seconds);

    // Copied out here because the buffer is used again for the zone.
    juce::String result (text);

    if (utcOffsetSeconds == 0)
        return result + "Z";

    // The sign stands apart, so that a zone half an hour west keeps it.
    const auto minutes = std::abs (utcOffsetSeconds) / 60;
    // An offset of -1800 seconds gives "-00:30" and 19800 gives "+05:30". Taking the sign from the
    // hours would lose it in the first case, where they are 0.
    std::snprintf (text, sizeof (text), withDividers ? "%c%02d:%02d" : "%c%02d%02d", utcOffsetSeconds < 0 ? '-' : '+',
                   minutes / 60, minutes % 60);
    return result + juce::String (text);
}

juce::var getSystemTime (ApiClass*, V withDividers)
{
    const auto now = juce::Time::getCurrentTime();
    // The offset comes from the same moment as the time, so the two agree even around a change to
    // or from daylight saving.
    return formatSystemTime (now, now.getUTCOffsetSeconds(), (bool) withDividers);
}

juce::var decodeBase64ValueTree (ApiClass*, V text)
{
    // The text may come from anywhere (a preset, the clipboard, a number
    // written as "-1.0e300"): the checked readers refuse counts the bytes
    // don't back, where JUCE's would allocate or spin on them.
    juce::MemoryBlock bytes;
    juce::ValueTree tree;

    const auto encoded = numberText::toText (text);

    // The order matters: the bytes are read as a tree only if the decoding succeeded. Either
    // failure gives an empty string, without a script error.
    if (Base64Text::decode (encoded, bytes) != Base64Text::Result::ok
        || ValueTreeStream::read (bytes.getData(), bytes.getSize(), tree).failed())
        return juce::String();

    const auto xml = ValueTreeConversion::createXml (tree);

    if (xml == nullptr)
        return juce::String();

    juce::XmlElement::TextFormat format;
    // JUCE's default line ending is a carriage return and a line feed; scripts get plain line
    // feeds on every platform.
    format.newLineChars = "\n";
    return xml->toString (format);
}

} // namespace taiv::ScriptingApi::EngineUtilities
