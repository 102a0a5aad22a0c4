// The maker's hosts: deployment values shared by the product identity and the web clients.
// Tests and the demo point the clients at loopback through their constructors, never here.
#pragma once

namespace deployment {
inline constexpr const char* kWebHost = "www.tarvex.example";        // the maker's web site
inline constexpr const char* kDomain = "tarvex.example";             // the statistics "domain" field
inline constexpr const char* kApiHostEnu = "api.tarvex.example";     // default (international) region
inline constexpr const char* kApiHostGer = "api-de.tarvex.example";  // German region
inline constexpr const char* kApiHostJpn = "api-jp.tarvex.example";  // Japanese region
inline constexpr const char* kApiHostTest = "api-test.tarvex.example";
}  // namespace deployment
