#pragma once

#include "script_objects/ScriptingObject.h"

namespace taiv::ScriptingObjects
{

/** "File": one absolute path, fixed for the object's life. Methods run
    synchronously on the calling script's thread (a zip extraction only
    starts there) and report failure through their result (false, 0, "",
    void or 64 zero digits); loadAsAudioFile alone raises a script error.
    Something at the path that is no regular file (a device, a pipe) is never
    read, and no write or rename takes a folder's place; both are reported as
    refused calls. Methods that lead to another path make new objects. */
class ScriptFile : public ConstScriptingObject
{
public:
    enum Format
    {
        FullPath = 0,
        NoExtension,
        Extension,
        Filename
    };

    ScriptFile (ProcessorWithScriptingContent* owner, const juce::File& file);

    juce::Identifier getObjectName() const override;
    juce::String getDebugValue() const override { return file.getFullPathName(); }
    void debugAction() override { show(); }

    const juce::File& getFile() const noexcept { return file; }

    juce::var createChild (const juce::File& f) const;

    juce::String toString (int format) const;
    juce::String getHash() const;
    bool setExecutePermission (bool executable) const;
    bool deleteFileOrDirectory() const;
    bool writeString (const juce::String& text) const;
    bool writeObject (const juce::var& value) const;
    bool writeEncryptedObject (const juce::var& value, const juce::String& key) const;
    juce::var loadEncryptedObject (const juce::String& key) const;
    juce::String loadAsString() const;
    bool rename (const juce::String& newName) const;
    void show() const;
    int getNumZippedItems() const;
    juce::String toReferenceString (const juce::String& folderType) const;
    juce::String getRelativePathFrom (const juce::var& other) const;
    juce::var loadFromXmlFile() const;
    bool writeAsXmlFile (const juce::var& object, const juce::String& tagName) const;

    /** A Buffer for one channel, else an array of Buffers; throws "File <path>
        does not exist" or "File <name> can not be opened". */
    juce::var loadAsAudioFile() const;
    /** A Buffer, an array of numbers or an array of channels (Buffers or
        arrays); non-finite and denormal array samples are written as 0.
        False, with the target untouched, for data of no such shape. */
    bool writeAudioFile (const juce::var& audioData, double sampleRate, int bitDepth) const;
    /** {TimeSignature, Events} of one track of a ".mid" file, timestamps in
        ticks at 960 per quarter; void for another path. */
    juce::var loadAsMidiFile (int trackIndex) const;
    bool writeMidiFile (const juce::var& eventList, const juce::var& timeSignature) const;

    /** Hands the extraction of this archive to the sample-loading thread; the
        callback gets the status objects. A target that is neither a path
        text starting with "/" or "~" nor a File object ends with an "Error". */
    void extractZipFile (const juce::var& target, bool overwrite, const juce::var& callback);

    /** The key bytes of a script key: its first length-in-characters bytes of
        UTF-8, at most 72. */
    static juce::MemoryBlock createKeyBytes (const juce::String& key);

private:
    const juce::File file;
};

} // namespace taiv::ScriptingObjects
