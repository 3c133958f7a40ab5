// KORVACFG: installs the module's entry into a planet's module list of the game.
#include "app/main_menu.h"

int main() {
  RunKorvacfg();
}
