#include "services/pipeline/Run.h"
#include "services/hub/Client.h"
