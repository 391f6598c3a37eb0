#include "scripting/api/ScriptingApiFileSystem.h"
#include "core/util/CheckedNumber.h"

#include "controller/MainController.h"
#include "core/platform/Platform.h"
#include "core/util/Utf8.h"
#include "pools/ExpansionHandler.h"
#include "pools/PoolReference.h"
#include "scripting/objects/ScriptFile.h"
#include "scripting/objects/WeakCallbackHolder.h"
#include "core/dialogs/DialogService.h"
#include "scripting/processors/ProcessorWithScriptingContent.h"

#include <cmath>
#include <cstring>

namespace taiv::ScriptingApi
{

FileSystem::FileSystem (ProcessorWithScriptingContent* owner)
    : ConstScriptingObject (owner, numSpecialLocations)
{
    static const char* names[] = { "AudioFiles", "Expansions", "Samples", "UserPresets", "AppData", "UserHome",
                                   "Documents", "Desktop", "Downloads", "Applications", "Temp" };

    for (int i = 0; i < numSpecialLocations; ++i)
        storeConstant (names[i], i);

    using V = const juce::var&;

    // Every file system object has the same methods: their table is made once, from the first.
    static const auto methods = [this]
    {
        addFunction ("getFolder", [] (ApiClass* o, V location) -> juce::var
        {
            return static_cast<FileSystem*> (o)->getFolder (checkedInt (location, -1));
        });

        addFunction ("findFiles", [] (ApiClass* o, V folder, V wildcard, V recursive) -> juce::var
        {
            return static_cast<FileSystem*> (o)->findFiles (folder, numberText::toText (wildcard), (bool) recursive);
        });

        addFunction ("descriptionOfSizeInBytes", [] (ApiClass*, V bytes) -> juce::var
        {
            return juce::File::descriptionOfSizeInBytes (checkedInt64 (bytes, 0));
        });

        addFunction ("browse", [] (ApiClass* o, V start, V forSaving, V wildcard, V callback) -> juce::var
        {
            static_cast<FileSystem*> (o)->browse (start, (bool) forSaving, numberText::toText (wildcard), callback, false);
            return juce::var::undefined();
        });

        addFunction ("browseForDirectory", [] (ApiClass* o, V start, V callback) -> juce::var
        {
            static_cast<FileSystem*> (o)->browse (start, false, {}, callback, true);
            return juce::var::undefined();
        });

        addFunction ("fromAbsolutePath", [] (ApiClass* o, V path) -> juce::var
        {
            // "~" or "/" first, and no ".." above the root.
            const auto file = platform::fileOfAbsolutePath (numberText::toText (path));

            if (file == juce::File())
                return {};

            return juce::var (new ScriptingObjects::ScriptFile (static_cast<FileSystem*> (o)->getScriptProcessor(), file));
        });

        addFunction ("getBytesFreeOnVolume", [] (ApiClass* o, V location) -> juce::var
        {
            return static_cast<FileSystem*> (o)->resolveLocation (location).getBytesFreeOnVolume();
        });

        addFunction ("encryptWithRSA", [] (ApiClass*, V text, V key) -> juce::var
        {
            return encryptWithRSA (numberText::toText (text), numberText::toText (key));
        });

        addFunction ("decryptWithRSA", [] (ApiClass*, V text, V key) -> juce::var
        {
            return decryptWithRSA (numberText::toText (text), numberText::toText (key));
        });

        return copyMethods();
    }();

    useMethods (methods);
}

juce::Identifier FileSystem::getObjectName() const
{
    static const juce::Identifier name ("FileSystem");
    return name;
}

juce::File FileSystem::getFile (int location) const
{
    using SL = juce::File::SpecialLocationType;

    auto projectFolder = [this] (const juce::String& wildcard, FileHandlerBase::SubDirectories kind)
    {
        auto* mc = getScriptMainController();
        return mc != nullptr ? PoolHelpers::Reference (mc, wildcard, kind).getFile() : juce::File();
    };

    // Where the handler looks for expansions: the folder it was given, or
    // the one its link file names.
    auto expansionRoot = [this]
    {
        if (auto* eh = ExpansionHandler::getForController (getScriptMainController()))
            return eh->getExpansionRootFolder();

        return platform::getProductDataFolder().getChildFile ("Expansions");
    };

    switch (location)
    {
        case AudioFiles:   return projectFolder (PoolHelpers::Reference::projectFolderWildcard(), FileHandlerBase::AudioFiles);
        case Expansions:   return expansionRoot();
        case Samples:      return projectFolder (PoolHelpers::Reference::sampleFolderWildcard(), FileHandlerBase::Samples);
        case UserPresets:  return platform::getProductDataFolder().getChildFile ("User Presets");
        case AppData:      return platform::getProductDataFolder();
        case UserHome:     return juce::File::getSpecialLocation (SL::userHomeDirectory);
        case Documents:    return juce::File::getSpecialLocation (SL::userDocumentsDirectory);
        case Desktop:      return juce::File::getSpecialLocation (SL::userDesktopDirectory);
        case Downloads:    return juce::File::getSpecialLocation (SL::userHomeDirectory).getChildFile ("Downloads");
        case Applications: return juce::File::getSpecialLocation (SL::globalApplicationsDirectory);
        case Temp:         return juce::File::getSpecialLocation (SL::tempDirectory);
        default:           return {};
    }
}

juce::var FileSystem::getFolder (int location) const
{
    const auto f = getFile (location);

    if (f == juce::File())
        return {};

    if (location == AudioFiles)
        f.createDirectory();

    if (! f.isDirectory())
        return {};

    return juce::var (new ScriptingObjects::ScriptFile (getScriptProcessor(), f));
}

juce::File FileSystem::resolveLocation (const juce::var& location) const
{
    if (auto* sf = dynamic_cast<ScriptingObjects::ScriptFile*> (location.getObject()))
        return sf->getFile();

    if (location.isInt() || location.isInt64() || location.isDouble())
        return getFile (checkedInt (location, -1));

    return {};
}

juce::var FileSystem::findFiles (const juce::var& folder, const juce::String& wildcard, bool recursive) const
{
    juce::Array<juce::var> result;
    auto* sf = dynamic_cast<ScriptingObjects::ScriptFile*> (folder.getObject());

    if (sf == nullptr || ! sf->getFile().isDirectory())
        return result;

    // Hidden entries count as well. A link below the folder is listed, never
    // entered: one to "/" would walk the disk, one to ".." go round for ever,
    // and one to a folder below the root would list that folder twice. The
    // folder itself may be a link: the caller asked for where it leads.
    for (const auto& entry : juce::RangedDirectoryIterator (sf->getFile(), recursive, wildcard, juce::File::findFilesAndDirectories,
                                                            juce::File::FollowSymlinks::no))
        result.add (juce::var (new ScriptingObjects::ScriptFile (getScriptProcessor(), entry.getFile())));

    return result;
}

void FileSystem::browse (const juce::var& startLocation, bool forSaving, const juce::String& wildcard,
                         const juce::var& callback, bool forDirectory)
{
    auto* mc = getScriptMainController();

    if (mc == nullptr)
        return;

    auto holder = std::make_shared<WeakCallbackHolder> (getScriptProcessor(), callback, 1);
    holder->markHighPriority();
    holder->keepFunctionAlive();

    const auto start = resolveLocation (startLocation);
    juce::WeakReference<ProcessorWithScriptingContent> processor (getScriptProcessor());

    // The holder finds a recompiled script's engine gone and then calls nothing.
    auto onChosen = [holder, processor] (const juce::File& f)
    {
        if (f == juce::File())
            return;

        juce::var arg (new ScriptingObjects::ScriptFile (processor.get(), f));
        holder->call (&arg, 1);
    };

    auto& dialogs = mc->getDialogService();

    if (forDirectory)
        dialogs.chooseFolder ("Browse for directory", start, onChosen);
    else
        dialogs.chooseFile (forSaving ? "Save file" : "Open file", start, wildcard, forSaving, onChosen);
}

namespace
{
/** Applying a key cuts the number into key-sized chunks, dividing the rest
    of it bit by bit once per chunk, and raises each chunk to the exponent:
    JUCE first divides the exponent by the modulus (bit by bit), then makes
    one multiplication of modulus-sized numbers per bit of what is left.
    Texts and keys beyond these bounds give an empty result instead of a call
    that does not return. A licence text and a key pair of 4096 bits stay
    inside them. */
constexpr int maxRsaTextBytes = 1024;
constexpr int maxRsaHexLength = 8 * maxRsaTextBytes;
constexpr int maxRsaKeyLength = 2049; // two parts of 4096 bits and the comma
constexpr int maxRsaChunks = 256;
constexpr double maxRsaWork = 8.0e7;  // about a second: see rsaWork()

struct ParsedKey
{
    juce::RSAKey key;
    int exponentBits = 0, modulusBits = 0;
};

/** The key when both its parts are positive hexadecimal numbers and the
    modulus is at least 2; an invalid (all-zero) key otherwise. RSAKey itself
    asserts on text without a comma, clears the number for a key with a zero
    part, divides by a modulus of 1 for ever and never reduces by a negative
    modulus (a "-" before the digits), so that its numbers grow with every
    step. */
ParsedKey parseKey (const juce::String& key)
{
    juce::BigInteger a, b;
    a.parseString (key.upToFirstOccurrenceOf (",", false, false), 16);
    b.parseString (key.fromFirstOccurrenceOf (",", false, false), 16);

    if (! key.containsChar (',') || a.isZero() || b.getHighestBit() < 1 || a.isNegative() || b.isNegative())
        return {};

    return { juce::RSAKey (key), a.getHighestBit() + 1, b.getHighestBit() + 1 };
}

/** The cost of applying the key, in steps of one modulus bit of a
    multiplication; a step of a bit-by-bit division over one word costs about
    a fiftieth of that. */
double rsaWork (const ParsedKey& k, const juce::BigInteger& value)
{
    const auto valueBits = (double) (value.getHighestBit() + 1);
    const auto exponentBits = (double) k.exponentBits;
    const auto modulusBits = (double) k.modulusBits;
    const auto chunks = std::floor (valueBits / modulusBits) + 1;

    const auto powers = chunks * juce::jmin (exponentBits, modulusBits) * modulusBits;
    const auto divisions = chunks * (valueBits * valueBits + exponentBits * exponentBits) / 32.0;
    return powers + divisions / 50.0;
}

/** Whether applying the key to the value stays within the bounds above. */
bool isBoundedWork (const ParsedKey& k, const juce::BigInteger& value)
{
    if (! k.key.isValid())
        return true;

    return (value.getHighestBit() + 1) / k.modulusBits < maxRsaChunks && rsaWork (k, value) <= maxRsaWork;
}

/** A zero number stays as it is. */
void applyKey (const juce::RSAKey& key, juce::BigInteger& value)
{
    if (key.isValid() && value > 0)
        key.applyToValue (value);
}
} // namespace

juce::String FileSystem::encryptWithRSA (const juce::String& text, const juce::String& key)
{
    if (text.getNumBytesAsUTF8() > (size_t) maxRsaTextBytes || key.length() > maxRsaKeyLength)
        return {};

    const auto k = parseKey (key);
    juce::BigInteger value;
    value.loadFromMemoryBlock (juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));

    if (! isBoundedWork (k, value))
        return {};

    applyKey (k.key, value);
    return value.toString (16);
}

juce::String FileSystem::decryptWithRSA (const juce::String& hexText, const juce::String& key)
{
    if (hexText.length() > maxRsaHexLength || key.length() > maxRsaKeyLength)
        return {};

    const auto k = parseKey (key);

    if (! k.key.isValid())
        return {};

    juce::BigInteger value;
    value.parseString (hexText, 16);

    if (! isBoundedWork (k, value))
        return {};

    applyKey (k.key, value);

    const auto bytes = value.toMemoryBlock();

    // The text of zero has no bytes, and no block to look in.
    if (bytes.isEmpty())
        return {};

    const auto* data = static_cast<const char*> (bytes.getData());
    const auto length = strnlen (data, bytes.getSize());

    // JUCE's own check takes overlong forms and surrogates.
    if (! utf8::isValid (data, length))
        return {};

    return juce::String::fromUTF8 (data, (int) length);
}

} // namespace taiv::ScriptingApi
