#pragma once
#include "modes/mode_s.h"

// Fills mm->detail from an accepted frame whose fields decodeModesFrame has
// set (it calls this last); reads only the frame and those fields.
void decodeModesDetail(ModesMessage* mm);
