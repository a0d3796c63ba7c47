#include "engines/first/Allowed.h"
#include "library/Crossing.h"
#include <QtWidgets/QLabel>
