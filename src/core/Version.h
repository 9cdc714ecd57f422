// The release every program of the project reports with --version.
#pragma once

namespace velisara {

inline constexpr const char* VersionNumber = "2.16";

} // namespace velisara
