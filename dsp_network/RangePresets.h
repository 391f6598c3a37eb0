#pragma once

#include "core/RestorableObject.h"
#include "dsp_network/ParameterRange.h"

#include <juce_data_structures/juce_data_structures.h>

namespace scriptnode
{

/** The named parameter ranges of "RangePresets.xml", shared by every network:
    read once when an editor opens, offered in its menus. A missing or empty
    file gets the built-in list; a file that cannot be read is left alone and
    the built-ins are used in memory only. Message thread. */
class RangePresets
{
public:
    struct Preset : public taiv::RestorableObject
    {
        /** A "Range" element: ID, then the ends (the larger first for an
            inverted range), StepSize and SkewFactor. */
        juce::ValueTree exportAsValueTree() const override;
        /** Any element: missing or non-finite numbers take their defaults. */
        void restoreFromValueTree (const juce::ValueTree& v) override;

        ParameterRange range;
        juce::String id;
        int index = 0;
    };

    /** The middle value that leaves a range's skew as it is. */
    static constexpr double NoMiddle = -10000000.0;

    /** Reads (or creates) the file in the engine's folder of the user's
        application-data area. */
    RangePresets();
    /** Reads (or creates) "RangePresets.xml" in the given folder. */
    explicit RangePresets (const juce::File& folder);

    /** The engine's folder in the user's application-data area, or the one set below. */
    static juce::File getDefaultFolder();
    /** Moves the default folder (tests); an empty file restores the user's. Message thread. */
    static void setDefaultFolder (const juce::File& folder);

    /** Appends a preset in memory; a middle value inside the range sets the
        skew that puts it at half the travel (clamped to 0.001..100). */
    void createDefaultRange (const juce::String& name, const ParameterRange& range, double middle);

    /** Appends the preset in memory and to the file: the file as it is now
        (another editor may have added to it) plus the new element, written
        through a temporary file and renamed. A file that cannot be read is
        not replaced, and the preset stays in memory only. */
    juce::Result savePreset (const juce::String& name, const ParameterRange& range);

    /** Whether the file could be read (or was created) when this list was made. */
    bool wasFileReadable() const noexcept { return fileReadable; }

    juce::ValueTree exportAsValueTree() const;

    juce::File fileName;
    juce::Array<Preset> presets;

private:
    void load (const juce::File& folder);
    void createBuiltIns();
    static juce::Result writeTree (const juce::File& f, const juce::ValueTree& ranges);

    bool fileReadable = false;
};

} // namespace scriptnode
