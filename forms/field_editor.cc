#include "forms/field_editor.h"
