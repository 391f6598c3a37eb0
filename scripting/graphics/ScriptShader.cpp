/*
 * Turns shader code from a script into a compilable GLSL program text and keeps the state a draw
 * needs to run it. Code arrives from a file with its includes expanded, from a Base64 zstd text or
 * from a changed definition, and all three paths end in compileRawCode, which builds the texts,
 * swaps in a fresh toolkit shader and marks it dirty. Drawing code then sets the geometry, takes
 * the shared shader, receives its uniforms through the activation callback and reports the compile
 * outcome, which clears dirty. Screenshots go through prepareScreenshot, a draw that hands over
 * its pixels, and blockWhileWaiting in between. State used by both sides sits behind dataLock or
 * in atomics.
 */
#include "scripting/graphics/ScriptShader.h"

#include "codec/zstd/ZCompressor.h"
#include "controller/MainController.h"
#include "core/util/Base64.h"
#include "core/util/CheckedNumber.h"
#include "core/util/NumberText.h"
#include "data/VariantBuffer.h"
#include "scripting/api/ScriptErrorReport.h"

namespace taiv
{
namespace ScriptingObjects
{

namespace
{
using ShaderTextCompressor = zstd::ZCompressor<zstd::NoDictionaryProvider<void>>;
using V = const juce::var&;

// The cast is unchecked: the functions registered below capture nothing and rely on being called
// with the ScriptShader they were added to.
ScriptShader& asShader (ApiClass* o) { return *static_cast<ScriptShader*> (o); }
juce::String asText (V v) { return numberText::toText (v); }

// Built once, because setUniforms writes these four entries on each activation of the shader.
const juce::Identifier shaderITimeId ("iTime"), shaderUOffsetId ("uOffset"), shaderIResolutionId ("iResolution"),
    shaderUScaleId ("uScale");
} // namespace

//==============================================================================
ScriptShader::FileParser::FileParser (FileSource s, const juce::String& name, juce::StringArray chain)
    : source (std::move (s)), fileName (withExtension (name)), includeChain (std::move (chain))
{
}

// Applied when a parser is constructed, so "a" and "a.glsl" are the same entry on the include
// chain and a cycle is found however the name was written. "a.GLSL" becomes "a.GLSL.glsl".
juce::String ScriptShader::FileParser::withExtension (const juce::String& name)
{
    return name.endsWith (".glsl") ? name : name + ".glsl";
}

juce::String ScriptShader::FileParser::getIncludedName (const juce::String& includeLine)
{
    // For the line #include "noise" this leaves the quoted word, and the steps below reduce it to
    // noise; the parser's constructor then adds the extension.
    auto name = includeLine.fromFirstOccurrenceOf ("#include", false, false).trim();

    if (name.startsWithChar ('"') || name.startsWithChar ('\''))
    {
        name = name.substring (1);

        if (name.endsWithChar ('"') || name.endsWithChar ('\''))
            name = name.dropLastCharacters (1);
    }

    return name;
}

juce::StringArray ScriptShader::FileParser::parse()
{
    // The outermost parser creates the budget and its includes share the same counter, so the
    // limit of 256 holds for the whole expansion and not per branch.
    if (filesLeft == nullptr)
        filesLeft = std::make_shared<int> (maxFilesPerExpansion);

    // A file already being expanded would include itself without end.
    if (includeChain.contains (fileName) || includeChain.size() >= maxIncludeDepth || *filesLeft <= 0)
        return {};

    // Counted before the text is fetched, so a file that turns out empty uses up the budget too.
    --(*filesLeft);

    code = source != nullptr ? source (fileName) : juce::String();

    if (! code.contains ("#include"))
        return juce::StringArray::fromLines (code);

    auto lines = juce::StringArray::fromLines (code);
    // Each included file gets its own copy of the chain. Two sibling lines may therefore include
    // the same file; only a file that is its own ancestor is dropped.
    auto chain = includeChain;
    chain.add (fileName);

    for (int i = 0; i < lines.size();)
    {
        // Only a line with the keyword in its first column is expanded; an indented one stays in
        // the text as it is.
        if (! lines[i].startsWith ("#include"))
        {
            ++i;
            continue;
        }

        FileParser included (source, getIncludedName (lines[i]), chain);
        included.filesLeft = filesLeft;
        const auto includedLines = included.parse();

        // The include line goes even when the file gave no lines, in which case only the empty
        // line added below takes its place.
        lines.remove (i);

        for (int j = 0; j < includedLines.size(); ++j)
            lines.insert (i + j, includedLines[j]);

        lines.insert (i + includedLines.size(), {});
        // Jumps past the inserted lines, which the nested parser has already expanded. With an
        // include at index 3 of a two-line file, the lines land at 3 and 4, the empty one at 5,
        // and the loop goes on at 6.
        i += includedLines.size() + 1;
    }

    return lines;
}

//==============================================================================
ScriptShader::ScriptShader (ProcessorWithScriptingContent* owner)
    : ConstScriptingObject (owner, 11)
{
    // The numbers are the OpenGL enum values, so what a script passes to setBlendFunc is stored
    // without translation. The count given to the base constructor, 11, equals the number of
    // entries here.
    const std::pair<const char*, int> blendFactors[] = {
        { "GL_ZERO", 0 },           { "GL_ONE", 1 },
        { "GL_SRC_COLOR", 768 },    { "GL_ONE_MINUS_SRC_COLOR", 769 },
        { "GL_DST_COLOR", 774 },    { "GL_ONE_MINUS_DST_COLOR", 775 },
        { "GL_SRC_ALPHA", 770 },    { "GL_ONE_MINUS_SRC_ALPHA", 771 },
        { "GL_DST_ALPHA", 772 },    { "GL_ONE_MINUS_DST_ALPHA", 773 },
        { "GL_SRC_ALPHA_SATURATE", 776 }
    };

    for (auto& f : blendFactors)
        storeConstant (f.first, f.second);

    addFunction ("setFragmentShader", [] (ApiClass* o, V name) -> juce::var
    {
        asShader (o).setFragmentShader (asText (name));
        return {};
    });
    addFunction ("setUniformData", [] (ApiClass* o, V name, V value) -> juce::var
    {
        // The name becomes a juce::Identifier, which must not be empty, so an empty one is ignored
        // here.
        if (const auto s = asText (name); s.isNotEmpty())
            asShader (o).setUniformData (s, value);

        return {};
    });
    addFunction ("setBlendFunc", [] (ApiClass* o, V enabled, V source, V destination) -> juce::var
    {
        asShader (o).setBlendFunc ((bool) enabled, checkedInt (source, defaultSourceFactor),
                                   checkedInt (destination, defaultDestinationFactor));
        return {};
    });
    addFunction ("fromBase64", [] (ApiClass* o, V text) -> juce::var
    {
        asShader (o).fromBase64 (asText (text));
        return {};
    });
    addFunction ("toBase64", [] (ApiClass* o) -> juce::var { return asShader (o).toBase64(); });
    addFunction ("getOpenGLStatistics", [] (ApiClass* o) -> juce::var { return asShader (o).getOpenGLStatistics(); });
    addFunction ("setEnableCachedBuffer", [] (ApiClass* o, V enabled) -> juce::var
    {
        asShader (o).setEnableCachedBuffer ((bool) enabled);
        return {};
    });
    addFunction ("setPreprocessor", [] (ApiClass* o, V name, V value) -> juce::var
    {
        asShader (o).setPreprocessor (asText (name), value);
        return {};
    });

    // Capturing this is fine as long as the function stays a member or is copied only into a
    // parser that lives within a call on this object. Without a controller a file reads as empty.
    fileSource = [this] (const juce::String& fileName) -> juce::String
    {
        if (auto* mc = getScriptMainController())
            return mc->getEmbeddedScriptContent (fileName);

        return {};
    };
}

ScriptShader::~ScriptShader()
{
    // Comes first, so that a toolkit shader still held by a draw finds no object in its activation
    // callback once destruction has begun.
    masterReference.clear();

    const std::lock_guard<std::mutex> sl (dataLock);
    customShader.reset();
    cachedBuffer = nullptr;
}

//==============================================================================
void ScriptShader::setFragmentShader (const juce::String& fileName)
{
    // A file that is not found is not an error here: it parses to no lines, and the empty code
    // replaces the previous shader.
    FileParser parser (fileSource, fileName);
    compileRawCode (parser.parse().joinIntoString ("\n"));
}

void ScriptShader::setUniformData (const juce::Identifier& name, const juce::var& value)
{
    const std::lock_guard<std::mutex> sl (dataLock);
    uniformData.set (name, value);
}

void ScriptShader::setBlendFunc (bool enabled, int source, int destination)
{
    // Blending is no part of the program text, so nothing is reassembled and dirty stays as it
    // was.
    blendEnabled = enabled;
    sourceFactor = source;
    destinationFactor = destination;
}

void ScriptShader::fromBase64 (const juce::String& text)
{
    juce::MemoryBlock frame;

    // The claimed byte count sizes JUCE's block: a text whose count is
    // negative, beyond what its characters carry or beyond any shader is
    // refused before anything is allocated.
    if (! base64::decode (text, frame, maxCodeBytes))
    {
        // JUCE's Base64 form is a byte count, a dot and the data. Only a text with a dot is
        // reported; one without is ignored silently. Both leave the current shader in place.
        if (text.containsChar ('.'))
            ScriptingApi::reportScriptError ("fromBase64: not a valid shader text");

        return;
    }

    ShaderTextCompressor compressor (ShaderTextCompressor::compressAndExpand, 19);
    // The limit is needed a second time: a frame of a few bytes that passed the check above can
    // still expand to a huge text.
    compressor.setMaximumContentSize (maxCodeBytes);

    juce::String code;

    // A frame that does not expand assembles the empty text, as any other outcome.
    if (compressor.expand (frame, code).failed())
        code = {};

    compileRawCode (code);
}

juce::String ScriptShader::toBase64() const
{
    // Packs the code as it was given to compileRawCode: includes are already expanded, but the
    // definitions and the uniform header are left out, so a shader restored by fromBase64 gets the
    // definitions of the object that reads it.
    ShaderTextCompressor compressor (ShaderTextCompressor::compressAndExpand, 19);
    juce::MemoryBlock frame;

    if (compressor.compress (shaderCode, frame).failed())
        frame.reset();

    return frame.toBase64Encoding();
}

juce::var ScriptShader::getOpenGLStatistics() const
{
    const std::lock_guard<std::mutex> sl (dataLock);
    return openGLStats;
}

void ScriptShader::setPreprocessor (const juce::String& name, const juce::var& value)
{
    // An empty name removes all definitions. A name already present gets the new value, so no
    // definition appears twice.
    if (name.isEmpty())
        preprocessorDefinitions.clear();
    else
        preprocessorDefinitions.set (juce::Identifier (name), value);

    compileRawCode (shaderCode);
}

void ScriptShader::compileRawCode (const juce::String& code)
{
    // Kept apart from the assembled text, so that setPreprocessor can assemble the same code again
    // with other definitions.
    shaderCode = code;

    const auto assembled = assembleSource (preprocessorDefinitions, code);
    auto newShader = std::make_shared<juce::OpenGLGraphicsContextCustomShader> (createToolkitText (assembled));

    // A draw may hold the toolkit shader longer than this object lives, so the callback must not
    // keep a plain pointer to it.
    juce::WeakReference<ScriptShader> weakThis (this);
    newShader->onShaderActivated = [weakThis] (juce::OpenGLShaderProgram& program)
    {
        if (auto* s = weakThis.get())
        {
            ShaderGl::ProgramUniformTarget target (program);
            s->setUniforms (target);
        }
    };

    {
        // The texts and the shader are built before the lock is taken; inside it they are only
        // exchanged, so a draw waits briefly and gets either the old shader or the new one.
        const std::lock_guard<std::mutex> sl (dataLock);
        assembledSource = assembled;
        programText = createProgramText (assembled);
        cacheName = createCacheName (assembled);
        customShader = std::move (newShader);
    }

    // iTime counts from here, so each assembly, including one caused by setPreprocessor, starts
    // the shader's clock at zero.
    compileTime = juce::Time::getMillisecondCounterHiRes();
    // Raised after the swap, so a draw that sees it finds the new shader. Until that draw reports,
    // getCompileResult still gives the previous outcome.
    dirty = true;
}

//==============================================================================
const juce::String& ScriptShader::getUniformHeader()
{
    static const juce::String header = juce::String ("uniform float uScale;")
                                       + "uniform float iTime;"
                                       + "uniform vec2 iMouse;"
                                       + "uniform vec2 uOffset;"
                                       + "uniform vec3 iResolution;"
                                       + "vec2 _gl_fc()"
                                       + "{"
                                       + "vec2 p = vec2(pixelPos.x + uOffset.x,"
                                       + "\t"
                                       + "pixelPos.y + uOffset.y) / uScale;"
                                       + "p.y = iResolution.y - p.y;"
                                       + "return p;"
                                       + "}"
                                       + "\n"
                                       + "#define fragCoord _gl_fc()"
                                       + "\n"
                                       + "#define fragColor gl_FragColor"
                                       + "\n";
    return header;
}

const juce::String& ScriptShader::getVaryingBlock()
{
    // createToolkitText searches for exactly this text to cut it off, so both it and
    // createProgramText must take the block from here.
    static const juce::String block ("varying  vec4 frontColour;varying  vec2 pixelPos;\n#define pixelAlpha frontColour.a\n");
    return block;
}

juce::String ScriptShader::assembleSource (const juce::NamedValueSet& definitions, const juce::String& code)
{
    juce::String s;

    // Definitions precede the header, one per line, so they apply to everything after them. A name
    // N with the value 4 gives "#define N 4".
    for (const auto& d : definitions)
        s << "#define " << d.name.toString() << " " << numberText::toText (d.value) << "\n";

    s << getUniformHeader() << code;
    return s;
}

juce::String ScriptShader::createProgramText (const juce::String& assembled)
{
    const int versionStart = assembled.indexOf ("#version");

    if (versionStart < 0)
        return getVaryingBlock() + assembled;

    const int lineEnd = assembled.indexOfChar (versionStart, '\n');
    const auto versionLine = lineEnd < 0 ? assembled.substring (versionStart) : assembled.substring (versionStart, lineEnd);

    auto lines = juce::StringArray::fromLines (assembled);

    // The line is blanked and not removed, so the lines after it keep their positions relative to
    // each other.
    for (auto& l : lines)
        if (l.startsWith ("#version"))
            l = " ";

    return versionLine + "\n" + getVaryingBlock() + lines.joinIntoString ("\n");
}

juce::String ScriptShader::createToolkitText (const juce::String& assembled)
{
    // The toolkit writes the varying block first and a "#version" line must
    // open the text, so a shader's own version line cannot be kept: the rest
    // of the program text is given as it is.
    const auto text = createProgramText (assembled);

    if (text.startsWith (getVaryingBlock()))
        return text.substring (getVaryingBlock().length());

    // Here the text opens with the version line, and the cut drops that line together with the
    // block.
    return text.fromFirstOccurrenceOf (getVaryingBlock(), false, false);
}

juce::String ScriptShader::createCacheName (const juce::String& assembled)
{
    juce::uint64 hash = 0;

    // The multiplication wraps at 64 bits, which is well defined for unsigned values. "ab" gives
    // 97 * 101 + 98 = 9895, hence "26a7_shader".
    for (auto t = assembled.getCharPointer(); ! t.isEmpty();)
        hash = hash * 101 + (juce::uint64) t.getAndAdvance();

    return juce::String::toHexString ((juce::int64) hash) + "_shader";
}

//==============================================================================
void ScriptShader::setUniforms (ShaderGl::UniformTarget& target)
{
    // A copy is uploaded, because dataLock must not be held across OpenGL calls.
    juce::NamedValueSet values;

    {
        const std::lock_guard<std::mutex> sl (dataLock);
        const auto seconds = (float) (juce::Time::getMillisecondCounterHiRes() - compileTime.load()) * 0.001f;

        // The four engine values are written on each activation, so a script's own value under one
        // of these names does not last.
        uniformData.set (shaderITimeId, seconds);
        // The bounds are used as they are, while the area is scaled first: bounds at x 120 and an
        // area at x 10 with scale 2 give an offset of 100.
        uniformData.set (shaderUOffsetId, juce::Array<juce::var> { globalBounds.getX() - area.getX() * scaleFactor,
                                                                   globalBounds.getY() - area.getY() * scaleFactor });
        uniformData.set (shaderIResolutionId, juce::Array<juce::var> { area.getWidth(), area.getHeight(), 1.0 });
        uniformData.set (shaderUScaleId, scaleFactor);
        values = uniformData;
    }

    for (const auto& v : values)
        uploadUniform (target, target.getLocation (v.name.toString()), v.value);
}

bool ScriptShader::uploadUniform (ShaderGl::UniformTarget& target, int location, const juce::var& value)
{
    // An array element that is not a number is uploaded as 0 and does not reject the whole vector.
    auto f = [] (const juce::var& v) { return checkedFloat (v, 0.0f); };

    // The type held by the value picks the call, not the type declared in the shader: an integer 1
    // goes out as an int, 1.0 as a float. Arrays upload only with two to four elements; strings
    // and booleans are not uploaded.
    if (auto* a = value.getArray())
    {
        switch (a->size())
        {
            case 2: target.set2f (location, f (a->getUnchecked (0)), f (a->getUnchecked (1))); return true;
            case 3: target.set3f (location, f (a->getUnchecked (0)), f (a->getUnchecked (1)), f (a->getUnchecked (2))); return true;
            case 4:
                target.set4f (location, f (a->getUnchecked (0)), f (a->getUnchecked (1)), f (a->getUnchecked (2)),
                              f (a->getUnchecked (3)));
                return true;
            default: return false;
        }
    }

    if (value.isDouble())
    {
        target.set1f (location, f (value));
        return true;
    }

    if (value.isInt() || value.isInt64())
    {
        // Keeps the low 32 bits of a larger value: 4294967295 arrives as -1, while the bit pattern
        // stays intact for a shader that reads flags.
        target.set1i (location, (int) (juce::uint32) (juce::int64) value);
        return true;
    }

    if (auto* b = juce::VariantBuffer::fromVar (value))
    {
        target.set1fv (location, b->getReadPointer(), b->size);
        return true;
    }

    return false;
}

std::shared_ptr<juce::OpenGLGraphicsContextCustomShader> ScriptShader::getCustomShader() const
{
    const std::lock_guard<std::mutex> sl (dataLock);
    return customShader;
}

void ScriptShader::setCompileOutcome (const juce::Result& r, const juce::var& statistics)
{
    {
        const std::lock_guard<std::mutex> sl (dataLock);
        compileResult = r;
        openGLStats = statistics;
    }

    // Cleared after the result is stored, so whoever sees the shader as clean also finds the
    // outcome that belongs to it.
    dirty = false;
}

juce::Result ScriptShader::getCompileResult() const
{
    const std::lock_guard<std::mutex> sl (dataLock);
    return compileResult;
}

void ScriptShader::setDrawGeometry (juce::Rectangle<int> newGlobalBounds, float scale, juce::Rectangle<float> newArea)
{
    // Takes the three values together, so setUniforms never mixes the bounds of one draw with the
    // scale of another. They must be set before the shader is activated.
    const std::lock_guard<std::mutex> sl (dataLock);
    globalBounds = newGlobalBounds.toFloat();
    scaleFactor = scale;
    area = newArea;
}

void ScriptShader::handOverCapture (CachedImageBuffer::Ptr buffer)
{
    const std::lock_guard<std::mutex> sl (dataLock);

    if (screenshotPending)
    {
        // The buffer is stored before the signal, so the waiting thread finds it on waking.
        // Pending is cleared, so the next draw takes the other branch and releases the buffer; a
        // reader that needs it longer must hold its own Ptr.
        cachedBuffer = std::move (buffer);
        screenshotPending = false;
        screenshotTaken.signal();
    }
    else
    {
        cachedBuffer = nullptr;
    }
}

ScreenshotListener::CachedImageBuffer::Ptr ScriptShader::getCachedBuffer() const
{
    const std::lock_guard<std::mutex> sl (dataLock);
    return cachedBuffer;
}

juce::NamedValueSet ScriptShader::getUniformData() const
{
    const std::lock_guard<std::mutex> sl (dataLock);
    return uniformData;
}

//==============================================================================
void ScriptShader::prepareScreenshot()
{
    const std::lock_guard<std::mutex> sl (dataLock);
    // A capture nobody waited for leaves the event signalled, which would end the next wait before
    // its draw.
    screenshotTaken.reset();
    // Without a successful compile or with the cached buffer disabled nothing is pending, and
    // blockWhileWaiting returns at once.
    screenshotPending = compileResult.wasOk() && cacheEnabled;
}

int ScriptShader::blockWhileWaiting()
{
    if (! screenshotPending)
        return 0;

    // The draw that ends the wait may need this very thread; the capture then
    // arrives with the next paint.
    if (juce::MessageManager::existsAndIsCurrentThread())
        return 0;

    const auto start = juce::Time::getMillisecondCounter();
    // A draw that finishes between the check above and this call is not missed, since the event
    // stays signalled until a wait consumes it. After a timeout the request remains pending, and a
    // later draw still fulfils it.
    screenshotTaken.wait (screenshotTimeoutMs);
    // The unsigned difference stays right when the counter wraps: from 4294967290 to 10 is 16 ms.
    return (int) (juce::Time::getMillisecondCounter() - start);
}

} // namespace ScriptingObjects
} // namespace taiv
