#include "scripting/objects/ScriptFile.h"
#include "core/audio/AudioFormats.h"

#include "controller/MainController.h"
#include "core/platform/Platform.h"
#include "core/util/CheckedNumber.h"
#include "core/util/Base64.h"
#include "core/util/Utf8.h"
#include "core/valuetree/ValueTreeConversion.h"
#include "data/AudioFileLength.h"
#include "data/VariantBuffer.h"
#include "modules/TaivMidiSequence.h"
#include "pools/PoolReference.h"
#include "core/threads/KillStateHandler.h"
#include "scripting/api/ScriptErrorReport.h"
#include "scripting/objects/ScriptingMessageHolder.h"
#include "scripting/objects/WeakCallbackHolder.h"
#include "scripting/objects/ZipExtraction.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <juce_cryptography/juce_cryptography.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <sys/stat.h>

namespace taiv::ScriptingObjects
{

namespace
{
using V = const juce::var&;

ScriptFile* asScriptFile (ApiClass* o) { return static_cast<ScriptFile*> (o); }
const juce::File& fileOf (ApiClass* o) { return asScriptFile (o)->getFile(); }

/** A read refused by the check every reader makes: a file the script found
    that is a device, a pipe or too large is no file it can read. */
void reportUnreadable (const juce::Result& r)
{
    ScriptingApi::reportScriptError (r.getErrorMessage());
}

/** A write or a move never takes a folder's place: JUCE's own delete before a
    move removes an empty one. */
bool refuseFolder (const juce::File& target)
{
    if (! target.isDirectory())
        return false;

    ScriptingApi::reportScriptError ("Can't write " + target.getFullPathName().quoted() + ": a folder is there");
    return true;
}

bool replaceWithText (const juce::File& f, const juce::String& text)
{
    // Carriage returns are left out entirely: "\r\n" becomes "\n".
    const auto r = platform::writeTextFile (f, text.removeCharacters ("\r"));

    if (r.failed())
        ScriptingApi::reportScriptError (r.getErrorMessage());

    return r.wasOk();
}

// Whole-file reads are bounded, and so is the hash; the zip directory is read
// on its own.
constexpr juce::int64 maxTextFileBytes = platform::maxOutsideTextBytes;
constexpr juce::int64 maxMidiFileBytes = platform::maxMidiFileBytes;
constexpr juce::int64 maxAudioFileBytes = (juce::int64) 1 << 30;
// The digest streams through the file: the bound is on the time it takes.
constexpr juce::int64 maxHashedFileBytes = maxAudioFileBytes;

constexpr size_t blockSize = 8;

/** The JSON text of a value that loadAsObject() and loadEncryptedObject()
    read back; a value they would not read is reported and not written. */
bool jsonTextToReadBack (const juce::File& file, const juce::var& value, bool allOnOneLine, juce::String& text)
{
    if (const auto r = utf8::writeJsonOfFile (file, value, text, allOnOneLine, 15, 1000, maxTextFileBytes); r.failed())
    {
        ScriptingApi::reportScriptError ("Not written, the engine would not read it back: " + r.getErrorMessage());
        return false;
    }

    return true;
}

/** JUCE's digest asks its stream for 64 bytes at a time: they are served from
    reads of a large block, whatever size the file reports (a file of /proc
    reports none, which JUCE's buffered stream takes for its buffer's size). */
class BlockReader : public juce::InputStream
{
public:
    explicit BlockReader (juce::InputStream& s) : source (s) {}

    juce::int64 getTotalLength() override { return source.getTotalLength(); }
    bool isExhausted() override { return next == end && source.isExhausted(); }
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 p) override { return p == position; }

