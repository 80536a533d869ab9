#include "JobInput.h"
