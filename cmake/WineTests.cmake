# Runs the cross-built Windows tests under Wine: CTest starts every test program through
# cmake/wine-run.sh, which uses a Wine prefix inside the build folder and the X display of the
# "wine" fixture. The fixture's set-up starts Xvfb and makes the prefix once; its clean-up ends
# the Wine server of the prefix and the X server, so nothing stays behind. Without Wine or Xvfb
# the program still builds, and the tests that need them are left out (KLIENT_WINE_TESTS off).
find_program(KLIENT_WINE64 NAMES wine64 PATHS /usr/lib/wine /usr/lib/x86_64-linux-gnu/wine
             NO_CMAKE_FIND_ROOT_PATH)
find_program(KLIENT_WINESERVER NAMES wineserver wineserver64 PATHS /usr/lib/wine
             NO_CMAKE_FIND_ROOT_PATH)
find_program(KLIENT_XVFB Xvfb NO_CMAKE_FIND_ROOT_PATH)
if(NOT KLIENT_WINE64 OR NOT KLIENT_WINESERVER OR NOT KLIENT_XVFB)
  message(STATUS "wine64, wineserver or Xvfb missing: the Windows tests under Wine are left out")
  set(KLIENT_WINE_TESTS OFF)
  return()
endif()
set(KLIENT_WINE_TESTS ON)

set(KLIENT_WINE_STATE ${CMAKE_BINARY_DIR}/wine)
set(CMAKE_CROSSCOMPILING_EMULATOR
    bash ${PROJECT_SOURCE_DIR}/cmake/wine-run.sh ${KLIENT_WINE_STATE} ${KLIENT_WINE64})

# The tests share one X display and one desktop, where focus and activation are global: they
# run one at a time.
function(klient_wine_test name)
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine RESOURCE_LOCK wine_desktop)
endfunction()

if(BUILD_TESTING)
  set(session bash ${PROJECT_SOURCE_DIR}/cmake/wine-session.sh ${KLIENT_WINE_STATE}
      ${KLIENT_WINE64} ${KLIENT_WINESERVER} ${KLIENT_XVFB})
  add_test(NAME wine_start COMMAND ${session} start)
  add_test(NAME wine_stop COMMAND ${session} stop)
  set_tests_properties(wine_start PROPERTIES FIXTURES_SETUP wine TIMEOUT 180)
  set_tests_properties(wine_stop PROPERTIES FIXTURES_CLEANUP wine TIMEOUT 60)
endif()
