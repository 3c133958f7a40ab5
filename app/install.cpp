#include "app/install.h"

// The dialogue is not built yet; the menu comes straight back.
void InstallModule() {}
