#include "services/Allowed.h"
#include <QWidget>
#include "app/Shell.h"
