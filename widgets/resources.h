#pragma once

// Registers the program's images (":/aerovane/..."): the icon and the toolbar
// strip. Safe to call more than once.
void initVoskResources();
