#include "multidim.h"
