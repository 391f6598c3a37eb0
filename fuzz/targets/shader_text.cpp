// Shader texts from scripts and embedded ".glsl" files: the bytes as the text
// form fromBase64 reads, and as the files of an include expansion (split at
// zero bytes into files named "0.glsl", "1.glsl" ...), then assembled.
#include "fuzz/FuzzTarget.h"

#include "core/util/Utf8.h"
#include "scripting/graphics/ScriptShader.h"

#include <map>

// Named after the target: the replay program compiles all targets together.
namespace fuzz_shader_text
{
using taiv::ScriptingObjects::ScriptShader;

void expandFiles (const uint8_t* data, size_t size)
{
    std::map<juce::String, juce::String> files;
    size_t start = 0;

    // The extra step at i == size closes the last piece, which has no zero byte after it; the test
    // for the end comes first, so data[size] is not read.
    for (size_t i = 0; i <= size; ++i)
    {
        if (i == size || data[i] == 0)
        {
            juce::String text;

            // Numbers count the stored files, not the pieces: if the second of three pieces is not
            // valid UTF-8, the third becomes "1.glsl".
            if (taiv::utf8::toString (data + start, i - start, text))
                files[juce::String ((int) files.size()) + ".glsl"] = text;

            start = i + 1;
        }
    }

    // Holds the map by reference, so the map must outlive the parser and the shader that use this.
    // An unknown name gives an empty text.
    auto source = [&files] (const juce::String& name) -> juce::String
    {
        auto it = files.find (name);
        return it != files.end() ? it->second : juce::String();
    };

    const auto lines = ScriptShader::FileParser (source, "0").parse();
    const auto code = lines.joinIntoString ("\n");

    // The file source and the preprocessor value are set before compileRawCode, so both are in
    // place when it runs.
    ScriptShader::Ptr shader = new ScriptShader (nullptr);
    shader->setFileSource (source);
    shader->setPreprocessor ("FUZZ", 1);
    shader->compileRawCode (code);
    juce::ignoreUnused (ScriptShader::createProgramText (shader->getAssembledSource()));
}

int run (const uint8_t* data, size_t size)
{
    taiv::fuzz::initialiseJuce();
    juce::String text;

    if (taiv::utf8::toString (data, size, text))
    {
        ScriptShader::Ptr shader = new ScriptShader (nullptr);
        shader->fromBase64 (text);

        if (shader->getCustomShader() != nullptr)
            juce::ignoreUnused (shader->toBase64());
    }

    // Runs even if the whole input was refused as text, since each piece is checked alone: in "A",
    // zero, 0xff the first piece still becomes "0.glsl".
    expandFiles (data, size);
    return 0;
}

void writeSeeds (const taiv::fuzz::SeedSink& sink)
{
    auto add = [&sink] (const char* name, const juce::String& text)
    {
        sink (name, juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
    };

    // Taking the seed from toBase64 keeps it in the form the class itself writes.
    ScriptShader::Ptr shader = new ScriptShader (nullptr);
    shader->compileRawCode ("#version 120\nvoid main() { fragColor = vec4(fragCoord / iResolution.xy, 0.0, 1.0); }");

    add ("shader_text_form", shader->toBase64());
    add ("shader_not_base64", "#@!");
    add ("shader_base64_no_frame", "4.AAAA");
    add ("shader_include", "#include \"1\"\nvoid main() {}");
    // Without a zero byte this is "0.glsl" alone, which includes itself; "1.glsl" does not exist.
    add ("shader_include_cycle", "#include 0\n#include '1'\n#include 1.glsl");

    // Three files that include each other in a ring, 0 to 1 to 2 to 0. The size comes from sizeof
    // because strlen would stop at the first zero; the terminator is left off, as it would add an
    // empty fourth piece.
    const char chain[] = "#include 1\nA\0#include 2\nB\0#include 0\nC";
    sink ("shader_include_files", juce::MemoryBlock (chain, sizeof (chain) - 1));
}

TAIV_FUZZ_TARGET ("shader_text", run, writeSeeds)
} // namespace fuzz_shader_text