    int read (void* dest, int numBytes) override
    {
        int done = 0;

        while (done < numBytes)
        {
            if (next == end)
            {
                next = 0;
                end = juce::jmax (0, source.read (block.get(), blockBytes));

                if (end == 0)
                    break;
            }

            const auto n = juce::jmin (numBytes - done, end - next);
            std::memcpy (static_cast<char*> (dest) + done, block.get() + next, (size_t) n);
            next += n;
            done += n;
        }

        position += done;
        return done;
    }

private:
    static constexpr int blockBytes = 1 << 16;
    juce::InputStream& source;
    juce::HeapBlock<char> block { (size_t) blockBytes };
    int next = 0, end = 0;
    juce::int64 position = 0;
};

/** ECB over 8-byte blocks, each half read as a little-endian word. */
void runBlowFish (const juce::BlowFish& bf, juce::MemoryBlock& data, bool encrypt)
{
    auto* bytes = static_cast<uint8_t*> (data.getData());

    for (size_t i = 0; i + blockSize <= data.getSize(); i += blockSize)
    {
        auto l = juce::ByteOrder::littleEndianInt (bytes + i);
        auto r = juce::ByteOrder::littleEndianInt (bytes + i + 4);

        if (encrypt)
            bf.encrypt (l, r);
        else
            bf.decrypt (l, r);

        const auto le = juce::ByteOrder::swapIfBigEndian (l);
        const auto re = juce::ByteOrder::swapIfBigEndian (r);
        std::memcpy (bytes + i, &le, 4);
        std::memcpy (bytes + i + 4, &re, 4);
    }
}

} // namespace

