#pragma once
#include "ui/Theme.h"
#include <functional>
#include <optional>

/** The round platter of a deck panel: turns presses and circular drags into a touch
    report and turns in degrees with the arc the platter's edge travelled, and draws
    a platter its owner rotates through angle. What never moves (the ring, the platter's
    discs) is drawn once per size, scale and colour at the display's pixel size and copied;
    the marks that turn are kept as one grey level per pixel and turned into a small mask
    each frame, far cheaper than turning a full-colour picture. It knows nothing of decks.
    Message thread. */
class JogWheel : public juce::Component
{
public:
    JogWheel();
    ~JogWheel() override;

    double angle = 0.0; ///< degrees, positive clockwise on screen
    juce::Colour colour { Theme::deckA };
    std::function<void (double degrees, double arc)> onTurn;
    std::function<void (bool down)> onTouch;

    /// The platter radius for a size: (min(width, height) - 26) / 2.
    static double radius (int width, int height) noexcept;
    /// The pointer angle in degrees (0 right, clockwise positive) of a local position,
    /// none inside the 6 px dead zone around the centre.
    static std::optional<double> pointerAngle (juce::Point<float> p, int width, int height) noexcept;
    /// A difference of angles folded into -180..180.
    static double wrap (double degrees) noexcept;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    /// Draws the glowing ring (ring true) or the platter inside it at an angle in radians.
    void drawPlatter (juce::Graphics& g, bool ring, float theta) const;

private:
    double lastAngle = 0.0;
    bool referenceValid = false;
    juce::Image still;                           ///< the ring and the platter's bare discs, at the display's pixel size
    juce::Image marks;                           ///< how much white the turning marks add over still, at angle 0
    juce::Image turned;                          ///< marks turned to turnedAngle
    float cacheScale = 0.0f, marksRadius = 0.0f; ///< marksRadius in device pixels
    double turnedAngle = 0.0;
    juce::Colour cacheColour;

    /// Draws still, marks and an empty turned for a pixel scale.
    void buildPictures (float scale);
};
