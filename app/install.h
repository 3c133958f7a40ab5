#pragma once

// The install dialogue: puts the module's entry into one planet's module list.
void InstallModule();
