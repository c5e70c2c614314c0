// The toolbar's play and mix menus and the auto-order preview. Message thread only.
#include "mix_ui/MixToolbar.h"
#include "mix_ui/AutoOrderPreview.h"
#include "ui/WindowPlacement.h"

// Start points and the transition range are read once, as the menu is built, and copied into the
// callbacks, so a choice plays what the labels described even if the selection has changed since.
// The weak pointer covers a toolbar that is deleted while the menu is still open.
juce::PopupMenu MixToolbar::playMenu()
{
    const auto points = MixToolbarMath::startPoints (controller);
    const auto looping = controller.currentLoop().has_value();
    juce::Component::SafePointer<MixToolbar> weak (this);
    juce::PopupMenu menu;
    menu.addItem ("Play from the start", [weak] {
        if (weak != nullptr)
            weak->controller.play (0.0);
    });
    menu.addItem (points.trackStart ? "Play from the selected track" : "Play from the selected track (click a track first)",
                  points.trackStart.has_value(), false, [weak, start = points.trackStart.value_or (0.0)] {
                      if (weak != nullptr)
                          weak->controller.play (start);
                  });
    menu.addItem (points.leadIn ? "Play the transition (from a bar before)" : "Play the transition (click one first)",
                  points.leadIn.has_value(), false, [weak, start = points.leadIn.value_or (0.0)] {
                      if (weak != nullptr)
                          weak->controller.play (start);
                  });
    const auto range = points.transition.value_or (std::make_pair (0.0, 0.0));
    menu.addItem (looping ? "Stop looping" : "Loop the transition", points.transition.has_value() || looping, looping,
                  [weak, range] {
                      if (weak == nullptr)
                          return;
                      auto& c = weak->controller;
                      // The loop state is asked for again here, because a loop may have started or
                      // ended while the menu was open.
                      if (c.currentLoop())
                      {
                          // The loop is ended by a seek to the current position, which leaves the
                          // playhead where it is.
                          c.seek (c.currentSeconds());
                          return;
                      }
                      // Ranges of a quarter second or less are refused: 60.0 to 60.25 returns,
                      // 60.0 to 60.5 loops. This also catches the 0.0 to 0.0 fallback, which gets
                      // here if the menu was opened on a loop without a transition and that loop
                      // has ended since.
                      if (range.first + 0.25 >= range.second)
                          return;
                      c.play (range.first);
                      c.setLoop (range.first, range.second);
                      c.changed();
                  });
    return menu;
}

juce::PopupMenu MixToolbar::mixMenu()
{
    juce::Component::SafePointer<MixToolbar> weak (this);
    const auto* current = controller.mix();
    juce::PopupMenu menu;
    // The id is captured by value, because m refers into the library's list and that list may
    // change before a choice is made.
    for (const auto& m : controller.library().mixes())
        menu.addItem (m.name + "  (" + juce::String ((int) m.entries.size()) + " tracks)", true,
                      current != nullptr && current->id == m.id, [weak, id = m.id] {
                          if (weak == nullptr)
                              return;
                          weak->controller.showMix (id);
                      });
    menu.addSeparator();
    menu.addItem ("Rename this mix", current != nullptr, false, [weak] {
        if (weak != nullptr)
        {
            weak->nameEditor.grabKeyboardFocus();
            weak->nameEditor.selectAll();
        }
    });
    menu.addItem ("New mix", [weak] {
        if (weak != nullptr)
            weak->controller.newMix();
    });
    return menu;
}

void MixToolbar::showPlayMenu()
{
    // The call returns before a choice is made, and the menu is built anew for each opening so
    // that its labels and ticks are current.
    playMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&playButton));
}

void MixToolbar::showMixMenu()
{
    mixMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&mixMenuButton));
}

void MixToolbar::showAutoOrder()
{
    const auto* mix = controller.mix();
    if (mix == nullptr || mix->entries.size() < 2)
        return;
    auto preview = std::make_unique<AutoOrderPreview> (controller);
    // The height depends on the width, so both use 360. The size has to be set before the move,
    // which leaves preview null.
    preview->setSize (360, preview->heightAt (360));
    WindowPlacement::callOut (std::move (preview), autoOrderButton.getScreenBounds());
}
