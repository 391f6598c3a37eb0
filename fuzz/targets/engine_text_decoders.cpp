// Texts that scripts hand to the Engine's decoders: Base-64 value trees (from
// presets, the clipboard, a server), JSON files and RSA texts (a hexadecimal
// number and a key, split at the first line break).
#include "fuzz/FuzzTarget.h"
#include "fuzz/WellFormedText.h"

#include "core/util/Utf8.h"

#include "scripting/api/EngineUtilities.h"
#include "scripting/api/ScriptingApiFileSystem.h"

// Named after the target: the replay program compiles all targets together.
namespace fuzz_engine_text_decoders
{
int run (const uint8_t* data, size_t size)
{
    taiv::fuzz::initialiseJuce();
    using namespace taiv::ScriptingApi::EngineUtilities;

    // The same bytes as a JSON file given by absolute path: a file holds any bytes.
    const auto f = taiv::fuzz::getPrivateFolder().getChildFile ("engine.json");

    if (taiv::fuzz::writeInputFile (f, data, size))
        taiv::fuzz::requireWellFormed (loadFromJSON (nullptr, f.getFullPathName()));

    // A script's own texts are well-formed: its reader checks them.
    juce::String text;

    if (! taiv::utf8::toString (data, size, text))
        return 0;

    taiv::fuzz::requireWellFormed (decodeBase64ValueTree (nullptr, text));

    // Short keys only: the key's size decides the cost of each step.
    using FS = taiv::ScriptingApi::FileSystem;
    const auto number = text.upToFirstOccurrenceOf ("\n", false, false).substring (0, 512);
    const auto key = text.fromFirstOccurrenceOf ("\n", false, false).substring (0, 64);
    taiv::fuzz::requireWellFormed (FS::decryptWithRSA (number, key));
    juce::ignoreUnused (FS::encryptWithRSA (number.substring (0, 64), key));

    return 0;
}

void writeSeeds (const taiv::fuzz::SeedSink& sink)
{
    using FS = taiv::ScriptingApi::FileSystem;

    juce::ValueTree tree ("Preset");
    tree.setProperty ("Name", "Warm", nullptr);
    tree.appendChild (juce::ValueTree ("Control"), nullptr);
    juce::MemoryOutputStream out;
    tree.writeToStream (out);

    const auto base64 = out.getMemoryBlock().toBase64Encoding();
    sink ("base64_tree", juce::MemoryBlock (base64.toRawUTF8(), base64.getNumBytesAsUTF8()));

    const juce::String json ("{\"x\": [1, 2.5, \"three\"], \"y\": {\"z\": null}}");
    sink ("json_object", juce::MemoryBlock (json.toRawUTF8(), json.getNumBytesAsUTF8()));

    juce::RSAKey publicKey, privateKey;
    juce::RSAKey::createKeyPair (publicKey, privateKey, 128, nullptr, 0);
    const auto rsa = FS::encryptWithRSA ("serial-1234", privateKey.toString()) + "\n" + publicKey.toString();
    sink ("rsa_text", juce::MemoryBlock (rsa.toRawUTF8(), rsa.getNumBytesAsUTF8()));

    const juce::String zeroKey ("41\n0,0");
    sink ("rsa_zero_key", juce::MemoryBlock (zeroKey.toRawUTF8(), zeroKey.getNumBytesAsUTF8()));
}

TAIV_FUZZ_TARGET ("engine_text_decoders", run, writeSeeds)
} // namespace fuzz_engine_text_decoders