ScriptFile::ScriptFile (ProcessorWithScriptingContent* owner, const juce::File& f)
    : ConstScriptingObject (owner, 4), file (f)
{
    storeConstant ("FullPath", FullPath);
    storeConstant ("NoExtension", NoExtension);
    storeConstant ("Extension", Extension);
    storeConstant ("Filename", Filename);

    addFunction ("getParentDirectory", [] (ApiClass* o) -> juce::var { return asScriptFile (o)->createChild (fileOf (o).getParentDirectory()); });
    addFunction ("getChildFile", [] (ApiClass* o, V name) -> juce::var { return asScriptFile (o)->createChild (fileOf (o).getChildFile (numberText::toText (name))); });
    addFunction ("createDirectory", [] (ApiClass* o, V name) -> juce::var
    {
        const auto child = fileOf (o).getChildFile (numberText::toText (name));

        if (! child.exists())
            child.createDirectory();

        return asScriptFile (o)->createChild (child);
    });
    addFunction ("getSize", [] (ApiClass* o) -> juce::var { return fileOf (o).getSize(); });
    addFunction ("getHash", [] (ApiClass* o) -> juce::var { return asScriptFile (o)->getHash(); });
    addFunction ("toString", [] (ApiClass* o, V format) -> juce::var { return asScriptFile (o)->toString (checkedInt (format, -1)); });
    addFunction ("isFile", [] (ApiClass* o) -> juce::var { return fileOf (o).existsAsFile(); });
    addFunction ("getBytesFreeOnVolume", [] (ApiClass* o) -> juce::var { return fileOf (o).getBytesFreeOnVolume(); });
    addFunction ("setExecutePermission", [] (ApiClass* o, V b) -> juce::var { return asScriptFile (o)->setExecutePermission ((bool) b); });
    addFunction ("startAsProcess", [] (ApiClass* o, V parameters) -> juce::var { return platform::launchFile (fileOf (o), numberText::toText (parameters)); });
    addFunction ("isDirectory", [] (ApiClass* o) -> juce::var { return fileOf (o).isDirectory(); });
    addFunction ("deleteFileOrDirectory", [] (ApiClass* o) -> juce::var { return asScriptFile (o)->deleteFileOrDirectory(); });
    addFunction ("hasWriteAccess", [] (ApiClass* o) -> juce::var { return fileOf (o).hasWriteAccess(); });
    addFunction ("writeObject", [] (ApiClass* o, V value) -> juce::var { return asScriptFile (o)->writeObject (value); });
    addFunction ("writeString", [] (ApiClass* o, V text) -> juce::var { return asScriptFile (o)->writeString (numberText::toText (text)); });
    addFunction ("writeEncryptedObject", [] (ApiClass* o, V value, V key) -> juce::var { return asScriptFile (o)->writeEncryptedObject (value, numberText::toText (key)); });
    addFunction ("writeAudioFile", [] (ApiClass* o, V data, V rate, V bits) -> juce::var
    {
        // Writers keep the rate as an integer: one beyond any audio rate is no rate at all.
        constexpr double maxSampleRate = 1536000.0;
        const auto sampleRate = checkedDouble (rate, 0.0);
        return asScriptFile (o)->writeAudioFile (data, sampleRate <= maxSampleRate ? sampleRate : 0.0, checkedInt (bits, 0));
    });
    addFunction ("loadAsString", [] (ApiClass* o) -> juce::var { return asScriptFile (o)->loadAsString(); });
    addFunction ("loadAsObject", [] (ApiClass* o) -> juce::var
    {
        juce::var result;
        auto* f = asScriptFile (o);

        if (const auto r = utf8::parseJsonOfFile (f->getFile(), f->loadAsString(), result); r.failed())
            ScriptingApi::reportScriptError (r.getErrorMessage());

        return result;
    });
    addFunction ("loadAsAudioFile", [] (ApiClass* o) -> juce::var { return asScriptFile (o)->loadAsAudioFile(); });
    addFunction ("loadEncryptedObject", [] (ApiClass* o, V key) -> juce::var { return asScriptFile (o)->loadEncryptedObject (numberText::toText (key)); });
    addFunction ("rename", [] (ApiClass* o, V name) -> juce::var { return asScriptFile (o)->rename (numberText::toText (name)); });
    addFunction ("show", [] (ApiClass* o) -> juce::var { asScriptFile (o)->show(); return juce::var::undefined(); });
    addFunction ("getNonExistentSibling", [] (ApiClass* o) -> juce::var { return asScriptFile (o)->createChild (fileOf (o).getNonexistentSibling (false)); });
    addFunction ("extractZipFile", [] (ApiClass* o, V target, V overwrite, V callback) -> juce::var
    {
        asScriptFile (o)->extractZipFile (target, (bool) overwrite, callback);
        return juce::var::undefined();
    });
    addFunction ("getNumZippedItems", [] (ApiClass* o) -> juce::var { return asScriptFile (o)->getNumZippedItems(); });
    addFunction ("setReadOnly", [] (ApiClass* o, V readOnly, V recursive) -> juce::var
    {
        fileOf (o).setReadOnly ((bool) readOnly, (bool) recursive);
        return juce::var::undefined();
    });
    addFunction ("toReferenceString", [] (ApiClass* o, V folderType) -> juce::var { return asScriptFile (o)->toReferenceString (numberText::toText (folderType)); });
    addFunction ("getRelativePathFrom", [] (ApiClass* o, V other) -> juce::var { return asScriptFile (o)->getRelativePathFrom (other); });
    addFunction ("loadFromXmlFile", [] (ApiClass* o) -> juce::var { return asScriptFile (o)->loadFromXmlFile(); });
    addFunction ("writeAsXmlFile", [] (ApiClass* o, V object, V tag) -> juce::var { return asScriptFile (o)->writeAsXmlFile (object, numberText::toText (tag)); });
    addFunction ("loadAsMidiFile", [] (ApiClass* o, V track) -> juce::var { return asScriptFile (o)->loadAsMidiFile (checkedInt (track, -1)); });
    addFunction ("writeMidiFile", [] (ApiClass* o, V events, V signature) -> juce::var
    {
        return asScriptFile (o)->writeMidiFile (events, signature);
    });
}

juce::Identifier ScriptFile::getObjectName() const
{
    static const juce::Identifier name ("File");
    return name;
}

juce::var ScriptFile::createChild (const juce::File& f) const
{
    return juce::var (new ScriptFile (getScriptProcessor(), f));
}

juce::String ScriptFile::toString (int format) const
{
    switch (format)
    {
        case FullPath:    return file.getFullPathName();
        case NoExtension: return file.getFileNameWithoutExtension();
        case Extension:   return file.getFileExtension();
        case Filename:    return file.getFileName();
        default:          return {};
    }
}

