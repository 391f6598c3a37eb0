#pragma once

#include "core/util/WellFormedText.h"

#include <juce_core/juce_core.h>

/** Text from outside bytes (files, host state, archives) is checked here before
    it becomes a juce::String: JUCE assumes valid UTF-8 and walks past the end of
    a malformed sequence. Any thread but the audio thread. */
namespace taiv::utf8
{

/** True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates,
    nothing above U+10FFFF). A zero byte is valid, as in the standard. */
bool isValid (const void* data, size_t numBytes) noexcept;

/** The text of the bytes, or false (and `result` untouched) when they are not
    well-formed UTF-8. */
bool toString (const void* data, size_t numBytes, juce::String& result);

/** The text of the rest of a stream, read as textOfData() reads bytes
    (WellFormedText.h): as InputStream::readEntireStreamAsString reads it,
    but well-formed. */
juce::String readEntireStreamAsText (juce::InputStream& input);

/** Reads a zero-terminated text as InputStream::readString does, but refuses
    malformed UTF-8 and texts longer than maxBytes; false also when the stream
    ends before the terminator. */
bool readString (juce::InputStream& input, juce::String& result, size_t maxBytes = 65536);

/** The XML document of a file, or null when it is no regular file (a folder, a
    device, a pipe), is missing, larger than maxBytes, not well-formed UTF-8 or
    not XML. A file that begins with a byte-order mark is read after it as
    JUCE's file parser reads it: UTF-16 of either byte order (a lone surrogate
    as U+FFFD), or UTF-8. Every XML file from outside is read through here:
    JUCE's own file parser trusts the encoding, and waits on a pipe. */
std::unique_ptr<juce::XmlElement> parseXmlFile (const juce::File& file, juce::int64 maxBytes = 64 * 1024 * 1024);

/** As above, with the reason why a file could not be read; a file that is
    read but holds no XML document is no failure, its result is null. */
juce::Result parseXmlFile (const juce::File& file, juce::int64 maxBytes, std::unique_ptr<juce::XmlElement>& result);

/** The XML document of a text, or null when it is not XML, not well-formed
    UTF-8 (a text made of unchecked bytes), or holds what JUCE's
    parser cannot take, found by walking the text as that parser does: an
    instruction followed by text inside an element (it never returns), a
    character reference cut at the end (it reads past it) or to no character,
    elements nested deeper than 1000 (its recursion), or a document type
    declaration (entities that expand into markup). None has a place in the
    files this engine reads. A name that is no XML name is taken as JUCE's
    parser takes it, which asserts on it in a debug build. */
std::unique_ptr<juce::XmlElement> parseXml (const juce::String& text);

/** As above, with the reason why there is no document. */
juce::Result parseXml (const juce::String& text, std::unique_ptr<juce::XmlElement>& result);

/** Whether parseXml() reads a text an XML writer of the engine made, or why
    not: a writer of a file the engine reads again writes only what passes. */
juce::Result checkXmlReadsBack (const juce::String& text);

/** As above, for the text JUCE's writer makes of an element in the format given. */
juce::Result checkXmlReadsBack (const juce::XmlElement& xml, const juce::XmlElement::TextFormat& format = {});

/** A JSON text from outside (an object or an array) parsed as JUCE's parser
    parses it, or an error for what that parser cannot take (json::parse):
    nesting deeper than maxDepth is refused. Every JSON text from outside is
    read through here. */
juce::Result parseJson (const juce::String& text, juce::var& result, int maxDepth = 1000);

/** As above, a void var for a text that fails. */
juce::var parseJson (const juce::String& text);

/** The text of a file, parsed as above; a text that fails is logged with the
    file's path and the reason (a bound's figure among them). */
juce::Result parseJsonOfFile (const juce::File& file, const juce::String& text, juce::var& result, int maxDepth = 1000);

/** JUCE's JSON text of a value for a file that parseJsonOfFile() reads back
    with the same nesting, no larger than maxBytes once written with "\n"
    line ends; or why it would not be read (json::write), the reason as
    parseJsonOfFile() gives it, and nothing written. */
juce::Result writeJsonOfFile (const juce::File& file, const juce::var& value, juce::String& text, bool allOnOneLine,
                              int maximumDecimalPlaces, int maxDepth, juce::int64 maxBytes);

} // namespace taiv::utf8
