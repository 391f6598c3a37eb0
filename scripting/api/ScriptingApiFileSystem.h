#pragma once

#include "script_objects/ScriptingObject.h"

#include <juce_cryptography/juce_cryptography.h>

namespace taiv::ScriptingApi
{

/** "FileSystem": the locations a script may start from, as File objects,
    searches, sizes, RSA texts, and file choosers that go through the
    controller's dialog service (the callback runs later as a high-priority
    script job; a cancelled chooser calls nothing). */
class FileSystem : public ConstScriptingObject
{
public:
    enum SpecialLocations
    {
        AudioFiles = 0,
        Expansions,
        Samples,
        UserPresets,
        AppData,
        UserHome,
        Documents,
        Desktop,
        Downloads,
        Applications,
        Temp,
        numSpecialLocations
    };

    explicit FileSystem (ProcessorWithScriptingContent* owner);

    juce::Identifier getObjectName() const override;

    /** The folder of a location, or an invalid file for an unknown one. */
    juce::File getFile (int location) const;

    /** A File object for the location when it is an existing folder (the
        audio file folder is made when missing); void otherwise. */
    juce::var getFolder (int location) const;

    /** A location code or a File object as a path; anything else is empty. */
    juce::File resolveLocation (const juce::var& location) const;

    juce::var findFiles (const juce::var& folder, const juce::String& wildcard, bool recursive) const;

    /** Asks the dialog service for a file (or, with a folder chooser, a
        folder); any thread, returns at once. */
    void browse (const juce::var& startLocation, bool forSaving, const juce::String& wildcard,
                 const juce::var& callback, bool forDirectory);

    /** The text's UTF-8 bytes as a number (first byte lowest), the key applied,
        in lower-case hexadecimal; a key that does not parse leaves it as is. */
    static juce::String encryptWithRSA (const juce::String& text, const juce::String& key);

    /** The reverse of encryptWithRSA; "" for a zero key or bytes that are not
        UTF-8. Stops at the first zero byte. */
    static juce::String decryptWithRSA (const juce::String& hexText, const juce::String& key);
};

} // namespace taiv::ScriptingApi
