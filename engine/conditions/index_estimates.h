#pragma once
// The rows the index analysis' estimates look at, read from the open
// database's row file: a column's slot in the first live rows of a table
// and in its last live row.
#include "engine/conditions/condition_engine.h"

namespace marlin {

class Database;

ConditionEngine::EstimateReader row_file_estimates(Database& db);

}  // namespace marlin
