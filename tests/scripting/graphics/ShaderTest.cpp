/*
 * Exercises a scriptable shader from its text to its draw: include expansion, program assembly,
 * uniform upload, blending, pixel capture for screenshots and sharing between threads. No graphics
 * hardware is needed, because file contents come from an in-memory map, uniform uploads are
 * recorded as text and a fake backend logs the OpenGL calls in order. The fixtures build on each
 * other: one holds the shader and its files, and the next adds a draw through the same action type
 * that the script call records. The fake backend registers itself for its lifetime, so a draw
 * takes the software path until a test creates one. Expectations on joined logs fix the order of
 * the steps as well as their values.
 */
#include "tests/scripting/graphics/GraphicsFixture.h"

#include "data/VariantBuffer.h"
#include "scripting/graphics/ScriptShader.h"
#include "scripting/graphics/ShaderDrawAction.h"

#include <limits>
#include <map>
#include <thread>

namespace taiv::test
{
namespace
{

using ScriptShader = ScriptingObjects::ScriptShader;

/** Embedded files by exact name. */
struct FileSet
{
    // The returned function keeps a pointer to this set, so the set must outlive every parser or
    // shader that uses it. Files are looked up at each read, so entries added later are found too.
    ScriptShader::FileSource source() const
    {
        return [this] (const juce::String& name) -> juce::String
        {
            // Counted before the lookup, so a request for an unknown name counts as a read as
            // well.
            ++numReads;
            auto it = files.find (name);
            // An unknown name gives an empty string, so the reader cannot tell it from an empty
            // file.
            return it != files.end() ? it->second : juce::String();
        };
    }

