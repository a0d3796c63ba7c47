#include <QString>
#include "engines/second/Model.h"
#include "library/Crossing.h"
