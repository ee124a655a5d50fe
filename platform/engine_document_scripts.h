#pragma once
// What the engine sets up in every document before it runs: the message channel, the guard in a
// world of its own, the page's scripts and the theme a window keeps.

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/web_view.h"

namespace palmora {

// Reached only from the guard world: the page cannot make the window's theme change.
inline constexpr const char* kColorSchemeBinding = "__palmoraColorScheme";
// Reached only from the guard world: how the guard asks for a zoom to be undone.
inline constexpr const char* kZoomedBinding = "__palmoraZoomed";

inline constexpr const char* kGuardWorld = "palmora-engine";
// Made by the last command that sets up the page's documents: the browser reads those commands
// one by one while it may already be loading the page, and a document that has this world ran
// every script of the engine.
inline constexpr const char* kSetUpWorld = "palmora-engine-set-up";

// Run in a world of its own in every document, out of the page's reach. It stops what the
// engine would otherwise do on its own: zoom by keys and Ctrl+wheel (while zooming is off), open
// developer tools by their keys, and open a dropped file that the page has not taken (in place of
// the page, or in a browser window of its own). While the window follows the desktop's colour
// scheme, the top-level document reports each change of it as the engine sees it.
// A zoom that gets past it all the same (keys while the page has no keyboard focus, a wheel
// turned before the page is first shown, which the engine then takes as its own, a zoom the
// engine kept for the site from before) is undone: the top-level document tells the engine,
// which sends its own Ctrl+0, a key without a name that no page sees.
std::string guardScript(bool zoomOff, bool followsDesktopScheme);

const char* colorSchemeName(ColorScheme scheme);

using DocumentCommandSender = std::function<void(const std::string& method, nlohmann::json params)>;

// The same in the page and in every frame of another process, before any document runs.
void setUpDocuments(const WebViewAttributes& attributes, const DocumentCommandSender& send);

} // namespace palmora
