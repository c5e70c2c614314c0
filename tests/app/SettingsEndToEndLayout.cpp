/*
 * Lays out the top bar, then the settings sheet over a 1440 x 900 host, and turns the centres of
 * three controls into window coordinates for a test to click.
 */
#include "app/SettingsEndToEndLayout.h"
#include "app/SettingsWindow.h"
#include "app/TopBar.h"
#include "ui/ValueControls.h"
#include "TestSupport.h"

namespace SettingsLayout
{
namespace
{
template <typename T>
T* find (juce::Component& root)
{
    if (auto* t = dynamic_cast<T*> (&root))
        return t;
    for (auto* c : root.getChildren())
        if (auto* t = find<T> (*c))
            return t;
    return nullptr;
}

Point toPoint (juce::Point<int> p)
{
    return { p.x, p.y };
}
}

Positions layOut()
{
    // Declared before the state, so it is destroyed after it.
    test::TempDataFolder data;
    Positions p;
    AppState state;
    {
        TopBar bar (state, nullptr);
        bar.setBounds (18, 16, 1404, 56); // where the root places it
        // The gear's bounds are relative to the bar, so the bar's own origin is added back.
        p.gear = toPoint (bar.gear.getBounds().getCentre() + juce::Point<int> (18, 16));
    }
    juce::Component host;
    host.setSize (1440, 900);
    auto* sheet = &SettingsWindow::show (host, state, "General:find=size");
    p.search = toPoint (host.getLocalPoint (&sheet->search, sheet->search.getLocalBounds().getCentre()));
    auto* size = find<Segmented> (*sheet->section ("Interface"));
    p.size125 = toPoint (host.getLocalPoint (size, juce::Point<int> (size->getWidth() / 2, size->getHeight() / 2)));
    SettingsWindow::closeNow();
    return p;
}
}
