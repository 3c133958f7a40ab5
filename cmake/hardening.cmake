# The hardening a Debian package gets from dpkg-buildflags with hardening=+all:
# stack protector, fortified C library calls, format checks, a position
# independent executable and a read-only relocation table bound at start.
# tests/binary/check_hardening.sh reads the built program back with readelf.
#
# The sanitizers and the fuzzer replace the C library's string and memory
# functions with checking ones of their own, which the fortified variants would
# bypass, so those builds leave fortification out.
option(KORVACFG_HARDENING "Build with the hardening flags of a Debian package" ON)

include(CheckPIESupported)
check_pie_supported(LANGUAGES CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

set(KORVACFG_FORTIFY OFF)
if(KORVACFG_HARDENING)
  add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
  add_link_options(-Wl,-z,relro -Wl,-z,now)
  # _FORTIFY_SOURCE does nothing without optimisation, and glibc warns then.
  if(NOT KORVACFG_SANITIZE AND NOT KORVACFG_FUZZ AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
    set(KORVACFG_FORTIFY ON)
    add_compile_definitions(_FORTIFY_SOURCE=2)
  endif()
endif()
