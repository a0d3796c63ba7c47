#include "engines/first/Allowed.h"
#include "engines/core/Pool.h"
#include <vector>
