/*
 * Leaves the info view out: its log sink, opening and closing do nothing.
 */
#include "setup/info_view.h"

void InfoViewLogSink(const char*) {}
bool OpenInfoViewIfAsked() { return false; }
void CloseInfoView() {}
