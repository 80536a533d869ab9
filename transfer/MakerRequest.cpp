#include "MakerRequest.h"
