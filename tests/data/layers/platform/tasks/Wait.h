#include "platform/net/Reply.h"
