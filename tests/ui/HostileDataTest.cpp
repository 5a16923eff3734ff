#include "HostileData.h"
#include "EditorTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

// Saved data at the format's limits, opened by the real editor: no step a user takes (opening the editor,
// hovering the band, its card, the memo editor, a later paint) may block the message thread, which in a
// host freezes the whole application. The bound is generous; the steps take milliseconds, and a quadratic
// path takes seconds to minutes.
namespace vellumbrix::ui::test
{
using hostile::moveEvent;
using hostile::paintAt;

namespace
{
constexpr double boundSeconds = 1.0;

// Ends the program with a message when a step has not returned long after the bound: a step that freezes
// fails the run instead of hanging it.
class Watchdog
{
public:
    Watchdog()
        : thread (
              [this]
              {
                  std::unique_lock<std::mutex> lock (mutex);
                  while (!stopping)
                  {
                      const auto step = current;
                      if (!wake.wait_for (lock, std::chrono::seconds (60),
                                          [&] { return stopping || current != step; }) &&
                          !step.empty())
                      {
                          std::fprintf (stderr, "%s has blocked the message thread for a minute\n",
                                        step.c_str());
                          std::_Exit (1);
                      }
                  }
              })
    {
    }
    ~Watchdog()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            stopping = true;
        }
        wake.notify_all();
        thread.join();
    }
    void watch (const std::string& step)
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            current = step + " #" + std::to_string (++count);
        }
        wake.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable wake;
    std::string current;
    int count = 0;
    bool stopping = false;
    std::thread thread;
};


} // namespace

TEST (HostileSavedData, NoStepOfOpeningTheEditorBlocks)
{
    Watchdog watchdog;
    const auto emptyBoardYellow = [] (float scale)
    {
        PreparedProcessor prepared;
        hostile::load (prepared.processor, {"nothing", {}, {}});
        QuilmoraQAudioProcessorEditor editor (prepared.processor);
        return hostile::yellowChalkPixels (paintAt (editor.getCanvas(), scale));
    };

    for (const auto& data : hostile::savedDataCases())
        for (float scale : {1.0f, 1.6f})
        {
            PreparedProcessor prepared;
            hostile::load (prepared.processor, data);
            const auto label = juce::String (data.name) + " at scale " + juce::String (scale, 1);
            const auto timed = [&] (const char* step, const std::function<void()>& run)
            {
                watchdog.watch ((label + ", " + step).toStdString());
                const auto started = std::chrono::steady_clock::now();
                run();
                const auto seconds =
                    std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
                EXPECT_LT (seconds, boundSeconds)
                    << label << ": " << step << " blocked for " << seconds << " s";
            };

            std::unique_ptr<QuilmoraQAudioProcessorEditor> editor;
            timed ("open",
                   [&]
                   {
                       editor = std::make_unique<QuilmoraQAudioProcessorEditor> (prepared.processor);
                       paintAt (*editor, scale);
                   });
            auto& canvas = editor->getCanvas();

            if (data.doodle)
            {
                // The board shows at once; the doodle follows as soon as its picture is drawn.
                const int before = emptyBoardYellow (scale);
                const bool shown = pumpUntil (
                    [&] { return hostile::yellowChalkPixels (paintAt (canvas, scale)) > before + 4000; }, 20000);
                EXPECT_TRUE (shown) << label << ": the doodle never reached the screen";
                saveArtefact (paintAt (canvas, scale), "hostile-" + juce::String (data.name) + "@" + juce::String (scale, 1));
                timed ("paint", [&] { paintAt (*editor, scale); });
                continue;
            }

            const auto node = canvas.nodePoint (0);
            timed ("hover",
                   [&]
                   {
                       canvas.mouseMove (moveEvent (canvas, node));
                       paintAt (canvas, scale);
                   });
            timed ("card",
                   [&]
                   {
                       Access::select (canvas, 0);
                       canvas.mouseMove (moveEvent (canvas, node));
                       canvas.timerCallback();
                       paintAt (canvas, scale);
                   });
            timed ("paint",
                   [&]
                   {
                       canvas.timerCallback();
                       paintAt (*editor, scale);
                   });
            timed ("memo editor",
                   [&]
                   {
                       canvas.openMemoEditor (0);
                       paintAt (canvas, scale);
                   });
            EXPECT_TRUE (Access::memoEditor (canvas).isVisible()) << label;
        }
}
} // namespace vellumbrix::ui::test
