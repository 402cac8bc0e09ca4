#include "forms/lookup_list.h"
