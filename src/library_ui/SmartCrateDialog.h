#pragma once
#include "app_state/AppState.h"
#include <memory>

/** The dialog that edits a smart crate's rules, or makes a new crate; Save hands the
    form to AppState::storeSmartCrate. A newer dialog replaces an open one; going away
    closes an open one without saving. Message thread. */
class SmartCrateDialog
{
public:
    explicit SmartCrateDialog (AppState& state) : state (state) {}

    /// Opens the dialog on the crate with that id, or on an empty new crate when the id
    /// is empty or names no crate.
    void open (const juce::String& crateId);
    /// The open dialog, or null (tests).
    juce::AlertWindow* window() const noexcept { return shown.get(); }

private:
    AppState& state;
    std::unique_ptr<juce::AlertWindow> shown;
};
