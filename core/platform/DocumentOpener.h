#pragma once

#include "core/platform/SystemNames.h"

#include <juce_core/juce_core.h>

#include <cerrno>
#include <string>
#include <vector>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

/** How a document, a folder or an address is opened, or a program started
    with parameters (JUCE's Process::openDocument, which File::startAsProcess,
    File::revealToUser and URL::launchInDefaultBrowser end in): never through a
    shell, which ran what a name holds ("$(...)", backquotes) and changed the
    rest ("$5", quotes). The opener gets the path or address as one argument,
    its exact bytes (core/platform/SystemNames.h); a program gets the words of
    its parameters. Header-only, for JUCE's fixed copy of its opener; any
    thread but the audio thread. */
namespace taiv::platform::opener
{

/** What opens a document or an address, tried in this order until one ends
    well (JUCE's list). */
inline const std::vector<std::string>& openers()
{
    static const std::vector<std::string> names { "xdg-open", "/etc/alternatives/x-www-browser", "firefox", "mozilla",
                                                  "google-chrome", "chromium-browser", "opera", "konqueror" };
    return names;
}

/** The words of a command line's parameters, read as a shell reads words but
    with nothing expanded or run: blanks part them; quotes ('...' or "...")
    keep blanks and go; a backslash keeps the next character (inside double
    quotes only before '"' and '\\'). */
inline std::vector<std::string> wordsOf (const juce::String& parameters)
{
    const SystemName bytes (parameters);
    const std::string text (bytes.get(), bytes.size());
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    char quote = 0;

    for (size_t i = 0; i < text.size(); ++i)
    {
        const auto c = text[i];

        if (quote == '\'')
        {
            if (c == '\'')
                quote = 0;
            else
                word += c;
        }
        else if (quote == '"')
        {
            if (c == '"')
                quote = 0;
            else if (c == '\\' && i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\\'))
                word += text[++i];
            else
                word += c;
        }
        else if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
        {
            if (inWord)
                words.push_back (std::move (word));

            word.clear();
            inWord = false;
        }
        else
        {
            inWord = true;

            if (c == '\'' || c == '"')
                quote = c;
            else if (c == '\\' && i + 1 < text.size())
                word += text[++i];
            else
                word += c;
        }
    }

    if (inWord)
        words.push_back (std::move (word));

    return words;
}

namespace detail
{
inline void waitFor (pid_t pid, int& status)
{
    while (::waitpid (pid, &status, 0) < 0 && errno == EINTR)
    {
    }
}
} // namespace detail

/** Runs each command in turn until one ends with 0 (a command's first word
    is its program, looked for on PATH), in a session of its own that nobody
    waits for: the caller waits only for the process that starts them, which
    ends at once, so nothing is left behind as a zombie. Whether that started. */
inline bool runInTurn (const std::vector<std::vector<std::string>>& commands)
{
    // Everything is made before the fork: a child of a process with threads
    // only forks, runs, waits and ends.
    std::vector<std::vector<char*>> argvs;

    for (const auto& command : commands)
    {
        if (command.empty())
            continue;

        auto& argv = argvs.emplace_back();

        for (const auto& word : command)
            argv.push_back (const_cast<char*> (word.c_str()));

        argv.push_back (nullptr);
    }

    const auto starter = ::fork();

    if (starter < 0)
        return false;

    if (starter == 0)
    {
        ::setsid();
        const auto runner = ::fork();

        if (runner != 0)
            ::_exit (runner < 0 ? 1 : 0);

        for (auto& argv : argvs)
        {
            const auto pid = ::fork();

            if (pid == 0)
            {
                ::execvp (argv[0], argv.data());
                ::_exit (127);
            }

            int status = 0;

            if (pid > 0)
                detail::waitFor (pid, status);

            if (pid > 0 && WIFEXITED (status) && WEXITSTATUS (status) == 0)
                ::_exit (0);
        }

        ::_exit (1);
    }

    int status = 0;
    detail::waitFor (starter, status);
    return WIFEXITED (status) && WEXITSTATUS (status) == 0;
}

/** Opens a document, a folder or an address with the first of openers()
    that takes it. A path of a file or folder there goes as it is; any other
    text (an address) without the blanks around it, as JUCE's opener. */
inline bool openWithTheSystem (const juce::String& documentOrAddress)
{
    const auto exists = juce::File::isAbsolutePath (documentOrAddress)
                        && juce::File::createFileWithoutCheckingPath (documentOrAddress).exists();
    const SystemName argument (exists ? documentOrAddress : documentOrAddress.trim());
    std::vector<std::vector<std::string>> commands;

    for (const auto& name : openers())
        commands.push_back ({ name, std::string (argument.get(), argument.size()) });

    return runInTurn (commands);
}

/** Starts the program of that path with the words of the parameters. */
inline bool runProgram (const juce::String& path, const juce::String& parameters)
{
    const SystemName program (path);
    std::vector<std::string> command { std::string (program.get(), program.size()) };

    for (auto& word : wordsOf (parameters))
        command.push_back (std::move (word));

    return runInTurn ({ command });
}

} // namespace taiv::platform::opener