juce::String ScriptFile::getHash() const
{
    const auto none = juce::String::repeatedString ("0", 64);

    if (! file.existsAsFile())
        return none;

    std::unique_ptr<platform::RegularFileStream> in;

    if (const auto r = platform::openRegularFile (file, maxHashedFileBytes, in); r.failed())
    {
        reportUnreadable (r);
        return none;
    }

    // To the file's end, which a file of /proc does not report, within the bound.
    BlockReader blocks (*in);
    const auto digest = juce::SHA256 (blocks, -1).toHexString();

    if (in->getStatus().failed())
    {
        reportUnreadable (in->getStatus());
        return none;
    }

    return digest;
}

bool ScriptFile::setExecutePermission (bool executable) const
{
    struct stat info;
    const platform::SystemName path (file.getFullPathName());

    if (stat (path, &info) != 0)
        return false;

    const mode_t mode = (info.st_mode & 0666) | (executable ? 0111 : 0);
    return chmod (path, mode) == 0;
}

bool ScriptFile::deleteFileOrDirectory() const
{
    if (file.isDirectory())
        return file.deleteRecursively();

    return file.existsAsFile() && file.deleteFile();
}

bool ScriptFile::writeString (const juce::String& text) const
{
    return replaceWithText (file, text);
}

bool ScriptFile::writeObject (const juce::var& value) const
{
    juce::String text;
    return jsonTextToReadBack (file, value, false, text) && replaceWithText (file, text);
}

juce::MemoryBlock ScriptFile::createKeyBytes (const juce::String& key)
{
    const auto numBytes = (size_t) juce::jlimit (0, 72, key.length());
    const auto utf8 = key.toUTF8();
    return juce::MemoryBlock (utf8.getAddress(), juce::jmin (numBytes, utf8.sizeInBytes() - 1));
}

bool ScriptFile::writeEncryptedObject (const juce::var& value, const juce::String& key) const
{
    const auto keyBytes = createKeyBytes (key);

    // Blowfish has no schedule for an empty key; refusing beats a division by zero.
    if (keyBytes.getSize() == 0)
        return false;

    juce::String text;

    if (! jsonTextToReadBack (file, value, true, text))
        return false;

    juce::MemoryBlock data (text.toRawUTF8(), text.getNumBytesAsUTF8() + 1);

    const auto padding = (uint8_t) (blockSize - data.getSize() % blockSize);

    for (uint8_t i = 0; i < padding; ++i)
        data.append (&padding, 1);

    const juce::BlowFish bf (keyBytes.getData(), (int) keyBytes.getSize());
    runBlowFish (bf, data, true);
    const auto encoded = data.toBase64Encoding();

    if ((juce::int64) encoded.getNumBytesAsUTF8() > maxTextFileBytes)
    {
        ScriptingApi::reportScriptError ("Not written, the engine would not read it back: " + file.getFullPathName().quoted()
                                         + ": The encrypted text would take more than " + juce::String (maxTextFileBytes) + " bytes");
        return false;
    }

    return replaceWithText (file, encoded);
}

