#pragma once
#include "core/JuceIncludes.h"
#include <functional>

struct _XDisplay;

/** The display server going away while the program runs (the server ended, the connection
    to it cut). Xlib tells of a lost connection through its I/O error handler and then ends
    the process with exit() there and then, from whichever call found the connection gone:
    nothing is saved, and static objects are destroyed while the program's threads still
    run. The framework's own handler only asks its message loop to stop before that.
    Watched, a lost connection becomes one call on the message thread instead, and the
    process goes on: Xlib answers every later call on the connection at once, without a
    server, so the program can end the ordinary way. */
namespace DisplayLoss
{
/// Message thread, once the framework has its display connection: from then on a lost
/// connection calls `lost` once, on the message thread, and ends nothing. Does nothing
/// without a connection.
void watch (std::function<void()> lost);

/// Whether the display connection was lost. Any thread.
bool happened();

/// A connection of the program's own beside the framework's (an Xlib Display): its loss, too,
/// is told to the watcher and ends nothing. Any thread, right after opening it.
void watchAlso (_XDisplay* connection);
}
