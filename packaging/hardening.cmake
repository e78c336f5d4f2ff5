# Debian's hardening flags, as dpkg-buildflags gives them with every hardening feature on: fortified
# library calls, the stack protector, stack clash and control-flow protection, format checks,
# read-only relocations bound at start. Position-independent programs come from CMake's own
# setting. Only the hardening flags are taken: optimisation and debug information stay the build
# type's. Left out for the sanitizer and fuzz builds, which instrument the code their own way.
find_program(DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT DPKG_BUILDFLAGS)
  message(STATUS "dpkg-buildflags not found: building without Debian's hardening flags")
  return()
endif()

include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
            ${DPKG_BUILDFLAGS} --get ${kind}
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  foreach(flag IN LISTS flags)
    if(flag MATCHES "^-D_FORTIFY_SOURCE=")
      # Fortification needs the optimiser; a Debug build would only warn.
      add_compile_options($<$<NOT:$<CONFIG:Debug>>:${flag}>)
    elseif(flag MATCHES "^-(fstack-protector|fstack-clash-protection|fcf-protection|Wformat|Werror=format)")
      add_compile_options(${flag})
    elseif(flag MATCHES "^-Wl,-z,")
      add_link_options(${flag})
    endif()
  endforeach()
endforeach()
# The package check holds the programs to these flags: it is registered only where they apply.
set(KLIENT_HARDENED ON)
