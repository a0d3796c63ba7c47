#include "library/text/Words.h"
#include "library/runs/Run.h"
#include "library/Face.h"
