#pragma once
#include "core/JuceBase.h"
#include <functional>

/** Where features record their use. Any part of the program records through
    Analytics::event; the statistics sender of the application shell (and tests)
    subscribe here, so no feature depends on the shell. */
namespace Analytics
{
using Receiver = std::function<void (const juce::String& name, const juce::NamedValueSet& values)>;

/// Any thread: records a usage event; returns at once and never fails.
void event (const juce::String& name, const juce::NamedValueSet& values = {});

/// The statistics sender (installed by the shell at start, removed before it goes).
/// Called on the recording thread.
void setSender (Receiver sender);

/** Sees every event recorded (tests). Called on the recording thread. */
void setObserver (Receiver observer);

/// Any thread: whether usage statistics are started, enabled by the user and allowed
/// by the environment. The shell's sender answers; false while none is installed.
bool sendingAllowed();

/// Installs the answer of sendingAllowed (the shell with its sender, and tests);
/// an empty function answers false.
void setSendingAllowed (std::function<bool()> query);
}
