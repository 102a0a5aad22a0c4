// What the demo installer and the install benchmark's installer share: their web clients
// pointed at the loopback statistics endpoint, and the pages the installer asks to open
// appended to a file instead of starting a browser.
#pragma once

#include <string>

// endpoint: "127.0.0.1:PORT"; pages: the record's path (empty: the pages go nowhere).
void UseDemoEnvironment(const std::string& endpoint, const std::string& pages);
