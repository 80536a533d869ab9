#include "TSourceForm.h"
