#pragma once

// The build passes the project version of CMakeLists.txt in, its one written place.
#ifndef JUCE_APPLICATION_VERSION_STRING
#error "the build defines JUCE_APPLICATION_VERSION_STRING from the project version"
#endif

namespace ombrex
{
/// The program's version, "major.minor.patch": the About text, the top bar, the update
/// check and the usage statistics all show or send this one.
inline constexpr const char* appVersion = JUCE_APPLICATION_VERSION_STRING;
}
