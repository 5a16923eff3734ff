/*
 * Keeps the strokes as fractions of the board and turns pointer gestures into changes to them. A
 * press starts either an erase or a live stroke, drags extend it, and the release commits the live
 * stroke. Each change to the saved strokes updates totalPoints, keptStrokes and the dirty flag and
 * then publishes the encoded text to the processor. In the other direction, reload replaces the
 * strokes with the processor's text when its version has moved on.
 */
#include "ui/canvas/DoodleBoard.h"

#include "processor/PluginProcessor.h"

namespace vellumbrix::ui
{
namespace
{
// Projects p onto the line: for a = (0, 0), b = (10, 0) and p = (4, 3), t is 0.4 and the distance
// 3. Beyond either end, or for a segment of zero length, the nearer end point decides.
float distanceToSegment (juce::Point<float> p, juce::Point<float> a, juce::Point<float> b)
{
    const auto ab = b - a;
    const float lengthSquared = ab.x * ab.x + ab.y * ab.y;
    if (lengthSquared > 0.0f)
    {
        const float t = ((p - a).x * ab.x + (p - a).y * ab.y) / lengthSquared;
        if (t >= 0.0f && t <= 1.0f)
            return p.getDistanceFrom (a + ab * t);
    }
    return std::min (p.getDistanceFrom (a), p.getDistanceFrom (b));
}

bool strokeNear (const vellumbrix::freedraw::Stroke& stroke, juce::Point<float> p, float w, float h, float reach)
{
    const auto& points = stroke.points;
    // Points are scaled to pixels first because the reach is in pixels; measured in fractions it
    // would differ between x and y.
    auto pixel = [w, h] (juce::Point<float> q) { return juce::Point<float> (q.x * w, q.y * h); };
    // A single point forms no segment, so the loop below would never find it.
    if (points.size() == 1)
        return p.getDistanceFrom (pixel (points[0])) <= reach;
    for (size_t i = 1; i < points.size(); ++i)
        if (distanceToSegment (p, pixel (points[i - 1]), pixel (points[i])) <= reach)
            return true;
    return false;
}
} // namespace

DoodleBoard::DoodleBoard (QuilmoraQAudioProcessor& p) : processor (p)
{
    reload();
    // Narrows the flag reload has just set: an empty board has nothing to draw at the start.
    doodleCacheDirty = !strokes.empty();
}

void DoodleBoard::press (juce::Point<float> p, bool erase, float w, float h)
{
    if (erase)
    {
        erasing = true;
        eraseFreeStrokesNear (p, w, h);
        return;
    }
    liveActive = true;
    livePoints.clear();
    // The running counter gives two strokes different seeds even when erasing has brought the
    // stroke count back to the same number. The arithmetic is unsigned and may wrap.
    liveSeed = (std::uint32_t) strokes.size() * 97u + (std::uint32_t) strokeCounter * 0x9E3779B1u + 0x9E3779BCu;
    ++strokeCounter;
    if (w >= 1.0f && h >= 1.0f && totalPoints < vellumbrix::freedraw::kMaxTotalPoints)
        addLivePoint (p, w, h);
}

void DoodleBoard::drag (juce::Point<float> p, float w, float h)
{
    if (erasing)
    {
        eraseFreeStrokesNear (p, w, h);
        return;
    }
    if (!liveActive || w < 1.0f || h < 1.0f)
        return;
    // A point that is skipped does not move the last point, so slow moves still add one every 2 px.
    const bool farEnough = lastLivePoint.getDistanceFrom (p) >= pointSpacing;
    // totalPoints covers saved strokes only, so the live points are added for the limit on the
    // whole doodle. At a limit the stroke stops growing but can still be committed.
    const int live = (int) livePoints.size();
    if (farEnough && live < vellumbrix::freedraw::kMaxPointsPerStroke
        && live + totalPoints < vellumbrix::freedraw::kMaxTotalPoints)
        addLivePoint (p, w, h);
}

void DoodleBoard::release (float, float)
{
    erasing = false;
    commitLiveFreeStroke();
}

void DoodleBoard::addLivePoint (juce::Point<float> p, float w, float h)
{
    // Callers make sure w and h are at least 1 before this division. The last point stays in
    // pixels, as the spacing test needs it.
    livePoints.push_back ({p.x / w, p.y / h});
    lastLivePoint = p;
}

bool DoodleBoard::commitLiveFreeStroke()
{
    if (!liveActive)
        return false;
    // Cleared before anything else, so a second commit of the same gesture does nothing; a stroke
    // without points ends here unsaved.
    liveActive = false;
    const bool saved = !livePoints.empty();
    if (saved)
    {
        strokes.push_back ({liveSeed, livePoints});
        totalPoints += (int) livePoints.size();
        if ((int) strokes.size() > vellumbrix::freedraw::kMaxStrokes)
        {
            // One stroke over the limit pushes out the oldest. Every index then shifts, so no
            // leading stroke counts as unchanged.
            totalPoints -= (int) strokes.front().points.size();
            strokes.erase (strokes.begin());
            keptStrokes = 0;
        }
        doodleCacheDirty = true;
        publish (vellumbrix::freedraw::encode (strokes));
    }
    livePoints.clear();
    return saved;
}

bool DoodleBoard::eraseFreeStrokesNear (juce::Point<float> p, float w, float h)
{
    if (w < 1.0f || h < 1.0f || strokes.empty())
        return false;
    bool removed = false;
    // Going backwards keeps the indices still to be visited valid after an erase.
    for (size_t i = strokes.size(); i-- > 0;)
        if (!strokes[i].points.empty() && strokeNear (strokes[i], p, w, h, eraseReach))
        {
            totalPoints -= (int) strokes[i].points.size();
            strokes.erase (strokes.begin() + (std::ptrdiff_t) i);
            // Strokes before i are untouched: with 5 kept, removing strokes 4 and then 2 leaves 2.
            keptStrokes = std::min (keptStrokes, (int) i);
            removed = true;
        }
    if (removed)
    {
        doodleCacheDirty = true;
        publish (vellumbrix::freedraw::encode (strokes));
    }
    return removed;
}

bool DoodleBoard::clearFreeDoodle()
{
    if (strokes.empty() && livePoints.empty() && !liveActive)
        return false;
    strokes.clear();
    livePoints.clear();
    // Ends a gesture in progress too, so further drags do nothing until the next press.
    liveActive = erasing = false;
    totalPoints = 0;
    keptStrokes = 0;
    doodleCacheDirty = true;
    publish ({});
    return true;
}

// The text and its version change together under the lock, and the canvas keeps the version it
// produced: a state load on another thread in between raises the version again and is read back.
void DoodleBoard::publish (const juce::String& text)
{
    const juce::ScopedLock lock (processor.freeDrawLock);
    processor.freeDrawData = text;
    doodleVersionSeen = ++processor.freeDrawVersion;
}

bool DoodleBoard::reloadIfChanged()
{
    // Comparing versions needs neither the lock nor a decode, so a check without a change costs
    // little.
    if (processor.freeDrawVersion.load() == doodleVersionSeen)
        return false;
    reload();
    return true;
}

void DoodleBoard::reload()
{
    // The version is read before the text: a replacement in between is seen again at the next check.
    const int version = processor.freeDrawVersion.load();
    juce::String text;
    {
        const juce::ScopedLock lock (processor.freeDrawLock);
        text = processor.freeDrawData;
    }
    strokes = vellumbrix::freedraw::decode (text);
    keptStrokes = 0;
    totalPoints = 0;
    // Recounted from the decoded strokes, because the point limits rely on this sum matching them.
    // A live stroke is left alone and will be appended to the new list.
    for (const auto& s : strokes)
        totalPoints += (int) s.points.size();
    doodleVersionSeen = version;
    doodleCacheDirty = true;
}
} // namespace vellumbrix::ui
