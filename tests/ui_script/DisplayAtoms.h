// For window tests whose files can't include the X headers (they clash with the
// program's own names): the test display made ready as a window manager would.
#pragma once

namespace test
{
/// Connects to the test display, keeps the connection for the rest of the run and makes
/// the atoms a window manager would have made; false without a display.
bool prepareTestDisplay();
/// The window a native window says it belongs to (its WM_TRANSIENT_FOR), or 0.
unsigned long transientOwnerOf (void* nativeWindow);
}
