// The build stamp: "build " and the date and time of the build as
// "dd-mm-yy HH:MM" ("build 29-10-26 15:44"). It appears in the window title,
// the crash log, the resume file and the remote state, so that a report can
// be matched to the exact binary that wrote it.
//
// The text lives in one source file that the build generates at configure
// time: a compile definition would change every object's command line each
// minute and so rebuild the whole program on every configure.
#pragma once

namespace vyr {

extern const char kBuildStamp[];

}  // namespace vyr