juce::var ScriptFile::loadEncryptedObject (const juce::String& key) const
{
    const auto keyBytes = createKeyBytes (key);

    if (keyBytes.getSize() == 0)
        return {};

    // The file may come from anywhere: a regular file of sane size, and a
    // claimed count its characters can carry.
    juce::String text;
    juce::MemoryBlock data;

    if (! file.existsAsFile())
        return {};

    if (const auto r = platform::readTextFile (file, maxTextFileBytes, text); r.failed())
    {
        reportUnreadable (r);
        return {};
    }

    const auto name = file.getFullPathName().quoted();

    if (! base64::decode (text.trim(), data, (size_t) maxTextFileBytes) || data.getSize() == 0)
    {
        ScriptingApi::reportScriptError (name + ": no encrypted object");
        return {};
    }

    if (data.getSize() % blockSize == 0)
    {
        const juce::BlowFish bf (keyBytes.getData(), (int) keyBytes.getSize());
        runBlowFish (bf, data, false);
    }

    const auto last = (size_t) static_cast<const uint8_t*> (data.getData())[data.getSize() - 1];

    if (last >= 1 && last <= blockSize && last <= data.getSize())
        data.setSize (data.getSize() - last);

    const auto* chars = static_cast<const char*> (data.getData());
    const auto length = (size_t) (std::find (chars, chars + data.getSize(), '\0') - chars);

    if (! utf8::isValid (chars, length))
    {
        ScriptingApi::reportScriptError (name + ": the key decrypts it to no text");
        return {};
    }

    juce::var result;

    if (const auto r = utf8::parseJson (juce::String::fromUTF8 (chars, (int) length), result); r.failed())
        ScriptingApi::reportScriptError (name + ": " + r.getErrorMessage());

    return result;
}

juce::String ScriptFile::loadAsString() const
{
    juce::String text;

    if (! file.existsAsFile())
        return text;

    if (const auto r = platform::loadFileAsString (file, maxTextFileBytes, text); r.failed())
        reportUnreadable (r);

    return text;
}

bool ScriptFile::rename (const juce::String& newName) const
{
    const auto target = file.getSiblingFile (newName).withFileExtension (file.getFileExtension());

    if (target != file && refuseFolder (target))
        return false;

    return file.moveFileTo (target);
}

void ScriptFile::show() const
{
    const auto f = file;
    juce::MessageManager::callAsync ([f] { platform::revealInFileBrowser (f); });
}

int ScriptFile::getNumZippedItems() const
{
    if (! file.existsAsFile())
        return 0;

    std::unique_ptr<ZipArchive> zip;

    if (const auto r = ZipArchive::open (file, zip); r.failed())
    {
        reportUnreadable (r);
        return 0;
    }

    return zip->getNumEntries();
}

juce::String ScriptFile::toReferenceString (const juce::String& folderType) const
{
    static const char* names[] = { "AudioFiles", "Images", "SampleMaps", "MidiFiles", "UserPresets", "Samples", "Scripts",
                                   "Binaries", "Presets", "XmlPresetBackups", "AdditionalSourceCode", "Documentation",
                                   "DspNetworks" };

    const auto wanted = folderType.endsWithChar ('/') ? folderType : folderType + "/";

    for (int kind = 0; kind < (int) std::size (names); ++kind)
    {
        if (wanted == juce::String (names[kind]) + "/")
        {
            auto* mc = getScriptMainController();

            if (mc == nullptr)
                return {};

            return PoolHelpers::Reference (mc, file.getFullPathName(), (FileHandlerBase::SubDirectories) kind).getReferenceString();
        }
    }

    return {};
}

juce::String ScriptFile::getRelativePathFrom (const juce::var& other) const
{
    if (auto* o = dynamic_cast<ScriptFile*> (other.getObject()))
        return file.getRelativePathFrom (o->getFile()).replace ("\\", "/");

    return {};
}

juce::var ScriptFile::loadFromXmlFile() const
{
    std::unique_ptr<juce::XmlElement> xml;

    if (! file.existsAsFile())
        return {};

    if (const auto r = utf8::parseXmlFile (file, maxTextFileBytes, xml); r.failed())
    {
        reportUnreadable (r);
        return {};
    }

    // A text that is read but refused says why.
    if (xml == nullptr)
    {
        if (const auto r = utf8::checkXmlReadsBack (platform::loadFileAsStringOrEmpty (file, maxTextFileBytes)); r.failed())
            ScriptingApi::reportScriptError (file.getFullPathName().quoted() + ": " + r.getErrorMessage());

        return {};
    }

    auto* object = new juce::DynamicObject();
    juce::var result (object);

    for (int i = 0; i < xml->getNumAttributes(); ++i)
    {
        const auto text = xml->getAttributeValue (i);
        const juce::Identifier name (xml->getAttributeName (i));

        if (text.containsOnly ("1234567890"))
            object->setProperty (name, numberText::readInt (text));
        else if (text.containsOnly ("1234567890."))
            object->setProperty (name, numberText::readDouble (text));
        else
            object->setProperty (name, text);
    }

    return result;
}

