#include "services/download/Crossing.h"
