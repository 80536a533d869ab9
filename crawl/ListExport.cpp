#include "ListExport.h"
