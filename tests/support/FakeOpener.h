#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace taiv::test
{

/** The system's opener stood in for by tests/support/fake-opener: while this
    lives, PATH starts with a folder whose openers (xdg-open, firefox) run the
    script, which records how it was called, and the working folder is a
    scratch folder, where a command that a name holds would leave its mark
    (names() hold such commands). On the message thread. */
class FakeOpener
{
public:
    FakeOpener();
    ~FakeOpener();

    /** The scratch folder, the working folder meanwhile. */
    const juce::File& getFolder() const noexcept { return folder; }

    /** A program of that name in the scratch folder that records its calls as
        the openers do. */
    juce::File makeProgram (const std::string& name) const;

    /** The openers (names parted by blanks) that fail from now on, none
        recording. */
    void setFailing (const juce::String& names);

    /** The name called and the arguments of the next call, for as long as
        another process may take; empty when none came. */
    std::vector<std::string> waitForCall();

    /** Whether a command that a name holds ran since the last look. */
    bool aCommandRan();

    /** Names the shell would run or change: commands in "$(...)" and in
        backquotes, a parameter ("$5"), quotes, a line break, a backslash, a
        semicolon, blanks around, and bytes that are no UTF-8. */
    static std::vector<std::string> names();

private:
    juce::File folder, record, previousWorkingFolder;
    std::string previousPath;
    bool hadPath = false;

    JUCE_DECLARE_NON_COPYABLE (FakeOpener)
};

} // namespace taiv::test
