#pragma once

#include "ui/canvas/FreeDraw.h"
#include "ui/canvas/PictureCache.h"

#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace vellumbrix::ui
{
// How wide a doodle's chalk is, as it is drawn and as it is stored.
inline constexpr float doodleChalkWidth = 2.6f;

// The path of a doodle stroke on a w × h board: its points scaled to pixels, a single point as a 2 px dash.
juce::Path doodleStrokePath (const vellumbrix::freedraw::Stroke& stroke, float w, float h);

// The doodles drawn once into a picture at the screen's resolution, then blitted. A doodle the FD1 format
// accepts may hold millions of chalk dashes: one that takes more than a few milliseconds is drawn on a
// worker while the board shows without it (or with the picture it had), and the picture is taken in when
// it is done. No paint waits for it. Message thread only, but for the worker's own copy of the strokes.
class DoodlePicture : private juce::AsyncUpdater
{
public:
    DoodlePicture() = default;
    ~DoodlePicture() override;

    // Called on the message thread once a picture drawn on the worker has been taken in: the board must
    // be painted again to show it.
    std::function<void()> onReady;

    // Makes the picture show `strokes` on a w × h board at pixel scale p. `serial` names one drawing of
    // the strokes: under the same serial, strokes beyond those drawn were only appended, and are drawn
    // onto the picture by `draw`.
    void prepare (const std::vector<vellumbrix::freedraw::Stroke>& strokes, std::uint64_t serial, int w,
                  int h, float p);

    // Draws the picture at opacity alpha, first adding the strokes appended since it was drawn. While a new
    // picture is drawn on the worker, the old one shows when it has this size and scale.
    void draw (juce::Graphics& g, const std::vector<vellumbrix::freedraw::Stroke>& strokes, float alpha);

    // Whether the picture shows the strokes last prepared (false while the worker draws them).
    bool isReady() const noexcept { return job == nullptr; }

    // The strokes the picture holds, or will hold once the worker is done.
    size_t strokesHeld() const noexcept { return job != nullptr ? job->strokes.size() : strokesDrawn; }

    void reset();

    // Chalk dashes a picture of these strokes holds, the measure of how long it takes to draw.
    static double dashCount (const std::vector<vellumbrix::freedraw::Stroke>& strokes, float w, float h);

    // Dashes drawn within a paint, a few milliseconds' worth; more go to the worker.
    static constexpr double dashesDrawnAtOnce = 10000.0;

    // Draws the strokes from `from` on into an ARGB picture of a w × h board at pixel scale p, on `threads`
    // threads; a set `cancelled` stops it at the next segment.
    static void drawStrokes (const juce::Image& image,
                             const std::vector<vellumbrix::freedraw::Stroke>& strokes, size_t from, int w,
                             int h, float p, int threads, const std::atomic<bool>* cancelled = nullptr);

private:
    struct Key
    {
        std::uint64_t serial = 0;
        int w = -1, h = -1;
        float p = 1.0f;
        bool operator== (const Key& o) const noexcept
        {
            return serial == o.serial && w == o.w && h == o.h && p == o.p;
        }
    };

    struct Job
    {
        Key key;
        std::vector<vellumbrix::freedraw::Stroke> strokes;
        juce::Image image;
        std::atomic<bool> cancelled{false};
        std::thread thread;
    };

    void stopJob();
    void handleAsyncUpdate() override;

    PictureCache picture;
    Key pictureKey;
    size_t strokesDrawn = 0;
    std::unique_ptr<Job> job;
};
} // namespace vellumbrix::ui
