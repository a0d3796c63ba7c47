#include "engines/second/Model.h"