    std::map<juce::String, juce::String> files;
    // Mutable because source() is const and its function therefore sees the set as const.
    mutable int numReads = 0;
};

// Joins the parsed lines with a bar, so an empty line shows up as two bars in a row or as a bar at
// either end.
juce::String expand (const FileSet& set, const juce::String& name)
{
    return ScriptShader::FileParser (set.source(), name).parse().joinIntoString ("|");
}

TEST (ShaderFileParser, LoadsFilesAndExpandsIncludes)
{
    FileSet set;
    // The first two keys differ only by an added ".GLSL": asking for "a.GLSL" must give
    // "capitals", so only the lower-case extension counts as already present and ".glsl" is
    // appended otherwise.
    set.files = { { "a.glsl", "A1\nA2" },
                  { "a.GLSL.glsl", "capitals" },
                  { "x.glsl", "X" },
                  { "plain.glsl", "#include \"x\"" },
                  { "bare.glsl", "#include x" },
                  { "withExtension.glsl", "#include x.glsl" },
                  { "single.glsl", "#include 'x'" },
                  { "spaced.glsl", "#include     \"x\"   " },
                  { "indented.glsl", "  #include \"x\"\nB" },
                  { "two.glsl", "#include x\n#include a\nEND" },
                  { "nested.glsl", "N1\n#include plain\nN2" },
                  { "missing.glsl", "#include nothing\nM" } };

    struct Case
    {
        const char* name;
        const char* expected;
    };

    // An include is replaced by the lines of its file and one empty line. So "two" becomes X,
    // empty, A1, A2, empty, END, and "nested" gets two empty lines in a row, one from the inner
    // include and one from the outer. An include that finds no file leaves just its empty line,
    // and an indented directive is kept as ordinary text.
    const Case cases[] = {
        { "a", "A1|A2" },
        { "a.glsl", "A1|A2" },
        { "a.GLSL", "capitals" },
        { "plain", "X|" },
        { "bare", "X|" },
        { "withExtension", "X|" },
        { "single", "X|" },
        { "spaced", "X|" },
        { "indented", "  #include \"x\"|B" },
        { "two", "X||A1|A2||END" },
        { "nested", "N1|X|||N2" },
        { "missing", "|M" },
        { "unknown", "" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (expand (set, c.name), juce::String (c.expected)) << c.name;
}

TEST (ShaderFileParser, AnIncludeCycleOrADeepChainEndsWithoutExpandingAgain)
{
    FileSet set;
    set.files = { { "self.glsl", "S\n#include self" },
                  { "ping.glsl", "P\n#include pong" },
                  { "pong.glsl", "Q\n#include ping" } };

    // The second visit to a file adds none of its lines, but its include still leaves the empty
    // line. For "ping" that makes P, Q, then one empty line for the refused "ping" and one for
    // "pong".
    EXPECT_EQ (expand (set, "self"), "S|");
    EXPECT_EQ (expand (set, "ping"), "P|Q||");

    // f0 includes f1 includes f2 ...: the chain stops at the depth limit.
    for (int i = 0; i < 40; ++i)
        set.files["f" + juce::String (i) + ".glsl"] = "L" + juce::String (i) + "\n#include f" + juce::String (i + 1);

    // The two expansions above have already raised the counter, so it starts again from zero here.
    set.numReads = 0;
    const auto lines = ScriptShader::FileParser (set.source(), "f0").parse();
    // Each level reads one file, and L15 is present while L16 is not, so f0 to f15 are read and
    // the limit is 16. The equality also shows that the file beyond the limit is not even
    // requested.
    EXPECT_EQ (set.numReads, ScriptShader::FileParser::maxIncludeDepth);
    EXPECT_TRUE (lines.contains ("L15"));
    EXPECT_FALSE (lines.contains ("L16"));

    // Each of g0 .. g14 includes the next twice: 2^15 expansions, unless capped.
    for (int i = 0; i < 15; ++i)
        set.files["g" + juce::String (i) + ".glsl"] = "#include g" + juce::String (i + 1) + "\n#include g" + juce::String (i + 1);

    // g0 to g15 make sixteen levels, which just fits the depth limit, so only the cap on the
    // number of files can stop this expansion.
    set.files["g15.glsl"] = "LEAF";
    set.numReads = 0;
    const auto leaves = ScriptShader::FileParser (set.source(), "g0").parse();
    EXPECT_EQ (set.numReads, ScriptShader::FileParser::maxFilesPerExpansion);
    // A g file adds only the empty lines of its two includes and the leaf adds one line, so the
    // output has to stay in proportion to the files read. The factor of 4 leaves some headroom.
    EXPECT_LT (leaves.size(), 4 * ScriptShader::FileParser::maxFilesPerExpansion);
}

TEST (ShaderProgramText, DefinitionsHeaderVersionLineAndCacheName)
{
    juce::NamedValueSet defs;
    defs.set ("A", 1);
    defs.set ("B", 2);
    // Setting a name again replaces its value but keeps its place, which is why A comes out as 3
    // and still ahead of B.
    defs.set ("A", 3);

    const auto assembled = ScriptShader::assembleSource (defs, "void main() {}");
    EXPECT_TRUE (assembled.startsWith ("#define A 3\n#define B 2\nuniform float uScale;uniform float iTime;"));
    // The tab after the comma belongs to the expected text. The cache name is a hash over the
    // characters, so even a change of white space gives another name.
    EXPECT_TRUE (assembled.contains ("vec2 p = vec2(pixelPos.x + uOffset.x,\tpixelPos.y + uOffset.y) / uScale;"));
    EXPECT_TRUE (assembled.endsWith ("}\n#define fragCoord _gl_fc()\n#define fragColor gl_FragColor\nvoid main() {}"));

    const juce::String varying ("varying  vec4 frontColour;varying  vec2 pixelPos;\n#define pixelAlpha frontColour.a\n");
    EXPECT_EQ (ScriptShader::createProgramText (assembled), varying + assembled);
    EXPECT_EQ (ScriptShader::createToolkitText (assembled), assembled);

    // GLSL accepts only comments and white space ahead of a #version line, but assembly puts its
    // own text before the user code. The program text therefore moves the line to the very front
    // and leaves a single space where it stood, while the toolkit text drops it.
    const auto withVersion = ScriptShader::assembleSource ({}, "// one\n// two\n#version 120\nvoid main() {}");
    const auto text = ScriptShader::createProgramText (withVersion);
    EXPECT_TRUE (text.startsWith ("#version 120\n" + varying));
    EXPECT_TRUE (text.endsWith ("// two\n \nvoid main() {}"));
    EXPECT_FALSE (ScriptShader::createToolkitText (withVersion).contains ("#version"));

    // hash = hash * 101 + code point, wrapping at 64 bits; lower-case hex.
    EXPECT_EQ (ScriptShader::createCacheName (""), "0_shader");
    // One step from zero: 0 * 101 + 97 = 97, which is 61 in hex.
    EXPECT_EQ (ScriptShader::createCacheName ("a"), "61_shader");
    // A second step on top of the first: 97 * 101 + 98 = 9895, which is 26a7 in hex.
    EXPECT_EQ (ScriptShader::createCacheName ("ab"), juce::String::toHexString ((juce::int64) (97 * 101 + 98)) + "_shader");
    // The formula is the one behind JUCE's hashCode64(), so the two must agree for long texts that
    // wrap around as well.
    EXPECT_EQ (ScriptShader::createCacheName (assembled), juce::String::toHexString (assembled.hashCode64()) + "_shader");
}

struct ShaderFixture : public GraphicsFixture
{
    ShaderFixture()
    {
        shader = new ScriptShader (nullptr);
        // The source has to be in place before a test loads a fragment shader by name, since the
        // name is resolved through it.
        shader->setFileSource (files.source());
    }

    // Calls a method by its script name with script values, whereas calls made directly on the
    // shader test the C++ side.
    juce::var s (const char* method, std::initializer_list<juce::var> args = {}) { return call (*shader, method, args); }

    // Declared before the shader so that it is destroyed after it: members go in reverse order,
    // and the shader's file source points into this set.
    FileSet files;
    ScriptShader::Ptr shader;
};

TEST_F (ShaderFixture, AFreshObjectHasItsConstantsMethodsAndDefaults)
{
    // These are OpenGL's own enum values, so a script can hand them straight on as blend factors.
    // The order matters as well, because the loop below reads the constants by index.
    const std::pair<const char*, int> constants[] = {
        { "GL_ZERO", 0 },        { "GL_ONE", 1 },         { "GL_SRC_COLOR", 768 },         { "GL_ONE_MINUS_SRC_COLOR", 769 },
        { "GL_DST_COLOR", 774 }, { "GL_ONE_MINUS_DST_COLOR", 775 }, { "GL_SRC_ALPHA", 770 }, { "GL_ONE_MINUS_SRC_ALPHA", 771 },
        { "GL_DST_ALPHA", 772 }, { "GL_ONE_MINUS_DST_ALPHA", 773 }, { "GL_SRC_ALPHA_SATURATE", 776 }
    };

    ASSERT_EQ (shader->getNumChildElements(), 11);

    for (int i = 0; i < 11; ++i)
        EXPECT_EQ ((int) shader->getConstantValue (i), constants[i].second) << constants[i].first;

    juce::Array<juce::Identifier> names;
    shader->getAllConstants (names);
    EXPECT_EQ (names.getFirst().toString(), "GL_ZERO");
    EXPECT_EQ (names.getLast().toString(), "GL_SRC_ALPHA_SATURATE");

    EXPECT_EQ (shader->getObjectName().toString(), "ScriptShader");
    // Before the first compile the result counts as a failure with this message, not as a success
    // with an empty one.
    EXPECT_EQ (shader->getCompileResult().getErrorMessage(), "uncompiled");
    // The default factors are source alpha and one minus source alpha, the usual pair for drawing
    // with transparency.
    EXPECT_EQ (shader->getSourceFactor(), 770);
    EXPECT_EQ (shader->getDestinationFactor(), 771);
    EXPECT_FALSE (shader->isDirty());
    // Statistics come from the backend during a draw, so there are none yet.
    EXPECT_TRUE (s ("getOpenGLStatistics").isVoid());
    EXPECT_EQ (shader->getCustomShader(), nullptr);
}

TEST_F (ShaderFixture, MethodsAssembleAndTheTextFormReproducesTheCode)
{
    files.files["blur.glsl"] = "#include common\nvoid main() { fragColor = vec4(1.0); }";
    files.files["common.glsl"] = "float f() { return 1.0; }";

    s ("setPreprocessor", { "NUM", 4 });
    s ("setFragmentShader", { "blur" });
    EXPECT_TRUE (shader->isDirty());
    // The blank line between the two functions is the one that the expanded include leaves behind.
    EXPECT_EQ (shader->getShaderCode(), "float f() { return 1.0; }\n\nvoid main() { fragColor = vec4(1.0); }");
    EXPECT_TRUE (shader->getAssembledSource().startsWith ("#define NUM 4\n"));
    ASSERT_NE (shader->getCustomShader(), nullptr);

    const auto text = s ("toBase64").toString();
    // JUCE writes a memory block as its byte count, a dot and the encoded data, so the dot marks
    // the text form.
    EXPECT_TRUE (text.containsChar ('.'));

    ScriptShader::Ptr other = new ScriptShader (nullptr);
    // Definitions are part of the assembled text, so the second shader gets the same one before
    // the two cache names are compared.
    other->setPreprocessor ("NUM", 4);
    call (*other, "fromBase64", { text });
    EXPECT_EQ (other->getShaderCode(), shader->getShaderCode());
    EXPECT_EQ (other->getCacheName(), shader->getCacheName());

    // Not a text form: nothing changes. A block that is no frame: the empty code.
    call (*other, "fromBase64", { "not base 64 at all" });
    EXPECT_EQ (other->getShaderCode(), shader->getShaderCode());
    call (*other, "fromBase64", { juce::MemoryBlock ("abcd", 4).toBase64Encoding() });
    EXPECT_EQ (other->getShaderCode(), "");
    EXPECT_TRUE (other->isDirty());

    // An empty name clears all definitions, and the assembled text then begins with the uniforms,
    // without loading the file again.
    s ("setPreprocessor", { "", 0 });
    EXPECT_TRUE (shader->getAssembledSource().startsWith ("uniform float uScale;"));

    s ("setBlendFunc", { true, 1, 1 });
    EXPECT_TRUE (shader->isBlendEnabled());
    EXPECT_EQ (shader->getSourceFactor(), 1);
}

/** Records uploads as text: "name:kind:values". */
struct RecordingUniforms : public ShaderGl::UniformTarget
{
    // Hands out the index of the name as its location, so add() can turn it back into the name.
    // Every lookup succeeds, and the list keeps the order in which the names were asked for.
    int getLocation (const juce::String& name) override
    {
        names.add (name);
        return names.size() - 1;
    }

    void add (int l, const juce::String& s) { uploads.add (names[l] + ":" + s); }
    void set1f (int l, float v) override { add (l, "1f:" + juce::String (v)); }
    void set1i (int l, int v) override { add (l, "1i:" + juce::String (v)); }
    void set2f (int l, float x, float y) override { add (l, "2f:" + juce::String (x) + "," + juce::String (y)); }
    void set3f (int l, float x, float y, float z) override
    {
        add (l, "3f:" + juce::String (x) + "," + juce::String (y) + "," + juce::String (z));
    }
    // Keeps only the first and the last component, which is enough to tell the four-value upload
    // from the others.
    void set4f (int l, float x, float, float, float w) override { add (l, "4f:" + juce::String (x) + ".." + juce::String (w)); }
    // Reads the last of the n values, so a wrong pointer or length shows in the text. It needs n
    // to be at least 1.
    void set1fv (int l, const float* v, int n) override { add (l, "1fv:" + juce::String (n) + ":" + juce::String (v[n - 1])); }

    juce::StringArray names, uploads;
};

TEST_F (ShaderFixture, UniformsAreUploadedByTypeWithTheEngineValuesWrittenFirst)
{
    auto* buffer = new juce::VariantBuffer (3);
    // Only the last sample is set, because the recorder writes down the last value of an upload.
    buffer->getWritePointer()[2] = 0.25f;

    s ("setUniformData", { "five", array ({ 1, 2, 3, 4, 5 }) });
    s ("setUniformData", { "count", 3 });
    s ("setUniformData", { "gain", 0.5 });
    // A value for a name that the engine owns. It must be overwritten before the upload but keep
    // its place in the order, which is why a time below 100 is expected in this position.
    s ("setUniformData", { "iTime", 1000.0 });
    s ("setUniformData", { "iMouse", array ({ 10, 20 }) });
    s ("setUniformData", { "big", (juce::int64) 0x100000002LL });
    s ("setUniformData", { "colour", array ({ 1, 0, 0, 1 }) });
    s ("setUniformData", { "samples", juce::var (buffer) });
    s ("setUniformData", { "flag", true });
    s ("setUniformData", { "label", "text" });

    shader->compileRawCode ("void main() {}");
    // The offset works out as -20 - 2 * 5 = -30 across and -40 - 2 * 10 = -60 down, so the
    // position inside the draw area is scaled before it is subtracted. The resolution stays at the
    // unscaled 100 by 50.
    shader->setDrawGeometry ({ -20, -40, 200, 100 }, 2.0f, { 5.0f, 10.0f, 100.0f, 50.0f });

    RecordingUniforms r;
    shader->setUniforms (r);

    EXPECT_EQ (r.names.joinIntoString (" "), "five count gain iTime iMouse big colour samples flag label uOffset iResolution uScale");
    // Thirteen names are looked up but only ten are uploaded: an array of five, a bool and a
    // string have no matching upload and are skipped without an error.
    EXPECT_EQ (r.uploads.size(), 10);
    EXPECT_EQ (r.uploads[0], "count:1i:3");
    EXPECT_EQ (r.uploads[1], "gain:1f:0.5");
    EXPECT_TRUE (r.uploads[2].startsWith ("iTime:1f:")) << r.uploads[2];
    EXPECT_LT (r.uploads[2].fromLastOccurrenceOf (":", false, false).getFloatValue(), 100.0f);
    EXPECT_EQ (r.uploads[3], "iMouse:2f:10,20");
    // Integers are uploaded as 32 bits, so of 0x100000002 only the low half, 2, arrives.
    EXPECT_EQ (r.uploads[4], "big:1i:2");
    EXPECT_EQ (r.uploads[5], "colour:4f:1..1");
    EXPECT_EQ (r.uploads[6], "samples:1fv:3:0.25");
    EXPECT_EQ (r.uploads[7], "uOffset:2f:-30,-60");
    EXPECT_EQ (r.uploads[8], "iResolution:3f:100,50,1");
    EXPECT_EQ (r.uploads[9], "uScale:1f:2");
}

/** Stands in for an OpenGL context: records the calls, fills the read pixels
    with their framebuffer row (bottom row 0) in the red channel. */
struct FakeShaderBackend : public ShaderGl::Backend
{
    // Registration is global, so only one such backend may exist at a time. The destructor takes
    // it out again, or later draws would call into a destroyed object.
    FakeShaderBackend() { ShaderGl::setBackend (this); }
    ~FakeShaderBackend() override { ShaderGl::setBackend (nullptr); }

    bool isOpenGLContext (juce::LowLevelGraphicsContext&) override { return openGL; }

    juce::var createStatistics() override
    {
        calls.add ("stats");
        return openGL ? juce::var ("active") : ShaderGl::createInactiveStatistics();
    }

    juce::Result checkCompilation (juce::OpenGLGraphicsContextCustomShader&, juce::LowLevelGraphicsContext&) override
    {
        calls.add ("compile");
        return compileResult;
    }

    ShaderGl::BlendState getBlendState() override
    {
        calls.add ("getBlend");
        return blend;
    }

    void enableBlending (int s, int d) override { calls.add ("blend " + juce::String (s) + " " + juce::String (d)); }

    void restoreBlendState (const ShaderGl::BlendState& saved) override
    {
        calls.add ("restore " + juce::String ((int) saved.enabled) + " " + juce::String (saved.source) + " " + juce::String (saved.destination));
    }

    void fill (juce::OpenGLGraphicsContextCustomShader&, juce::LowLevelGraphicsContext&, juce::Rectangle<int> a) override
    {
        calls.add ("fill " + a.toString());
    }

    void readPixels (int x, int y, juce::Image& target) override
    {
        calls.add ("read " + juce::String (x) + " " + juce::String (y) + " " + juce::String (target.getWidth()) + " "
                   + juce::String (target.getHeight()));

        // The row is stored in a byte, so rows stay distinct only up to a height of 256. The
        // captures here are 100 rows high.
        for (int row = 0; row < target.getHeight(); ++row)
            for (int col = 0; col < target.getWidth(); ++col)
                target.setPixelAt (col, row, juce::Colour ((juce::uint8) row, 0, 0, (juce::uint8) 255));
    }

    bool openGL = true;
    juce::Result compileResult = juce::Result::ok();
    ShaderGl::BlendState blend { false, 770, 771 };
    juce::StringArray calls;
};

struct ShaderDrawFixture : public ShaderFixture
{
    // Sets up the handler's geometry, performs the action at once and returns the painted image.
    // The height of the top-level area matters to captures, since OpenGL counts rows from the
    // bottom.
    juce::Image draw (juce::Rectangle<int> area, float scale = 1.0f, int topLevelHeight = 300)
    {
        auto& handler = graphics->getDrawHandler();
        handler.displayScale = scale;
        handler.renderArea = { 0, 0, 400, 300 };
        handler.topLevelArea = { 0, 0, 400, topLevelHeight };

        ScriptedDrawActions::addShader action (&handler, shader.get(), area);
        // The image starts fully transparent, so an alpha of 0 afterwards means that nothing was
        // painted at that pixel.
        juce::Image image (juce::Image::ARGB, 400, 300, true);
        juce::Graphics g (image);
        action.perform (g);
        return image;
    }
};

TEST_F (ShaderDrawFixture, ASoftwareDrawFailsWithUnknownErrorAndInactiveStatistics)
{
    draw ({ 0, 0, 10, 10 });
    EXPECT_TRUE (s ("getOpenGLStatistics").isVoid()) << "no source: nothing happens";

    shader->compileRawCode ("void main() { fragColor = vec4(1.0); }");
    draw ({ 0, 0, 10, 10 });

    EXPECT_EQ (shader->getCompileResult().getErrorMessage(), "Unknown Error");
    // A failed draw clears the flag too, so the same text is not compiled again at every repaint.
    EXPECT_FALSE (shader->isDirty());
    EXPECT_EQ (juce::JSON::toString (s ("getOpenGLStatistics"), true),
               R"({"VersionString": "0.0", "Major": 0, "Minor": 0, "Vendor": "Inactive", "Renderer": "Inactive", "GLSL Version": "0.0.0"})");

    // A failed result stays until the next assembly, even where OpenGL draws.
    FakeShaderBackend gl;
    draw ({ 0, 0, 10, 10 });
    EXPECT_TRUE (gl.calls.isEmpty());

    // New code makes the shader dirty again and so drops the failed result. The backend then sees
    // the full sequence, from the statistics to the fill.
    shader->compileRawCode ("void main() {}");
    draw ({ 0, 0, 10, 10 });
    EXPECT_EQ (gl.calls.joinIntoString (","), "stats,compile,getBlend,fill 0 0 10 10");
    EXPECT_EQ (s ("getOpenGLStatistics").toString(), "active");
}

TEST_F (ShaderDrawFixture, BlendingIsSetAndRestoredOnlyWhenEnabled)
{
    FakeShaderBackend gl;
    shader->compileRawCode ("void main() {}");

    draw ({ 1, 2, 3, 4 });
    EXPECT_EQ (gl.calls.joinIntoString (","), "stats,compile,getBlend,fill 1 2 3 4");

    gl.calls.clear();
    // A state unlike the defaults, so that the restore can only match if it uses what was read
    // just before the draw.
    gl.blend = { true, 1, 0 };
    s ("setBlendFunc", { true, 1, 1 });
    draw ({ 1, 2, 3, 4 });
    // No statistics and no compile this time: changing the blend function does not make the shader
    // dirty. The restore has to follow the fill, or the factors would leak into whatever is drawn
    // next.
    EXPECT_EQ (gl.calls.joinIntoString (","), "getBlend,blend 1 1,fill 1 2 3 4,restore 1 1 0");

    // A compile failure draws nothing at all.
    gl.calls.clear();
    gl.compileResult = juce::Result::fail ("0:1(1): error: syntax error");
    // The code has to be set again, because the backend's new result is only asked for while the
    // shader is dirty.
    shader->compileRawCode ("void main() {");
    draw ({ 1, 2, 3, 4 });
    // Not even the blend state is read, so there is nothing to restore after a failure.
    EXPECT_EQ (gl.calls.joinIntoString (","), "stats,compile");
    EXPECT_EQ (shader->getCompileResult().getErrorMessage(), "0:1(1): error: syntax error");
}

TEST_F (ShaderDrawFixture, TheCachedCaptureIsInPhysicalPixelsWithTheTopRowFirst)
{
    FakeShaderBackend gl;
    shader->compileRawCode ("void main() {}");
    s ("setEnableCachedBuffer", { true });

    // A screenshot waits: the draw hands its capture over.
    shader->prepareScreenshot();
    EXPECT_FALSE (shader->isScreenshotPending()) << "not compiled yet";

    // This first draw compiles the shader, after which a screenshot request is accepted.
    draw ({ 10, 20, 100, 50 }, 2.0f);
    shader->prepareScreenshot();
    EXPECT_TRUE (shader->isScreenshotPending());
    draw ({ 10, 20, 100, 50 }, 2.0f);
    EXPECT_FALSE (shader->isScreenshotPending());

    // Framebuffer 600 rows; the area's bottom edge is at 2 * 70 = 140 from the top.
    EXPECT_TRUE (gl.calls.contains ("read 20 460 200 100")) << gl.calls.joinIntoString (",");

    auto buffer = shader->getCachedBuffer();
    ASSERT_NE (buffer, nullptr);
    EXPECT_EQ (buffer->data.getWidth(), 200);
    EXPECT_EQ (buffer->data.getHeight(), 100);
    // The backend wrote framebuffer row 99, the highest one, into the last image row. Finding it
    // first shows that the rows were flipped after reading.
    EXPECT_EQ (buffer->data.getPixelAt (0, 0).getRed(), 99) << "the framebuffer's top row comes first";
    EXPECT_EQ (buffer->data.getPixelAt (0, 99).getRed(), 0);

    // While a screenshot paints, the action draws the capture scaled back.
    {
        // Marks a screenshot paint for this block only. The draw after the block depends on the
        // mark being gone.
        const ScreenshotListener::ScopedScreenshotPaint paint;
        auto image = draw ({ 10, 20, 100, 50 }, 2.0f);
        // At scale 2 the 200 by 100 capture covers 100 by 50 logical pixels, so columns 10 to 109
        // and rows 20 to 69 are painted and column 9 is not.
        EXPECT_EQ (image.getPixelAt (10, 20).getAlpha(), 255);
        EXPECT_EQ (image.getPixelAt (9, 20).getAlpha(), 0);
        EXPECT_EQ (image.getPixelAt (109, 69).getAlpha(), 255);
    }

    // The next draw without a screenshot lets the shader's buffer go.
    draw ({ 10, 20, 100, 50 }, 2.0f);
    EXPECT_EQ (shader->getCachedBuffer(), nullptr);
}

TEST (ShaderGlHelpers, VersionTextsRowsAndCaptureGeometry)
{
    using ShaderGl::parseVersionText;
    EXPECT_EQ (parseVersionText ("4.5 (Compatibility Profile) Mesa 23.2.1"), std::make_pair (4, 5));
    EXPECT_EQ (parseVersionText ("3 Mesa"), std::make_pair (3, 0));
    EXPECT_EQ (parseVersionText (""), std::make_pair (0, 0));
    // Both numbers are too large for an int and must stop at its maximum, since signed overflow is
    // undefined behaviour.
    EXPECT_EQ (parseVersionText ("99999999999999999999.77777777777777777777"),
               std::make_pair (std::numeric_limits<int>::max(), std::numeric_limits<int>::max()));

    // A single row, an even count and an odd count: with five rows the middle one has to stay
    // where it is.
    for (int height : { 1, 4, 5 })
    {
        juce::Image image (juce::Image::ARGB, 2, height, true);

        for (int y = 0; y < height; ++y)
            image.setPixelAt (0, y, juce::Colour ((juce::uint8) y, 0, 0, (juce::uint8) 255));

        ShaderGl::flipRows (image);

        for (int y = 0; y < height; ++y)
            EXPECT_EQ (image.getPixelAt (0, y).getRed(), height - 1 - y) << "height " << height << " row " << y;
    }

    // Scaled by 1.5 the area runs from 1.5 to 6 on both axes. The whole pixels around it run from
    // 1 to 6, so it is five wide and five high.
    EXPECT_EQ (ShaderGl::getCaptureArea ({ 1, 1, 3, 3 }, 1.5f), juce::Rectangle<int> (1, 1, 5, 5));
    // Scale 1, panel at (30, 40) of a 200 high editor: the area (0, 0, 10, 10) ends 50 rows from the top.
    EXPECT_EQ (ShaderGl::getReadPosition ({ 0, 0, 10, 10 }, { -30, -40, 50, 50 }, 200, 1.0f), juce::Point<int> (30, 150));
}

TEST_F (ShaderFixture, WaitingForAScreenshotEndsWithTheDrawAndNeverOnTheMessageThread)
{
    EXPECT_EQ (shader->blockWhileWaiting(), 0) << "nothing pending";

    FakeShaderBackend gl;
    shader->compileRawCode ("void main() {}");
    shader->setEnableCachedBuffer (true);
    // Reports a successful compile without a draw, because a screenshot request is refused before
    // that.
    shader->setCompileOutcome (juce::Result::ok(), {});
    shader->prepareScreenshot();
    ASSERT_TRUE (shader->isScreenshotPending());

    // This test runs on the message thread: no wait at all.
    ASSERT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
    // The request is still pending, yet the call returns at once, so a wait can never hold up the
    // message loop.
    EXPECT_EQ (shader->blockWhileWaiting(), 0);

    // Far longer than the handover takes, so a result below it shows that the handover ended the
    // wait and not the timeout.
    shader->setScreenshotTimeout (60 * 1000);
    int waited = -1;
    std::thread waiter ([&] { waited = shader->blockWhileWaiting(); });
    // This may run before or after the other thread starts to wait, and the wait must end in both
    // cases.
    shader->handOverCapture (new ScreenshotListener::CachedImageBuffer (2, 2));
    // The join has to come before waited is read, since it is a plain int written by the other
    // thread.
    waiter.join();

    EXPECT_GE (waited, 0);
    EXPECT_LT (waited, 60 * 1000);
    EXPECT_NE (shader->getCachedBuffer(), nullptr);
}

TEST_F (ShaderFixture, TheScriptAndRenderThreadsShareTheDataUnderTheLock)
{
    std::atomic<bool> stop { false };

    // Plays the render side without asserting anything: it reads and writes the same uniforms,
    // results and captures as the loop below, so that unguarded access has a chance to show.
    std::thread render ([&]
    {
        while (! stop)
        {
            RecordingUniforms r;
            shader->setUniforms (r);
            shader->setCompileOutcome (juce::Result::ok(), juce::var (1));
            shader->handOverCapture (nullptr);
            juce::ignoreUnused (shader->getCustomShader());
        }
    });

    for (int i = 0; i < 200; ++i)
    {
        // Seven names take turns, so the data is both extended and overwritten while the other
        // thread walks through it.
        shader->setUniformData ("value" + juce::String (i % 7), i);
        shader->compileRawCode ("void main() {}" + juce::String (i));
        juce::ignoreUnused (shader->getOpenGLStatistics(), shader->getCompileResult());
        shader->prepareScreenshot();
    }

    stop = true;
    render.join();

    RecordingUniforms r;
    // One more pass after the join writes the engine's values for certain, however far the other
    // thread got.
    shader->setUniforms (r);
    EXPECT_EQ (shader->getUniformData().size(), 11) << "seven script values and the engine's four";
}

TEST_F (ShaderFixture, ApplyShaderRecordsAnActionOnlyForAShader)
{
    // A first argument that is no shader gives false and must leave no half-made action behind.
    EXPECT_EQ (g ("applyShader", { 5, array ({ 0, 0, 10, 10 }) }), juce::var (false));
    EXPECT_EQ (recorded().size(), 0);

    EXPECT_EQ (g ("applyShader", { juce::var (shader.get()), array ({ 0.4, 1.6, 10.6, 9.49 }) }), juce::var (true));
    ASSERT_EQ (recorded().size(), 1);
    auto* a = recordedAs<ScriptedDrawActions::addShader> (0);
    ASSERT_NE (a, nullptr);
    // The values are rounded to the nearest whole number: 0.4 to 0, 1.6 to 2, 10.6 to 11 and 9.49
    // to 9.
    EXPECT_EQ (a->area, juce::Rectangle<int> (0, 2, 11, 9));
    EXPECT_EQ (a->shader.get(), shader.get());
}

} // namespace
} // namespace taiv::test
