#pragma once

// The removal dialogue: takes every copy of the module's entry out of one
// planet's module list.
void RemoveModule();
