// The release every program of the project reports with --version, as the build gives it (project() in the
// top CMakeLists.txt, the one place it is written).
#pragma once

#ifndef VELISARA_VERSION
#error "VELISARA_VERSION comes from the build: project(Velisara VERSION ...)"
#endif

namespace velisara {

inline constexpr const char* VersionNumber = VELISARA_VERSION;

} // namespace velisara