bool ScriptFile::writeAsXmlFile (const juce::var& object, const juce::String& tagName) const
{
    if (! juce::XmlElement::isValidXmlName (tagName))
        return false;

    juce::XmlElement element (tagName);

    if (auto* d = object.getDynamicObject())
    {
        for (auto& nv : d->getProperties())
        {
            const auto name = nv.name.toString();

            if (! juce::XmlElement::isValidXmlName (name))
                continue;

            if (nv.value.isString())
                element.setAttribute (nv.name, nv.value.toString());
            else if (nv.value.isInt() || nv.value.isInt64())
                element.setAttribute (nv.name, juce::String ((juce::int64) nv.value));
            else if (const auto d = checkedDouble (nv.value, std::numeric_limits<double>::quiet_NaN()); std::isfinite (d))
                element.setAttribute (nv.name, d);
            else
                element.setAttribute (nv.name, numberText::toText (nv.value));
        }
    }

    juce::XmlElement::TextFormat format;
    format.lineWrapLength = 60;
    format.newLineChars = "\n";
    const auto text = element.toString (format);

    // What loadFromXmlFile would not read is not written, and said so.
    if (const auto r = utf8::checkXmlReadsBack (text, maxTextFileBytes); r.failed())
    {
        ScriptingApi::reportScriptError ("Not written, the engine would not read it back: " + file.getFullPathName().quoted() + ": "
                                         + r.getErrorMessage());
        return false;
    }

    return replaceWithText (file, text);
}

//==============================================================================
namespace
{
/** WAV, AIFF, FLAC and Ogg Vorbis, asked in that order. Made for each call:
    a manager kept in a static outlived the leak counter of a format it made
    first, which then reported that format as leaked when the program ended. */
struct ScriptAudioFormats : public juce::AudioFormatManager
{
    ScriptAudioFormats() { taiv::audioformats::registerBasicFormats (*this); }
};

/** Non-finite and denormal samples from script arrays become 0. */
float sanitisedScriptSample (const juce::var& v)
{
    const auto f = checkedFloat (v, 0.0f);

    if (std::fpclassify (f) == FP_SUBNORMAL)
        return 0.0f;

    return f;
}

/** One channel of script audio data: a Buffer or an array of numbers. */
struct ScriptAudioChannel
{
    juce::VariantBuffer* buffer = nullptr;
    const juce::Array<juce::var>* samples = nullptr;

    int size() const { return buffer != nullptr ? buffer->size : samples->size(); }
};

bool isAudioChannel (const juce::var& v)
{
    return juce::VariantBuffer::isBuffer (v) || v.isArray();
}

juce::Array<ScriptAudioChannel> channelsOfScriptAudio (const juce::var& data)
{
    juce::Array<ScriptAudioChannel> channels;

    auto toChannel = [] (const juce::var& v)
    {
        ScriptAudioChannel c;
        c.buffer = juce::VariantBuffer::fromVar (v);

        if (c.buffer == nullptr)
            c.samples = v.getArray();

        return c;
    };

    if (juce::VariantBuffer::isBuffer (data))
    {
        channels.add (toChannel (data));
        return channels;
    }

    auto* array = data.getArray();

    if (array == nullptr || array->isEmpty())
        return channels;

    if (! isAudioChannel (array->getFirst()))
    {
        channels.add (toChannel (data));
        return channels;
    }

    for (const auto& element : *array)
        if (isAudioChannel (element))
            channels.add (toChannel (element));

    return channels;
}
} // namespace

