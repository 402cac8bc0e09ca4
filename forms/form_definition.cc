#include "forms/form_definition.h"
