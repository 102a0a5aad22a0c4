// The debug information window that mirrors the log. Not shown in this build: opening it
// is refused and its line sink discards the lines.
#pragma once

// The log's line callback while the window is open.
void InfoViewLogSink(const char* line);

// Opens the window when the debug switch asks for it; true when it was opened.
bool OpenInfoViewIfAsked();
void CloseInfoView();