juce::var ScriptFile::loadAsAudioFile() const
{
    if (! file.existsAsFile())
        throw juce::String ("File " + file.getFullPathName() + " does not exist");

    juce::MemoryBlock bytes;

    if (const auto r = platform::readRegularFile (file, maxAudioFileBytes, bytes); r.failed())
    {
        reportUnreadable (r);
        throw juce::String ("File " + file.getFileName() + " can not be opened");
    }

    ScriptAudioFormats formats;
    std::unique_ptr<juce::AudioFormatReader> reader;

    for (int i = 0; i < formats.getNumKnownFormats() && reader == nullptr; ++i)
    {
        auto* stream = new juce::MemoryInputStream (bytes, false);
        reader.reset (formats.getKnownFormat (i)->createReaderFor (stream, true));
    }

    if (reader == nullptr)
        throw juce::String ("File " + file.getFileName() + " can not be opened");

    if (! audioFile::hasReadableFrames (*reader, (juce::int64) bytes.getSize()))
        throw juce::String ("File " + file.getFileName() + " has an invalid sample format");

    const auto numChannels = (int) reader->numChannels;
    juce::AudioBuffer<float> audio;
    const auto numSamples = audioFile::readHeld (*reader, (juce::int64) bytes.getSize(), numChannels, audio);

    juce::Array<juce::var> channels;

    for (int c = 0; c < numChannels; ++c)
    {
        auto* b = new juce::VariantBuffer (numSamples);
        channels.add (juce::var (b));

        if (numSamples > 0)
            juce::FloatVectorOperations::copy (b->getWritePointer(), audio.getReadPointer (c), numSamples);
    }

    if (numChannels == 1)
        return channels.getFirst();

    return juce::var (channels);
}

bool ScriptFile::writeAudioFile (const juce::var& audioData, double sampleRate, int bitDepth) const
{
    if (refuseFolder (file))
        return false;

    const auto channels = channelsOfScriptAudio (audioData);

    if (channels.isEmpty())
        return false;

    const auto numSamples = channels.getFirst().size();

    // Shorter channels would be read past their end.
    for (const auto& c : channels)
        if (c.size() < numSamples)
            return false;

    ScriptAudioFormats formats;
    auto* format = formats.findFormatForFileExtension (file.getFileExtension());

    // Formats refuse bit depths and channel counts they can't write by giving no writer.
    if (format == nullptr || sampleRate <= 0.0 || bitDepth <= 0)
        return false;

    juce::AudioBuffer<float> block (channels.size(), numSamples);

    for (int c = 0; c < channels.size(); ++c)
    {
        const auto& channel = channels.getReference (c);

        if (channel.buffer != nullptr)
        {
            if (numSamples > 0)
                block.copyFrom (c, 0, channel.buffer->getReadPointer(), numSamples);
        }
        else
        {
            for (int i = 0; i < numSamples; ++i)
                block.setSample (c, i, sanitisedScriptSample (channel.samples->getReference (i)));
        }
    }

    // Through a sibling of a short name, which takes the file's place once
    // whole: a file of a name near the longest its folder takes is written
    // too, and a write that fails leaves the old one as it was.
    const auto r = platform::replaceThroughSibling (file, [&] (const juce::File& sibling)
    {
        const auto failed = juce::Result::fail ("Can't write " + file.getFullPathName().quoted());
        auto stream = std::make_unique<juce::FileOutputStream> (sibling, 16384);

        if (! stream->openedOk())
            return failed;

        std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), sampleRate, (unsigned int) channels.size(),
                                                                                 bitDepth, {}, 9));

        // The writer owns the stream only once it exists.
        if (writer == nullptr)
            return failed;

        stream.release();
        const bool written = writer->writeFromAudioSampleBuffer (block, 0, numSamples);
        return written ? juce::Result::ok() : failed;
    });

    if (r.failed())
        ScriptingApi::reportScriptError (r.getErrorMessage());

    return r.wasOk();
}

