#include <QString>
#include "BuildSettings.h"
