/*
 * Reports mouse input in a component and its nested children until destroyed.
 */
#include "ui/MouseActivity.h"

MouseActivity::MouseActivity (juce::Component& c, std::function<void()> f) : watched (c), onActivity (std::move (f))
{
    watched.addMouseListener (this, true);
}

MouseActivity::~MouseActivity()
{
    watched.removeMouseListener (this);
}
