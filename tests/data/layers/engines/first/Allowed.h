#include "engines/first/Allowed.h"
#include <vector>