juce::var ScriptFile::loadAsMidiFile (int trackIndex) const
{
    if (! file.existsAsFile() || file.getFileExtension() != ".mid")
        return {};

    TaivMidiSequence::Ptr sequence (new TaivMidiSequence());

    // Read whole within the bound first: JUCE's reader reads on up to 200 MB.
    juce::MidiFile midiFile;
    juce::MemoryBlock bytes;

    if (const auto r = platform::readRegularFile (file, maxMidiFileBytes, bytes); r.failed())
        reportUnreadable (r);
    else if (juce::MemoryInputStream in (bytes, false); midiFile.readFrom (in))
        sequence->loadFrom (midiFile);

    sequence->setDefaultTimestampFormat (TaivMidiSequence::Ticks);
    sequence->setCurrentTrackIndex (trackIndex);

    juce::var signature (new juce::DynamicObject());
    ValueTreeConversion::toDynamicObject (signature, sequence->getTimeSignature().exportAsValueTree());

    juce::Array<juce::var> events;

    for (const auto& e : sequence->getEventList (TaivMidiSequence::Ticks, 44100.0, 120.0))
    {
        auto* holder = new ScriptingMessageHolder (getScriptProcessor());
        holder->setMessage (e);
        events.add (juce::var (holder));
    }

    auto* result = new juce::DynamicObject();
    result->setProperty ("TimeSignature", signature);
    result->setProperty ("Events", events);
    return juce::var (result);
}

bool ScriptFile::writeMidiFile (const juce::var& eventList, const juce::var& timeSignature) const
{
    auto* list = eventList.getArray();

    if (list == nullptr || refuseFolder (file))
        return false;

    juce::Array<TaivEvent> events;

    for (const auto& element : *list)
        if (auto* holder = ScriptingMessageHolder::fromVar (element))
            events.add (holder->getMessageCopy());

    TaivMidiSequence::Ptr sequence (new TaivMidiSequence());
    TaivMidiSequence::TimeSignature signature;

    if (timeSignature.isObject())
    {
        juce::ValueTree tree ("TimeSignature");
        ValueTreeConversion::fromDynamicObject (tree, timeSignature);
        signature.restoreFromValueTree (tree);
    }

    sequence->setTimeSignature (signature);
    sequence->setLengthFromTimeSignature();
    sequence->setDefaultTimestampFormat (TaivMidiSequence::Ticks);
    sequence->loadFromEventList (events, TaivMidiSequence::Ticks, 120.0, 44100.0);

    // Through a sibling that takes the file's place once whole: the old file
    // was deleted before the new one was moved there.
    const auto midi = sequence->createMidiFile (false);
    const auto r = platform::replaceThroughSibling (file, [&] (const juce::File& sibling)
    {
        juce::FileOutputStream out (sibling, 16384);
        const bool written = out.openedOk() && midi.writeTo (out);
        out.flush();
        return written && out.getStatus().wasOk() ? juce::Result::ok() : juce::Result::fail ("Can't write " + file.getFullPathName().quoted());
    });

    if (r.failed())
        ScriptingApi::reportScriptError (r.getErrorMessage());

    return r.wasOk();
}

void ScriptFile::extractZipFile (const juce::var& target, bool overwrite, const juce::var& callback)
{
    auto* mc = getScriptMainController();

    if (mc == nullptr)
        return;

    juce::ReferenceCountedObjectPtr<ScriptFile> archive (this);
    const auto targetFolder = ZipExtraction::targetFolderFor (target);

    // Kept alive for the whole task, so an inline function survives the call.
    WeakCallbackHolder holder (getScriptProcessor(), callback, 1);
    holder.keepFunctionAlive();

    auto task = [archive, targetFolder, overwrite, holder] (Processor*) mutable -> SafeFunctionCall::Status
    {
        ZipExtraction extraction (archive->getFile(), targetFolder, overwrite, [&holder] (const juce::var& status)
        {
            if (holder.isCallable())
                holder.call (&status, 1);
        });

        extraction.run();
        return SafeFunctionCall::Done;
    };

    mc->getKillStateHandler().deferToThread (getProcessor(), task, MainController::KillStateHandler::SampleLoadingThread);
}

} // namespace taiv::ScriptingObjects
