#include "support/temp_dirs.h"
