#include "forms/key_reader.h"
