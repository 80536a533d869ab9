#include "TNewVer.h"
