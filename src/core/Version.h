// The release every program of the project reports with --version, as the build gives it (project() in the
// top CMakeLists.txt, the one place it is written). It is made into one source of its own (Version.cpp.in),
// so that a new version rebuilds that file alone.
#pragma once

namespace velisara {

extern const char VersionNumber[];

} // namespace velisara
