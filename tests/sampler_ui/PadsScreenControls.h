// The pads screen's controls as its tests reach them: by card and by the name a UI script
// targets, the rows of keys by one of their keys, the painted views by kind.
#pragma once
#include "ui_script/UiControls.h"
#include "sampler_ui/PadsScreen.h"

namespace padsui
{
using Area = PadsScreen::Area;

/// The control of kind T in a card that the UI script's name finds.
template <class T = samplerui::Toggle>
T& in (PadsScreen& screen, Area area, const juce::String& name)
{
    return uitest::named<T> (screen.panel (area), name);
}

/// The row of keys in a card holding the key named `key`.
inline samplerui::Choice& row (PadsScreen& screen, Area area, const juce::String& key)
{
    return uitest::holding<samplerui::Choice> (screen.panel (area), key);
}

/// The first view of kind T in a card.
template <class T>
T& view (PadsScreen& screen, Area area)
{
    return uitest::first<T> (screen.panel (area));
}

/// The bank keys, bank A first.
inline std::vector<PadsScreen::BankKey*> bankKeys (PadsScreen& screen)
{
    return uitest::all<PadsScreen::BankKey> (screen.panel (Area::pads));
}
}
