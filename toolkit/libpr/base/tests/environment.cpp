// Every test program of this library starts the way a toolkit program does.
#include "toolkitenv.h"

static const auto *const env = pftest::addToolkitEnvironment();
