#pragma once
#include "core/JuceIncludes.h"

/** The program's dealings with the X server's window events. Message thread. */
namespace WindowEvents
{
/// Asks the X server to send a held key's auto-repeat as presses alone (its detectable
/// auto-repeat), for every window of the program. Otherwise each repeat is a release and a
/// press, and the framework takes the release for a repeat's only when the press has
/// already arrived with it; one read a moment before its press made a held key look let go
/// and pressed again (a held pad key started its pad again with every repeat). Whether the
/// server does so; false without an X display.
bool sendKeyRepeatsAsPresses();
/// Whether the X server sends the program's windows a held key's auto-repeat as presses alone.
bool keyRepeatsComeAsPresses();
}
