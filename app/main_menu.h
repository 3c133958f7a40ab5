#pragma once

// The program: start-up, the main menu loop until Q, the farewell and the end.
[[noreturn]] void RunKorvacfg();
