// A row of keys as its tests reach it: its keys in order, found under the row as the UI
// script finds controls.
#pragma once
#include "ui_script/UiControls.h"
#include "sampler_ui/SamplerWidgets.h"

namespace padstest
{
/// Key i of a row of keys, counted from the left; throws past the last key.
inline samplerui::Toggle& keyOf (samplerui::Choice& row, int i)
{
    return *uitest::all<samplerui::Toggle> (row).at ((size_t) i);
}
}
