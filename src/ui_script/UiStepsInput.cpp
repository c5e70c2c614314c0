/*
 * Feeds lines from standard input to the UI script runner. A reader thread polls the input
 * together with a wake pipe, cuts the bytes into lines and posts each non-empty one through the
 * liveness token to run, which looks for the steps' targets before handing them to runUiScript.
 * The destructor revokes the token, wakes the reader and joins it.
 */
#include "ui_script/UiStepsInput.h"
#include "ui_script/SyntheticInput.h"
#include "ui_script/UiScript.h"
#include "core/Log.h"
#include "core/ThreadNames.h"
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace uiscript
{
std::unique_ptr<UiStepsInput> UiStepsInput::startIfAsked (juce::Component& window)
{
    if (juce::SystemStats::getEnvironmentVariable ("OMBREX_DEMO_UI_INPUT", {}) != "stdin")
        return nullptr;
    return std::unique_ptr<UiStepsInput> (new UiStepsInput (window));
}

UiStepsInput::UiStepsInput (juce::Component& w) : window (&w)
{
    RealtimeHook::install(); // a drag's held button shows to components that poll it
    if (::pipe2 (wake, O_CLOEXEC) != 0)
        wake[0] = wake[1] = -1;
    reader = std::thread ([this, token = alive.token(), woken = wake[0]] {
        ombrex::nameThisThread ("UI steps");
        std::string pending;
        char buffer[4096];
        for (;;)
        {
            // Built afresh on each pass, so after an interrupted poll both revents are still 0 and
            // the loop simply waits again.
            pollfd ready[2] { { STDIN_FILENO, POLLIN, 0 }, { woken, POLLIN, 0 } };
            // Without a wake pipe, the end is looked for ten times a second.
            if (::poll (ready, woken >= 0 ? 2 : 1, woken >= 0 ? -1 : 100) < 0 && errno != EINTR)
                return;
            if (ready[1].revents != 0 || (woken < 0 && stopping.load()))
                return;
            if (ready[0].revents == 0)
                continue;
            const auto n = ::read (STDIN_FILENO, buffer, sizeof (buffer));
            if (n <= 0)
                return; // the other end closed
            pending.append (buffer, (size_t) n);
            // A read can end mid-line: "click:@Ex" then "port\nty" posts "click:@Export" and keeps
            // "ty" for the next read. Decoding whole lines also keeps a split UTF-8 character
            // intact.
            for (auto end = pending.find ('\n'); end != std::string::npos; end = pending.find ('\n'))
            {
                const auto line = juce::String::fromUTF8 (pending.data(), (int) end).trim();
                pending.erase (0, end + 1);
                if (line.isNotEmpty())
                    token.post ([this, line] { run (line); });
            }
        }
    });
}

UiStepsInput::~UiStepsInput()
{
    alive.revoke();
    stopping.store (true);
    if (wake[1] >= 0)
    {
        const char byte = 0;
        [[maybe_unused]] const auto written = ::write (wake[1], &byte, 1);
    }
    // The reader polls wake[0], so it must have ended before the pipe is closed.
    reader.join();
    for (int fd : wake)
        if (fd >= 0)
            ::close (fd);
}

void UiStepsInput::run (const juce::String& line)
{
    if (window == nullptr)
        return;
    auto& top = *window->getTopLevelComponent();
    const auto steps = splitUiScript (line);
    // Targets are looked up before any step runs, so one missing name drops the whole line, even
    // if an earlier step on it would have made that control show.
    for (const auto& step : steps)
    {
        const auto parsed = parseUiStep (step);
        if (parsed.args.size() > 0 && parsed.args[0].startsWithChar ('@'))
            if (const auto name = uiUnescape (parsed.args[0].substring (1)); ! uiTarget (top, name).has_value())
            {
                ombrex::log ("ui", "not found: " + name);
                return;
            }
    }
    // Index 0 would set the window up for a demonstration (always on top, which would hide
    // the file dialogs): the steps run as a script's later ones.
    juce::StringArray script { "" };
    script.addArray (steps);
    runUiScript (window, script, 1);
}
}
