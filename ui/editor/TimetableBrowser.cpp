/*
 * Lays out factory presets in five day columns and user presets in a side column, and loads the
 * one that is pressed. rebuildLayout turns the component's size and the preset lists into one flat
 * list of cells, which hit testing, hovering, loading and painting then share. A cell's index
 * points into the processor's presets or into userPresetNames, depending on isUser, and hasPreset
 * must confirm it before it is used. The editor hands over fresh names, rebuilds the layout and
 * then shows the board. The chalk comes from a cached picture, and the hover glow is painted over
 * it.
 */
#include "ui/editor/TimetableBrowser.h"
#include "ui/look/GlyphRuns.h"

#include "processor/PluginProcessor.h"
#include "processor/UserPresetFiles.h"
#include "ui/canvas/PictureCache.h"
#include "ui/look/Chalk.h"
#include "ui/look/Theme.h"

namespace vellumbrix::ui
{
namespace
{
constexpr float margin = 18.0f;

// User preset names may hold characters outside the hand font's subset; this is the one place that
// draws them.
// User preset names may hold characters the hand font lacks: those come from the embedded fallback.
void drawUserText (juce::Graphics& g, const juce::String& text, const juce::Font& font,
                   juce::Rectangle<float> area, int maxLines, float minScale)
{
    if (!glyphs::needsFallback (text, font))
    {
        g.setFont (font);
        g.drawFittedText (text, area.toNearestInt(), juce::Justification::centred, maxLines, minScale);
        return;
    }
    // maxLines is not passed on here, so it applies only to names the given font can draw by
    // itself.
    glyphs::drawLine (g, text, area, juce::Justification::centred, font, minScale);
}
} // namespace

TimetableBrowser::TimetableBrowser (QuilmoraQAudioProcessor& p) : processor (p)
{
    setWantsKeyboardFocus (true);
    setVisible (false);
}

TimetableBrowser::~TimetableBrowser() = default;

juce::String TimetableBrowser::dayName (int day)
{
    static const char* const names[] = {"MON", "TUE", "WED", "THU", "FRI"};
    return day >= 0 && day < 5 ? names[day] : "";
}

void TimetableBrowser::resized()
{
    rebuildLayout();
}

void TimetableBrowser::rebuildLayout()
{
    // paint builds its picture key from this number. It rises even when the size is zero, so a
    // picture of the former cells is not taken for the new layout.
    ++layoutVersion;
    cells.clear();
    const float W = (float)getWidth(), H = (float)getHeight();
    if (W <= 0.0f || H <= 0.0f)
        return;

    const int count = (int)processor.presets.size();
    const int u = userPresetNames.size();
    const float cw = std::max (0.0f, W - 36.0f), ch = std::max (0.0f, H - 36.0f);

    // Rounds up to full rows of five, with at least four rows: 23 presets give 27 / 5 = 5 rows,
    // and 12 give 3, raised to 4.
    periods = std::max (4, (count + 4) / 5);
    // At 1400 × 680, cw is 1364 and ch is 644. The grid then spans 18 to 1176 across, the side
    // column 1192 to 1382, and both run from 94 to 654 down.
    gridArea = {margin, 94.0f, cw - 206.0f, ch - 84.0f};
    afterSchoolArea = {cw - 172.0f, 94.0f, 190.0f, ch - 84.0f};

    // Five columns have four gaps of 10 between them: a grid 1158 wide gives cells of 223.6. The
    // 30 taken off the height leaves room for the day names, so the first row starts at 94 + 30 =
    // 124.
    const float cellW = (gridArea.getWidth() - 40.0f) / 5.0f;
    const float cellH = (gridArea.getHeight() - 30.0f - 8.0f * (float)(periods - 1)) / (float)periods;
    for (int r = 0; r < periods; ++r)
        for (int d = 0; d < 5; ++d)
        {
            // Presets fill the board row by row: index 7 is row 1, column 2, which is WED in
            // period 2. Places past the last preset stay in the list with index -1, so they are
            // still drawn and still take presses.
            const int index = r * 5 + d;
            cells.push_back ({margin + (float)d * (cellW + 10.0f), 124.0f + (float)r * (cellH + 8.0f), cellW,
                              cellH, false, index < count ? index : -1, r + 1});
        }

    if (u == 0)
        return;
    // Names beyond maxUserRows share one extra slot at the bottom. Three names within that limit,
    // in a column 560 high, get (560 - 30 - 8) / 3 = 174 each.
    const int shown = std::min (u, maxUserRows);
    const int slots = u > maxUserRows ? maxUserRows + 1 : std::max (1, shown);
    const float hu = (afterSchoolArea.getHeight() - 30.0f - 4.0f * (float)(slots - 1)) / (float)slots;
    const auto rowY = [&] (int j) { return afterSchoolArea.getY() + 30.0f + (float)j * (hu + 4.0f); };
    for (int j = 0; j < shown; ++j)
        cells.push_back ({afterSchoolArea.getX(), rowY (j), afterSchoolArea.getWidth(), hu, true, j, 0});
    if (u > maxUserRows)
        cells.push_back ({afterSchoolArea.getX(), rowY (maxUserRows), afterSchoolArea.getWidth(), hu, true,
                          overflowIndex, 0});
}

// Returns a position in cells, not a preset index, and -1 for the gaps between cells.
int TimetableBrowser::cellAt (juce::Point<float> position) const
{
    for (size_t i = 0; i < cells.size(); ++i)
        if (cells[i].area().contains (position))
            return (int)i;
    return -1;
}

void TimetableBrowser::repaintCell (int cell)
{
    // The check lets callers pass -1 or a position from before a rebuild. Rounding outwards keeps
    // the fractional edges of a cell inside the repainted area.
    if (cell >= 0 && cell < (int)cells.size())
        repaint (cells[(size_t)cell].area().getSmallestIntegerContainer().getIntersection (getLocalBounds()));
}

void TimetableBrowser::mouseMove (const juce::MouseEvent& e)
{
    const int cell = cellAt (e.position);
    if (cell == hoveredCell)
        return;
    const int old = hoveredCell;
    hoveredCell = cell;
    repaintCell (old);
    repaintCell (cell);
}

void TimetableBrowser::mouseExit (const juce::MouseEvent&)
{
    const int old = hoveredCell;
    hoveredCell = -1;
    repaintCell (old);
}

void TimetableBrowser::mouseDown (const juce::MouseEvent& e)
{
    const int i = cellAt (e.position);
    // Gaps, headings and margins count as outside the cells, so a press there closes the board.
    if (i < 0)
    {
        if (isVisible())
            setVisible (false);
        return;
    }

    // This refers into cells, so onBeforeLoad must not rebuild the layout: the reference is still
    // read after that call.
    const auto& cell = cells[(size_t)i];
    // A press on an empty place does nothing and leaves the board open.
    if (!hasPreset (cell))
        return;

    // This has to run before the load, because the editor uses it to capture the curve as it still
    // is. onLoaded comes after the load, when the top bar can refresh from the new state.
    if (onBeforeLoad)
        onBeforeLoad();
    if (cell.isUser)
        processor.loadUserPreset (userPresetNames[cell.index]);
    else
        processor.loadPreset (cell.index);
    if (onLoaded)
        onLoaded();
    // The board stays open after a load, and the ring may have moved to another cell, so the whole
    // board is repainted.
    repaint();
}

bool TimetableBrowser::keyPressed (const juce::KeyPress& key)
{
    if (key.getKeyCode() != juce::KeyPress::escapeKey)
        return false;
    if (isVisible())
        setVisible (false);
    return true;
}

// cellName indexes its list without a check of its own, so this has to be asked first.
bool TimetableBrowser::hasPreset (const Cell& cell) const
{
    if (cell.isUser)
        return cell.index >= 0 && cell.index < userPresetNames.size();
    return cell.index >= 0 && cell.index < (int)processor.presets.size();
}

bool TimetableBrowser::isCurrent (const Cell& cell) const
{
    if (cell.isUser)
        return cell.index >= 0 && cell.index == currentUserRow();
    // While a user preset name is set, no factory cell counts as current, whatever the factory
    // index holds.
    return processor.currentUserPresetName.isEmpty() && processor.currentPresetIndex.load() == cell.index;
}

int TimetableBrowser::currentUserRow() const
{
    const auto& name = processor.currentUserPresetName;
    // Painting asks for this row again and again, so the answer is kept for as long as the name
    // stays the same. It is tied to the name alone and holds only for an unchanged list of names.
    if (currentUser.known && currentUser.name == name)
        return currentUser.row;
    // Storing -1 before the search means that a name without a matching row is remembered too and
    // not searched for again.
    currentUser = {true, name, -1};
    const UserPresetFileMatch current (processor.userPresetDirectory(), name);
    // The search stops at maxUserRows because later names have no cell of their own; the first
    // match wins.
    for (int i = 0; i < std::min (userPresetNames.size(), maxUserRows); ++i)
        if (current.matches (userPresetNames[i]))
        {
            currentUser.row = i;
            break;
        }
    return currentUser.row;
}

juce::String TimetableBrowser::cellName (const Cell& cell) const
{
    return cell.isUser ? userPresetNames[cell.index] : processor.presets[(size_t)cell.index].name;
}

void TimetableBrowser::paint (juce::Graphics& g)
{
    // The chalk is drawn at the screen's resolution once per layout and again only when the preset in
    // use changes: the canvas and meter beneath repaint many times a second. The hover glow goes over
    // the picture, so a hover redraws two cells' glow and nothing of the chalk; at its faint alpha it
    // looks the same as beneath the outline and the name.
    const int current = currentCell();
    // Adding 1 turns "no current cell" into 0. The multiplier is far larger than the number of
    // cells, so a new layout and a moved ring do not lead to the same key.
    const auto key = (std::uint64_t)layoutVersion * 0x100000001B3ull + (std::uint64_t) (current + 1);
    picture.draw (g, getWidth(), getHeight(), key,
                  [this] (juce::Graphics& ig)
                  {
                      paintBoard (ig);
                      for (int i = 0; i < (int)cells.size(); ++i)
                          paintCell (ig, i);
                  });

    // rebuildLayout leaves hoveredCell as it was, so the position may lie past the end of a
    // shorter list.
    if (hoveredCell >= 0 && hoveredCell < (int)cells.size())
        paintHover (g, cells[(size_t)hoveredCell].area());
}

void TimetableBrowser::visibilityChanged()
{
    if (!isVisible())
        picture.reset();
}

// A user preset that is in use but has no row of its own gives -1, and then no cell is ringed.
int TimetableBrowser::currentCell() const
{
    for (size_t i = 0; i < cells.size(); ++i)
        if (hasPreset (cells[i]) && isCurrent (cells[i]))
            return (int)i;
    return -1;
}

void TimetableBrowser::paintHover (juce::Graphics& g, juce::Rectangle<float> area)
{
    const float midY = area.getCentreY();
    juce::ColourGradient glow (Theme::accent.withAlpha ((juce::uint8)0), area.getX(), midY,
                               Theme::accent.withAlpha ((juce::uint8)0), area.getRight(), midY, false);
    // The glow peaks at an alpha of 36 out of 255 in the middle and fades to nothing at the left
    // and right edges.
    glow.addColour (0.5, Theme::accent.withAlpha ((juce::uint8)0x24));
    g.setGradientFill (glow);
    g.fillRoundedRectangle (area, 4.0f);
}

void TimetableBrowser::paintBoard (juce::Graphics& g) const
{
    using namespace chalk;
    const float W = (float)getWidth(), H = (float)getHeight();
    // These are the same sums as in rebuildLayout; the frame encloses the cells only while the two
    // agree.
    const float cw = std::max (0.0f, W - 36.0f), ch = std::max (0.0f, H - 36.0f);

    g.fillAll (Theme::panel.withAlpha ((juce::uint8)0xE6));
    chalkStrokePath (g, wobbleRoundedRect ({margin, margin, cw, ch}, 62640, 1.1f, 10.0f),
                     Theme::curve.withAlpha ((juce::uint8)0x59), 1.4f, 62641);

    const auto titleFont = Theme::hand (30.0f);
    g.setFont (titleFont);
    g.setColour (Theme::accent);
    g.drawText ("TIMETABLE", juce::Rectangle<float> (margin, 26.0f, cw, 40.0f), juce::Justification::centred);
    // The underline follows the measured title: a text 150 wide, centred on 700, is underlined
    // from 625 to 775.
    const float t = titleFont.getStringWidthFloat ("TIMETABLE");
    const float cx = margin + cw / 2.0f;
    chalkLine (g, {cx - t / 2.0f, 62.0f}, {cx + t / 2.0f, 62.0f}, Theme::accent.withAlpha ((juce::uint8)0x99),
               1.6f, 62642);
    chalkDust (g, {cx + t / 2.0f + 14.0f, 38.0f}, 10.0f, 8, Theme::accent, 62643, 0.7f);

    g.setFont (Theme::hand (13.0f));
    g.setColour (Theme::textMid);
    g.drawText ("click a cell to load it - Esc or click outside to close",
                juce::Rectangle<float> (margin, 68.0f, cw, 18.0f), juce::Justification::centred);

    // This repeats the column width from rebuildLayout, so a change to one needs the same change
    // in the other to keep the day names above their columns.
    const float cellW = (gridArea.getWidth() - 40.0f) / 5.0f;
    g.setFont (Theme::hand (15.0f));
    for (int d = 0; d < 5; ++d)
    {
        const float x = margin + (float)d * (cellW + 10.0f), y = gridArea.getY();
        const auto k = Theme::forBand (d);
        g.setColour (k);
        g.drawText (dayName (d), juce::Rectangle<float> (x, y, cellW, 24.0f).toNearestInt(),
                    juce::Justification::centred);
        chalkLine (g, {x + 4.0f, y + 22.0f}, {x + cellW - 4.0f, y + 22.0f}, k.withAlpha ((juce::uint8)0x66),
                   1.0f, (Seed)(62720 + 97 * d));
    }

    {
        const auto a = afterSchoolArea;
        g.setFont (Theme::hand (13.0f));
        g.setColour (Theme::secondary);
        g.drawFittedText ("AFTER SCHOOL",
                          juce::Rectangle<float> (a.getX(), a.getY(), a.getWidth(), 24.0f).toNearestInt(),
                          juce::Justification::centred, 2, 0.8f);
        chalkLine (g, {a.getX() + 4.0f, a.getY() + 22.0f}, {a.getRight() - 4.0f, a.getY() + 22.0f},
                   Theme::secondary.withAlpha ((juce::uint8)0x66), 1.0f, 62736);
    }
}

void TimetableBrowser::paintCell (juce::Graphics& g, int i) const
{
    using namespace chalk;
    const auto& cell = cells[(size_t)i];
    const auto area = cell.area();
    // The seeds come from the cell's position, so a redraw after a load passes the same ones to
    // the chalk calls.
    const auto s = (Seed)((Seed)i * seedStep);

    chalkStrokePath (g, wobbleRoundedRect (area, s + 62976, 0.7f, 5.0f),
                     Theme::textLo.withAlpha ((juce::uint8)0x80), 1.0f, s + 62979);

    // This is tested before hasPreset so that the row shows its count and not the cross of an
    // empty place. The row exists only when there are more names than maxUserRows, so the count is
    // at least 1.
    if (cell.isUser && cell.index == overflowIndex)
    {
        g.setFont (Theme::hand (11.0f));
        g.setColour (Theme::textLo.withAlpha ((juce::uint8)0xCC));
        g.drawFittedText ("+" + juce::String (userPresetNames.size() - maxUserRows) + " more...",
                          area.toNearestInt(), juce::Justification::centred, 1, 0.8f);
        return;
    }

    if (!hasPreset (cell))
    {
        // The cross covers the middle 36% of the width and 44% of the height, about 80 × 56 in a
        // cell of 223.6 × 126.5.
        const auto cross = area.reduced (area.getWidth() * 0.32f, area.getHeight() * 0.28f);
        const auto faint = Theme::textLo.withAlpha ((juce::uint8)0x40);
        chalkLine (g, cross.getTopLeft(), cross.getBottomRight(), faint, 1.2f, s + 62983);
        chalkLine (g, cross.getTopRight(), cross.getBottomLeft(), faint, 1.2f, s + 62987);
        return;
    }

    const bool current = isCurrent (cell);
    const auto nameColour = current ? Theme::accent : Theme::textHi;
    if (cell.isUser)
    {
        g.setColour (nameColour);
        drawUserText (g, cellName (cell), Theme::hand (12.0f),
                      {area.getX() + 4.0f, area.getY() + 4.0f, std::max (0.0f, area.getWidth() - 8.0f),
                       std::max (0.0f, area.getHeight() - 8.0f)},
                      2, 0.85f);
    }
    else
    {
        g.setFont (Theme::mono (9.5f));
        g.setColour (Theme::textLo.withAlpha ((juce::uint8)0xD9));
        g.drawText (juce::String (cell.period),
                    juce::Rectangle<float> (area.getX() + 3.0f, area.getY() + 2.0f, 18.0f, 12.0f),
                    juce::Justification::centredLeft);
        g.setFont (Theme::hand (13.0f));
        g.setColour (nameColour);
        // The name starts 14 units down, where the period number's box ends (2 + 12), and stops 4
        // above the bottom edge.
        g.drawFittedText (cellName (cell),
                          juce::Rectangle<float> (area.getX() + 4.0f, area.getY() + 14.0f,
                                                  std::max (0.0f, area.getWidth() - 8.0f),
                                                  std::max (0.0f, area.getHeight() - 18.0f))
                              .toNearestInt(),
                          juce::Justification::centred, 2, 0.85f);
    }

    // Drawn last, so the ring lies over the name. Its radius follows the shorter side: a cell
    // 126.5 high gives about 58, which stays inside the outline.
    if (current)
        chalkStrokePath (g,
                         wobbleCirclePath (area.getCentre(),
                                           0.46f * std::min (area.getWidth(), area.getHeight()), s + 62993,
                                           1.8f),
                         Theme::accent, 1.8f, s + 62998, Halo::Soft);
}
} // namespace vellumbrix::ui
