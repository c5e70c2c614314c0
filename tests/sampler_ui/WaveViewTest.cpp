// The sample wave view's region handles: which handle a press takes, where a drag stops,
// one report per drag, and the drawing of an empty view and of a silent column.
#include "sampler_ui/PadsTestSupport.h"
#include "sampler_ui/WaveView.h"

using padstest::mouse;

TEST (SamplerWaveView, HandleDrags)
{
    struct Case
    {
        double start, end;
        float pressX, dragX; ///< on a 200-pixel view
        double expectStart, expectEnd;
    };
    const Case cases[] = {
        { 0.25, 0.75, 100, 100, 0.5, 0.75 },  // halfway between: the start handle
        { 0.2, 0.6, 150, -50, 0.2, 0.205 },   // the end handle dragged far left stops short of the start
        { 0.2, 0.6, 30, 190, 0.595, 0.6 },    // the start handle dragged past the end
        { 0.998, 1.0, 200, 0, 0.998, 1.003 }, // near the right edge the end goes past 1
        { 0.0, 0.5, 10, 20, 0.1, 0.5 },
    };
    for (const auto& c : cases)
    {
        samplerui::WaveView view;
        view.setSize (200, 80);
        view.show (std::vector<float> (400, 0.5f), c.start, c.end, false);
        std::vector<std::pair<double, double>> reports;
        view.onChange = [&] (double s, double e) { reports.emplace_back (s, e); };
        view.mouseDown (mouse (view, c.pressX, 40));
        view.mouseDrag (mouse (view, { c.dragX, 40 }, { c.pressX, 40 }));
        EXPECT_TRUE (reports.empty()) << "nothing is reported during the drag";
        view.mouseUp (mouse (view, { c.dragX, 40 }, { c.pressX, 40 }));
        EXPECT_NEAR (view.regionStart(), c.expectStart, 1e-9) << c.pressX;
        EXPECT_NEAR (view.regionEnd(), c.expectEnd, 1e-9) << c.pressX;
        ASSERT_EQ (reports.size(), 1u);
        EXPECT_NEAR (reports[0].first, c.expectStart, 1e-9);
        // A second release without a press reports nothing.
        view.mouseUp (mouse (view, 10, 40));
        EXPECT_EQ (reports.size(), 1u);
    }
}

TEST (SamplerWaveView, EmptyViewTakesNoHandleAndSilenceDrawsStubs)
{
    samplerui::WaveView view;
    view.setSize (200, 80);
    int reports = 0;
    view.onChange = [&] (double, double) { ++reports; };
    view.mouseDown (mouse (view, 20, 40));
    view.mouseDrag (mouse (view, { 100, 40 }, { 20, 40 }));
    view.mouseUp (mouse (view, 100, 40));
    EXPECT_EQ (reports, 0);
    EXPECT_EQ (view.regionStart(), 0);
    EXPECT_EQ (view.regionEnd(), 1);

    // Silent columns still draw a one-pixel stub on the middle line, in the region colour.
    view.show (std::vector<float> (400, 0.0f), 0, 1, false);
    view.setRegionColour (juce::Colours::red);
    juce::Image image (juce::Image::ARGB, 200, 80, true);
    {
        juce::Graphics g (image);
        view.paint (g);
    }
    const auto mid = image.getPixelAt (100, 40);
    EXPECT_GT (mid.getRed(), 100) << "the stub on the middle line";
    EXPECT_LT (image.getPixelAt (100, 20).getRed(), 60) << "nothing above it";
}
