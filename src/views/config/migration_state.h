// The "VYR3 Migration" page's state as the configuration window holds it.
// The records themselves are plain data of the migration module, so the
// search, the intake of its result and the two actions are tested without
// a GUI; the page only draws them.
#pragma once

#include "migration/migration_model.h"

namespace vyr::views {

using migration::MigrationNote;
using migration::MigrationState;
using migration::SetPlacement;
using migration::Vyr3ButtonSet;
using migration::Vyr3Search;
using migration::Vyr3SearchResult;
using migration::Vyr3SettingsChoice;
using migration::Vyr3SettingsFile;

}  // namespace vyr::views
