#include "platform/Allowed.h"
#include "views/Window.h"
#include <QWidget>
