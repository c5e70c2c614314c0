#pragma once
#include "core/JuceIncludes.h"
#include <functional>

/** Hears the presses, drags, releases and wheel turns in a component and in every
    component inside it, without taking any of them: a screen whose refresh runs only
    while something moves wakes on them, since any of them may change what it shows.
    Pointer moves alone change nothing (a control repaints its own hover), so they are
    not heard. Message thread. */
class MouseActivity : private juce::MouseListener
{
public:
    MouseActivity (juce::Component& watched, std::function<void()> onActivity);
    ~MouseActivity() override;

    MouseActivity (const MouseActivity&) = delete;
    MouseActivity& operator= (const MouseActivity&) = delete;

private:
    juce::Component& watched;
    std::function<void()> onActivity;

    void mouseDown (const juce::MouseEvent&) override { onActivity(); }
    void mouseDrag (const juce::MouseEvent&) override { onActivity(); }
    void mouseUp (const juce::MouseEvent&) override { onActivity(); }
    void mouseDoubleClick (const juce::MouseEvent&) override { onActivity(); }
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override { onActivity(); }
    void mouseMagnify (const juce::MouseEvent&, float) override { onActivity(); }
};
