// The host layer: the framework's platform functions on SDL2 and POSIX for Linux.
#pragma once

#include "tesk.h"
