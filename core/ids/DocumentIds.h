#pragma once

#include "core/ids/IdentifierTable.h"

/** The small identifier tables of style objects, the documentation database,
    display buffers, listeners, transport and time signatures. Built at load time,
    read from any thread without a lock. */
namespace taiv
{

namespace MarkdownStyleIds
{
#define TAIV_MARKDOWN_STYLE_IDS(X) \
    X (Font) X (BoldFont) X (FontSize) X (bgColour) X (codeBgColour) X (linkBgColour) \
    X (textColour) X (codeColour) X (linkColour) X (headlineColour) X (tableBgColour) \
    X (tableHeaderBgColour) X (tableLineColour) X (UseSpecialBoldFont)

TAIV_DECLARE_IDENTIFIERS (TAIV_MARKDOWN_STYLE_IDS)
juce::Array<juce::Identifier> getAll();
} // namespace MarkdownStyleIds

namespace MarkdownDatabaseIds
{
#define TAIV_MARKDOWN_DATABASE_IDS(X) X (URL) X (LinkType) X (Content) X (Data) X (FilePath)

TAIV_DECLARE_IDENTIFIERS (TAIV_MARKDOWN_DATABASE_IDS)
juce::Array<juce::Identifier> getAll();
} // namespace MarkdownDatabaseIds

namespace DisplayBufferIds
{
#define TAIV_DISPLAY_BUFFER_IDS(X) X (BufferLength) X (NumChannels) X (Active)

TAIV_DECLARE_IDENTIFIERS (TAIV_DISPLAY_BUFFER_IDS)
juce::Array<juce::Identifier> getAll();

/** What a kind of display allows for its buffer; a requested value is replaced by
    the nearest allowed one. */
struct Limits
{
    int minLength, maxLength;
    int minChannels, maxChannels;
    bool lengthIsPowerOfTwo = false;

    int constrainLength (int requested) const noexcept;
    int constrainChannels (int requested) const noexcept;
};

// The displays of the engine, by their property objects.
inline constexpr Limits defaultRingBuffer { 512, 65536, 1, 2 };
inline constexpr Limits oscilloscope { 128, 65536, 1, 2 };
inline constexpr Limits gonioMeter { 512, 32768, 2, 2 };
inline constexpr Limits fft { 1024, 32768, 1, 1, true };
inline constexpr Limits waveformBroadcaster { 128, 128, 1, 1 };
inline constexpr Limits oscillatorDisplay { 256, 256, 1, 1 };
inline constexpr Limits modPlotter { 65536, 65536, 1, 1 };
inline constexpr Limits ahdsrDisplay { 9, 9, 1, 1 };
inline constexpr Limits simpleArDisplay { 1024, 1024, 1, 1 };
} // namespace DisplayBufferIds

namespace valuetree::ListenerIds
{
#define TAIV_LISTENER_IDS(X) X (wr) X (one) X (multi) X (bypass) X (Coallescated)

TAIV_DECLARE_IDENTIFIERS (TAIV_LISTENER_IDS)
juce::Array<juce::Identifier> getAll();
} // namespace valuetree::ListenerIds

namespace TransportInfoIds
{
#define TAIV_TRANSPORT_INFO_IDS(X) X (ppqPosition) X (isPlaying)

TAIV_DECLARE_IDENTIFIERS (TAIV_TRANSPORT_INFO_IDS)
juce::Array<juce::Identifier> getAll();
} // namespace TransportInfoIds

namespace ScriptLengthId
{
TAIV_DECLARE_IDENTIFIER (length)
} // namespace ScriptLengthId

namespace TimeSignatureIds
{
#define TAIV_TIME_SIGNATURE_IDS(X) X (Nominator) X (Denominator) X (NumBars) X (LoopStart) X (LoopEnd)

TAIV_DECLARE_IDENTIFIERS (TAIV_TIME_SIGNATURE_IDS)
juce::Array<juce::Identifier> getAll();
} // namespace TimeSignatureIds

} // namespace taiv
