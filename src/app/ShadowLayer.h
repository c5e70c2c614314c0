#pragma once
#include "core/JuceIncludes.h"
#include "core/Liveness.h"
#include "core/WorkerPool.h"
#include "ui/Theme.h"
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

/** The window's background: a vertical gradient with the soft shadows of the raised
    panels around them, at the device's pixel size.

    Making it takes tens of milliseconds at a full-window size (the blur), more than a
    screen's first paint may take, so it is made on a thread of its own and a paint
    never waits for it: until the layer of the panels on show is made, the last one of
    the same screen and size stands in (a panel being resized keeps its shadow), else
    the plain gradient. Panels mark themselves when they first paint, so a screen's
    first paint sees only some of them; the layer asked for then is passed over for the
    next one. Message thread, except render (any thread). */
class ShadowLayer
{
public:
    /** What a layer is made for. */
    struct Key
    {
        int width = 0, height = 0; ///< device pixels
        float scale = 1.0f;        ///< device pixels per window unit
        std::vector<Theme::PanelShape> panels;

        bool operator== (const Key& o) const noexcept
        {
            return width == o.width && height == o.height && std::abs (scale - o.scale) <= 0.01f && panels == o.panels;
        }
        bool operator!= (const Key& o) const noexcept { return ! operator== (o); }
    };

    /// onMade: message thread, when a layer asked for is ready (the window repaints).
    explicit ShadowLayer (std::function<void()> onMade);
    ~ShadowLayer();

    /// Draws the layer for the key over the area (window units), or what stands in for it
    /// while it is made; `screen` tells which screen the panels belong to.
    void draw (juce::Graphics& g, juce::Rectangle<int> area, Key key, int screen);
    /// How many layers were made and taken.
    int made() const noexcept { return count; }
    /// Whether a layer asked for is still being made.
    bool pending() const noexcept { return asked.has_value(); }

    /// Draws the layer for the key into a new image (any thread: no fonts, a software image).
    static juce::Image render (const Key& key);

private:
    std::function<void()> onMade;
    juce::Image shown;
    Key shownKey;
    int shownScreen = -1;
    std::optional<Key> asked;
    int askedScreen = -1;
    int count = 0;
    /// The latest request's number: a queued request older than it is skipped.
    std::shared_ptr<std::atomic<int>> latest = std::make_shared<std::atomic<int>> (0);
    ombrex::Liveness liveness;
    ombrex::WorkerPool pool { "shadows", 1 };

    void ask (Key key, int screen);
};
