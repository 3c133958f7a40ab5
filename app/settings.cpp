#include "app/settings.h"

// Not read or written yet: the defaults stand.
void LoadSettings() {}
void SaveSettings() {}
