#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/canvas/PictureCache.h"

#include <functional>
#include <vector>

class QuilmoraQAudioProcessor;

namespace vellumbrix::ui
{
// The presets as a school timetable: factory presets fill five day columns by periods, user presets
// an "AFTER SCHOOL" column. A press on a cell loads its preset and keeps the browser open, so one
// preset after another can be heard; Escape or a press outside every cell closes it.
class TimetableBrowser : public juce::Component
{
public:
    struct Cell
    {
        float x = 0, y = 0, w = 0, h = 0;
        bool isUser = false;
        int index = -1; // factory preset, -1 an empty grid cell; user name; -2 the overflow cell
        int period = 0; // 1-based grid row, 0 for user cells

        juce::Rectangle<float> area() const { return {x, y, w, h}; }
    };

    static constexpr int overflowIndex = -2;
    static constexpr int maxUserRows = 10;

    explicit TimetableBrowser (QuilmoraQAudioProcessor&);
    ~TimetableBrowser() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void visibilityChanged() override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    void rebuildLayout();
    void setUserPresetNames (const juce::StringArray& names)
    {
        userPresetNames = names;
        currentUser.known = false;
    }
    const juce::StringArray& getUserPresetNames() const noexcept { return userPresetNames; }
    void setHoveredCell (int cell) { hoveredCell = cell; }

    const std::vector<Cell>& getCells() const noexcept { return cells; }
    int getPeriods() const noexcept { return periods; }
    int getHoveredCell() const noexcept { return hoveredCell; }
    juce::Rectangle<float> getGridArea() const noexcept { return gridArea; }
    juce::Rectangle<float> getAfterSchoolArea() const noexcept { return afterSchoolArea; }

    static juce::String dayName (int day);
    // Ringed as the preset in use: a user cell by the file its name reaches, a factory cell only while no
    // user preset is.
    bool isCurrent (const Cell& cell) const;

    std::function<void()> onBeforeLoad;
    std::function<void()> onLoaded;

private:
    int cellAt (juce::Point<float> position) const;
    void repaintCell (int cell);
    bool hasPreset (const Cell& cell) const;
    juce::String cellName (const Cell& cell) const;
    void paintCell (juce::Graphics& g, int i) const;
    void paintBoard (juce::Graphics& g) const;
    static void paintHover (juce::Graphics& g, juce::Rectangle<float> area);
    // The cell of the preset in use, or -1.
    int currentCell() const;
    // The user row of the preset in use, or -1.
    int currentUserRow() const;

    QuilmoraQAudioProcessor& processor;
    std::vector<Cell> cells;
    juce::StringArray userPresetNames;
    juce::Rectangle<float> gridArea;
    juce::Rectangle<float> afterSchoolArea;
    int periods = 4;
    int hoveredCell = -1;
    std::uint32_t layoutVersion = 0;
    PictureCache picture;
    // Every paint asks for the current row (hovers repaint): the folder is looked at again only when the
    // current name or the listing has changed.
    struct CurrentUser
    {
        bool known = false;
        juce::String name;
        int row = -1;
    };
    mutable CurrentUser currentUser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TimetableBrowser)
};
} // namespace vellumbrix::ui
