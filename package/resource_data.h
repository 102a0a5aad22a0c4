// Raw resources of the installer's own module (the download manifests, type "xml").
#pragma once

#include <string>

// The resource's bytes up to their first NUL; empty when there is no such resource.
std::string LoadResourceData(int id, const char* type);
