#include "shell/window_page_events.h"

#include <gtest/gtest.h>

namespace palmora {
namespace {

using json = nlohmann::json;

// Every field is filled, so each case shows which fields its kind puts into the payload and which
// it leaves out.
WindowEvent sampleEvent(WindowEventKind kind) {
  WindowEvent event = windowEvent(7, kind);
  event.size = {800, 600};
  event.position = {-12, 34};
  event.scale = 1.5;
  event.theme = "dark";
  event.paths = {"/home/ada/a.txt", "/home/ada/b c.txt"};
  return event;
}

// Sizes become width and height, and positions become x and y. Scale changes add the factor to the
// size, and drags carry paths and position, except drag-over with position alone. The theme is a
// bare string, and kinds without data give null.
TEST(WindowPageEvents, EveryBuiltInEventHasItsNameAndPayloadKeys) {
  struct Case {
    std::optional<PageEvent> made;
    std::string name;
    json payload;
  };
  const json size = {{"width", 800}, {"height", 600}};
  const json position = {{"x", -12}, {"y", 34}};
  const json paths = {"/home/ada/a.txt", "/home/ada/b c.txt"};
  const Case cases[] = {
      {pageEventFor(sampleEvent(WindowEventKind::Resized)), "shell://resize", size},
      {pageEventFor(sampleEvent(WindowEventKind::Moved)), "shell://move", position},
      {pageEventFor(sampleEvent(WindowEventKind::CloseRequested)), "shell://close-requested", nullptr},
      {pageEventFor(sampleEvent(WindowEventKind::Destroyed)), "shell://destroyed", nullptr},
      {pageEventFor(sampleEvent(WindowEventKind::Focused)), "shell://focus", nullptr},
      {pageEventFor(sampleEvent(WindowEventKind::Blurred)), "shell://blur", nullptr},
      {pageEventFor(sampleEvent(WindowEventKind::ScaleChanged)),
       "shell://scale-change",
       {{"scaleFactor", 1.5}, {"size", size}}},
      {pageEventFor(sampleEvent(WindowEventKind::DragEntered)),
       "shell://drag-enter",
       {{"paths", paths}, {"position", position}}},
      {pageEventFor(sampleEvent(WindowEventKind::DraggedOver)),
       "shell://drag-over",
       {{"position", position}}},
      {pageEventFor(sampleEvent(WindowEventKind::Dropped)),
       "shell://drag-drop",
       {{"paths", paths}, {"position", position}}},
      {pageEventFor(sampleEvent(WindowEventKind::DragLeft)), "shell://drag-leave", nullptr},
      {pageEventFor(sampleEvent(WindowEventKind::ThemeChanged)), "shell://theme-changed", "dark"},
      {windowCreatedEvent("main"), "shell://window-created", "main"},
      {webviewCreatedEvent("main"), "shell://webview-created", "main"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(c.made.has_value()) << c.name;
    EXPECT_EQ(c.made->name, c.name);
    EXPECT_EQ(c.made->payload, c.payload) << c.name;
  }
}

} // namespace
} // namespace palmora
