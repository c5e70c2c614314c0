#pragma once
#include "core/JuceIncludes.h"

/** The one way the program opens a dialog that asks for a name or a value (a session, a
    crate, a phrase, a chain, a pad, a hot cue, a beat's fields, an export's folder).

    The framework's dialog gives the keyboard to its first button, and only if its window is
    on screen when it is shown: a window manager maps it later, so typed keys went nowhere
    (or to OK) until the field was clicked. Here the dialog's window asks to become the
    active one once it is on screen, and its first field then takes the keyboard with its
    text selected, so typing replaces it; Return presses the confirming button and Escape
    the cancelling one. Message thread. */
namespace FieldDialog
{
/// Adds the dialog's buttons: `confirm` (result 1), which Return presses, and Cancel
/// (result 0), which Escape presses.
void addButtons (juce::AlertWindow& window, const juce::String& confirm);

/// Shows the dialog as juce::Component::enterModalState does (the callback gets the
/// pressed button's result), and hands the keyboard to its first field once it is on
/// screen. The dialog is deleted when dismissed if `deleteWhenDismissed`.
void enterModal (juce::AlertWindow& window, juce::ModalComponentManager::Callback* callback, bool deleteWhenDismissed = false);

/// The field that takes the keyboard: the topmost editable text field, or null.
juce::TextEditor* firstField (juce::AlertWindow& window);
}
