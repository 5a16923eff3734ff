#include "ui/canvas/DoodlePicture.h"

#include "ui/look/ChalkRaster.h"
#include "ui/look/Theme.h"

namespace vellumbrix::ui
{
namespace
{
// A doodle that takes long is drawn by up to four threads, leaving the machine's other cores alone.
int workerThreads()
{
    return (int)std::clamp (std::thread::hardware_concurrency() / 2u, 1u, 4u);
}
} // namespace

juce::Path doodleStrokePath (const vellumbrix::freedraw::Stroke& stroke, float w, float h)
{
    juce::Path path;
    const auto& points = stroke.points;
    if (points.empty())
        return path;
    if (points.size() == 1)
    {
        path.startNewSubPath (points[0].x * w - 1.0f, points[0].y * h);
        path.lineTo (points[0].x * w + 1.0f, points[0].y * h);
        return path;
    }
    path.startNewSubPath (points[0].x * w, points[0].y * h);
    for (size_t i = 1; i < points.size(); ++i)
        path.lineTo (points[i].x * w, points[i].y * h);
    return path;
}

DoodlePicture::~DoodlePicture()
{
    stopJob();
}

double DoodlePicture::dashCount (const std::vector<vellumbrix::freedraw::Stroke>& strokes, float w, float h)
{
    const juce::Point<float> board (w, h);
    double dashes = 0.0;
    for (const auto& stroke : strokes)
    {
        const auto& points = stroke.points;
        dashes += points.size() == 1 ? 1.0 : 0.0; // drawn as a 2 px dash
        for (size_t i = 1; i < points.size(); ++i)
            dashes += chalk::dashCount (points[i - 1] * board, points[i] * board);
    }
    return dashes;
}

// The strokes from `from` on, in yellow chalk as chalkStrokePath draws them, straight into the picture's
// pixels. The picture is drawn band of rows by band of rows, each band small enough to stay in the cache
// while every stroke crossing it is drawn there: a stroke's dashes touch pixels all over the picture, and
// fetching them from memory would cost most of the time. Bands are shared out among `threads` threads;
// each pixel still takes its dashes in the order of the strokes. A cancelled job stops at the next segment.
void DoodlePicture::drawStrokes (const juce::Image& image,
                                 const std::vector<vellumbrix::freedraw::Stroke>& strokes, size_t from, int w,
                                 int h, float p, int threads, const std::atomic<bool>* cancelled)
{
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);
    std::vector<juce::Path> paths;
    for (size_t i = from; i < strokes.size(); ++i)
        paths.push_back (doodleStrokePath (strokes[i], (float)w, (float)h));

    const int rowsPerBand = std::max (16, (256 * 1024) / std::max (1, pixels.lineStride));
    const int bands = (image.getHeight() + rowsPerBand - 1) / rowsPerBand;
    std::atomic<int> nextBand{0};
    const auto work = [&]
    {
        for (int band; (band = nextBand++) < bands;)
        {
            chalk::DashRaster raster (
                pixels, juce::AffineTransform::scale (p),
                {band * rowsPerBand, std::min (image.getHeight(), (band + 1) * rowsPerBand)});
            for (size_t i = 0; i < paths.size(); ++i)
            {
                auto seed = strokes[from + i].seed;
                chalk::forEachChord (
                    paths[i],
                    [&] (juce::Point<float> a, juce::Point<float> b)
                    {
                        if (cancelled == nullptr || !cancelled->load (std::memory_order_relaxed))
                            raster.strokeSegment (a, b, Theme::chalkYellow, doodleChalkWidth, seed);
                    });
            }
        }
    };
    std::vector<std::thread> helpers;
    for (int t = 1; t < threads; ++t)
        helpers.emplace_back (work);
    work();
    for (auto& helper : helpers)
        helper.join();
}

void DoodlePicture::prepare (const std::vector<vellumbrix::freedraw::Stroke>& strokes, std::uint64_t serial,
                             int w, int h, float p)
{
    const Key key{serial, w, h, p};
    if (strokes.empty() || w <= 0 || h <= 0)
    {
        stopJob();
        return;
    }
    if (job != nullptr && job->key == key)
        return;
    if (job == nullptr && picture.getImage().isValid() && pictureKey == key)
        return;

    stopJob();
    auto image = PictureCache::blankPicture (w, h, p);
    if (dashCount (strokes, (float)w, (float)h) <= dashesDrawnAtOnce)
    {
        drawStrokes (image, strokes, 0, w, h, p, 1);
        picture.adopt (image, w, h, p, serial);
        pictureKey = key;
        strokesDrawn = strokes.size();
        return;
    }

    job = std::make_unique<Job>();
    job->key = key;
    job->strokes = strokes;
    job->image = image;
    auto* running = job.get();
    running->thread = std::thread (
        [this, running]
        {
            const auto& k = running->key;
            drawStrokes (running->image, running->strokes, 0, k.w, k.h, k.p, workerThreads(),
                         &running->cancelled);
            triggerAsyncUpdate();
        });
}

void DoodlePicture::handleAsyncUpdate()
{
    if (job == nullptr)
        return;
    job->thread.join();
    if (!job->cancelled.load())
    {
        picture.adopt (job->image, job->key.w, job->key.h, job->key.p, job->key.serial);
        pictureKey = job->key;
        strokesDrawn = job->strokes.size();
    }
    job.reset();
    if (onReady)
        onReady();
}

void DoodlePicture::stopJob()
{
    if (job == nullptr)
        return;
    job->cancelled = true;
    job->thread.join();
    job.reset();
    cancelPendingUpdate();
}

void DoodlePicture::draw (juce::Graphics& g, const std::vector<vellumbrix::freedraw::Stroke>& strokes,
                          float alpha)
{
    if (strokes.empty() || !picture.getImage().isValid())
        return;
    if (job != nullptr)
    {
        // The old picture stands in while the new one is drawn, where it lines up with the board.
        const auto& k = job->key;
        if (k.w == pictureKey.w && k.h == pictureKey.h && k.p == pictureKey.p)
            picture.blit (g, alpha);
        return;
    }
    if (strokesDrawn < strokes.size())
    {
        // Drawn last, an appended stroke lies on top of the others: drawing it alone gives the same pixels.
        const auto& k = pictureKey;
        drawStrokes (picture.editableImage(), strokes, strokesDrawn, k.w, k.h, k.p, 1);
        strokesDrawn = strokes.size();
    }
    picture.blit (g, alpha);
}

void DoodlePicture::reset()
{
    stopJob();
    picture.reset();
    pictureKey = {};
    strokesDrawn = 0;
}
} // namespace vellumbrix::ui
