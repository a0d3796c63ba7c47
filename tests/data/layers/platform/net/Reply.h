#include "platform/tasks/Wait.h"
