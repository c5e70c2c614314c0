#pragma once
#include "ui/MadeAhead.h"
#include "ui/Theme.h"
#include <functional>
#include <optional>

/** The round platter of a deck panel: turns presses and circular drags into a touch
    report and turns in degrees with the arc the platter's edge travelled, and draws
    a platter its owner rotates through angle. What never moves (the ring, the platter's
    discs) is drawn once per size, scale and colour at the display's pixel size and copied;
    the marks that turn are kept as one grey level per pixel and turned into a small mask
    each frame, far cheaper than turning a full-colour picture. Those pictures can be made
    ahead of the first paint on a thread of their own (prepare). It knows nothing of decks.
    Message thread. */
class JogWheel : public juce::Component
{
public:
    JogWheel();
    ~JogWheel() override;

    std::function<void (double degrees, double arc)> onTurn;
    std::function<void (bool down)> onTouch;

    /// Turns the drawn platter to an angle in degrees, positive clockwise on screen (the
    /// next paint shows it).
    void setAngle (double degrees) noexcept { angle = degrees; }
    /// The colour of the ring's glow and the platter's marks.
    void setColour (juce::Colour c) noexcept { colour = c; }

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
    /// As drawPlatter, for a wheel of that size and colour (any thread: no text).
    static void drawPlatter (juce::Graphics& g, int width, int height, juce::Colour colour, bool ring, float theta);

    /// Starts making the pictures for the present size and colour at scale device pixels
    /// per pixel on a thread of their own, so that the first paint at that scale only
    /// copies them. Nothing when they are made or being made already.
    void prepare (float scale);
    /// How many times a paint had to make the pictures itself.
    int madeAtPaint() const noexcept { return paintMade; }

private:
    double angle = 0.0; ///< degrees, positive clockwise on screen
    juce::Colour colour { Theme::deckA };
    double lastAngle = 0.0;
    bool referenceValid = false;
    juce::Image still;                           ///< the ring and the platter's bare discs, at the display's pixel size
    juce::Image marks;                           ///< how much white the turning marks add over still, at angle 0
    juce::Image turned;                          ///< marks turned to turnedAngle
    float cacheScale = 0.0f, marksRadius = 0.0f; ///< marksRadius in device pixels
    double turnedAngle = 0.0;
    juce::Colour cacheColour;
    int paintMade = 0;

    /** The pictures for one size, colour and scale. */
    struct Pictures
    {
        juce::Image still, marks;
        float marksRadius = 0.0f;
    };
    /** What pictures are made for. */
    struct Kind
    {
        int width = 0, height = 0; ///< the wheel's size
        juce::Colour colour;
        float scale = 0.0f;

        bool operator== (const Kind& other) const noexcept
        {
            return width == other.width && height == other.height && colour == other.colour
                && std::abs (scale - other.scale) <= 0.001f;
        }
    };
    MadeAhead<Pictures, Kind> ahead { "jog wheel" }; ///< made by prepare, taken by the first paint that fits

    /// Draws still and marks for a size, colour and pixel scale (any thread).
    static Pictures makePictures (const Kind& kind);
    /// Takes pictures made for kind as the ones shown, with an empty turned.
    void adopt (Pictures pictures, const Kind& kind);
    bool picturesFit (float scale) const noexcept;
};
