#pragma once
#include "vcl/forms.h"
void CreateProgramWindows(TApplication& app);
