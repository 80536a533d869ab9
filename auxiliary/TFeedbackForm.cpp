#include "TFeedbackForm.h"
