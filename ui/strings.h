#pragma once

// Fixed texts of the desktop shell.
namespace Strings {
inline constexpr const char* AppTitle = "Vosk";
inline constexpr const char* Untitled = "Untitled";
inline constexpr const char* Ready = "Ready";
inline constexpr const char* IndicatorCaps = "CAP";
inline constexpr const char* IndicatorNum = "NUM";
inline constexpr const char* IndicatorScroll = "SCRL";
inline constexpr const char* ToolbarName = "Standard";
inline constexpr const char* Customize = "Customize...";
inline constexpr const char* RecentFilePrompt = "Open this document";

// Help pages shipped with the program, opened from the About box and the
// atlas dialogs' "Web Help" buttons.
inline constexpr const char* HelpIndexPage = "index.html";
inline constexpr const char* HelpAtlasPage = "atlas-folder.html";
} // namespace Strings
