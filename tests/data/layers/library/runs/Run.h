#include "library/items/Item.h"
#include "platform/net/Reply.h"
