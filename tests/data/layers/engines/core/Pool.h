#include "engines/core/Pool.h"
#include <vector>
