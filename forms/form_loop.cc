#include "forms/form_loop.h"
