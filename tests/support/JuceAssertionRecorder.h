#pragma once

#include <iostream>
#include <mutex>
#include <streambuf>
#include <string>

#include <juce_core/juce_core.h>

namespace taiv::test
{

/** Records the assertions JUCE reports while it lives. A Debug build reports
    each failed jassert as a line "JUCE Assertion failure in <file>:<line>" on
    std::cerr (and stops only under a debugger); everything written there is
    kept and passed on. Threads that write to std::cerr meanwhile start after
    the recorder and end before it. In a build without jassert nothing is
    reported, so nothing is recorded. */
class ScopedJuceAssertionRecorder : private std::streambuf
{
public:
    ScopedJuceAssertionRecorder() : original (std::cerr.rdbuf (this)) {}
    ~ScopedJuceAssertionRecorder() override { std::cerr.rdbuf (original); }

    /** The reported assertions so far, one per line. */
    juce::StringArray getAssertions() const
    {
        const std::lock_guard<std::mutex> sl (lock);
        juce::StringArray lines;
        lines.addLines (juce::String (written));
        lines.removeEmptyStrings();

        juce::StringArray result;

        for (const auto& l : lines)
            if (l.contains ("JUCE Assertion failure"))
                result.add (l.trim());

        return result;
    }

private:
    int_type overflow (int_type c) override
    {
        if (traits_type::eq_int_type (c, traits_type::eof()))
            return traits_type::not_eof (c);

        const std::lock_guard<std::mutex> sl (lock);
        written.push_back (traits_type::to_char_type (c));
        return original->sputc (traits_type::to_char_type (c));
    }

    std::streamsize xsputn (const char* s, std::streamsize n) override
    {
        const std::lock_guard<std::mutex> sl (lock);
        written.append (s, (size_t) n);
        return original->sputn (s, n);
    }

    int sync() override { return original->pubsync(); }

    std::streambuf* original;
    mutable std::mutex lock;
    std::string written;
};

} // namespace taiv::test
