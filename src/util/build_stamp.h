// The build stamp: "build " and the date and time of the build as
// "dd-mm-yy HH:MM" ("build 29-10-26 15:44"). It appears in the window title,
// the crash log, the resume file and the remote state, so that a report can
// be matched to the exact binary that wrote it.
#pragma once

#ifndef VYR_BUILD_TIME
#error "VYR_BUILD_TIME must be defined by the build (see CMakeLists.txt)"
#endif

namespace vyr {

inline constexpr const char kBuildStamp[] = "build " VYR_BUILD_TIME;

}  // namespace vyr
