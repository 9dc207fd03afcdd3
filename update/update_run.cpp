// Placeholder until the update engine lands: no run can succeed yet.
#include "update/update_run.h"

bool UpdateRun(bool repair) { return false; }
