#include "forms/key_table.h"
