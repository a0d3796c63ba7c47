#include "engines/core/Pool.h"
#include "engines/first/Allowed.h"
#include <QObject>
