// The studio's parts each sampler panel takes, picked from a whole studio as the screens
// pick them.
#pragma once
#include "sampler_ui/ArpPage.h"
#include "sampler_ui/BusPage.h"
#include "sampler_ui/DuckBox.h"
#include "sampler_ui/GeneratePage.h"
#include "sampler_ui/GrooveScreen.h"
#include "sampler_ui/InstrumentPage.h"
#include "sampler_ui/MixerPage.h"
#include "sampler_ui/ModPage.h"
#include "sampler_ui/PadEqBox.h"
#include "sampler_ui/PerformPage.h"
#include "sampler_ui/ShapePage.h"
#include "sampler_ui/SongPage.h"
#include "sampler_ui/StepDetailRow.h"
#include "sampler_ui/SynthPage.h"
#include "studio/SamplerStudio.h"

namespace padstest
{
// Turns a whole SamplerStudio into the Parts value a panel type declares, picked at compile time
// by the template argument. This general form has no body, so a panel needs its own
// specialisation, declared before the first use; a call for a panel without one compiles but fails
// at link time. The specialisations pass the studio's getters on in braces, which match by
// position. They are inline because a full specialisation is an ordinary function, and two test
// files including this header would otherwise define it twice.
template <typename Panel>
typename Panel::Parts partsOf (SamplerStudio& s);

template <>
inline samplerui::ArpPage::Parts partsOf<samplerui::ArpPage> (SamplerStudio& s)
{
    return { s.selection(), s.edits(), s.processing() };
}
template <>
inline samplerui::ShapePage::Parts partsOf<samplerui::ShapePage> (SamplerStudio& s)
{
    return { s.selection(), s.edits(), s.kitEdits(), s.automation(), s.padEngine() };
}
template <>
inline samplerui::SynthPage::Parts partsOf<samplerui::SynthPage> (SamplerStudio& s)
{
    return { s.processing() };
}
template <>
inline samplerui::InstrumentPage::Parts partsOf<samplerui::InstrumentPage> (SamplerStudio& s)
{
    // Holds the parts that ArpPage, ShapePage and SynthPage take above, each once: a part added to
    // one of those may be needed here too.
    return { s.selection(), s.edits(), s.processing(), s.kitEdits(), s.automation(), s.padEngine() };
}
template <>
inline samplerui::BusPage::Parts partsOf<samplerui::BusPage> (SamplerStudio& s)
{
    return { s.kit(),   s.selection(),  s.kitEdits(),   s.tempo(),     s.meters(),
             s.files(), s.processing(), s.automation(), s.padEngine(), s.changes() };
}
template <>
inline samplerui::DuckBox::Parts partsOf<samplerui::DuckBox> (SamplerStudio& s)
{
    return { s.changes(), s.kit(), s.selection(), s.kitEdits(), s.padEngine() };
}
template <>
inline samplerui::ModPage::Parts partsOf<samplerui::ModPage> (SamplerStudio& s)
{
    return { s.kit(), s.kitEdits(), s.padEngine() };
}
template <>
inline samplerui::PerformPage::Parts partsOf<samplerui::PerformPage> (SamplerStudio& s)
{
    return { s.kit(), s.scenes(), s.playing() };
}
template <>
inline samplerui::SongPage::Parts partsOf<samplerui::SongPage> (SamplerStudio& s)
{
    return { s.kit(), s.selection(), s.kitEdits(), s.playing(), s.padEngine() };
}
template <>
inline samplerui::MixerPage::Parts partsOf<samplerui::MixerPage> (SamplerStudio& s)
{
    return { s.kit(), s.selection(), s.edits(), s.meters(), s.changes() };
}
template <>
inline samplerui::PadEqBox::Parts partsOf<samplerui::PadEqBox> (SamplerStudio& s)
{
    // The change source comes first here but last for MixerPage. The order follows each panel's
    // own Parts, so a row copied from another panel need not fit.
    return { s.changes(), s.selection(), s.edits() };
}
template <>
inline samplerui::StepDetailRow::Parts partsOf<samplerui::StepDetailRow> (SamplerStudio& s)
{
    return { s.selection(), s.edits(), s.automation() };
}
template <>
inline samplerui::GeneratePage::Parts partsOf<samplerui::GeneratePage> (SamplerStudio& s)
{
    return { s.changes(), s.generator(), s.kit(), s.selection(), s.processing(), s.renders(), s.tempo(), s.playing() };
}
// The view is nested in GeneratePage but has a Parts of its own: three of the page's eight, in
// another order.
template <>
inline samplerui::GeneratePage::ReboundView::Parts partsOf<samplerui::GeneratePage::ReboundView> (SamplerStudio& s)
{
    return { s.generator(), s.playing(), s.selection() };
}
// Lanes works on the groove side of the studio and shares no part with the pad panels above.
template <>
inline GrooveScreen::Lanes::Parts partsOf<GrooveScreen::Lanes> (SamplerStudio& s)
{
    return { s.groove(), s.grooveEngine(), s.grooveEdits(), s.groovePlayer(), s.phrases(), s.takes(), s.bounces() };
}
}
