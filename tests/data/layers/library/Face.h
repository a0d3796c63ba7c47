#include "library/runs/Run.h"
#include "library/stray/Thing.h"
