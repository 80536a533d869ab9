#include "TAboutBox.h"
