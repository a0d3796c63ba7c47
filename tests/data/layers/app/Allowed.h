#include "views/Crossing.h"
#include "services/Crossing.h"
