# Installs the relay's systemd units (run at install time by packaging/CMakeLists.txt, which sets
# KLIENT_UNIT_SOURCES, KLIENT_UNIT_STAGING and KLIENT_BINDIR).
#
# Debian 12 keeps packaged units in /lib/systemd/system: a prefix that ends in /usr (the package's;
# CPack stages it with DESTDIR) puts them in the lib/ beside it; any other prefix under its own
# lib/systemd/system (/usr/local's is on systemd's path too). The service's ExecStart names the
# program where this install puts it. Decided here, at install time, since CPack installs into /usr
# whatever prefix the build was configured with.
if(CMAKE_INSTALL_PREFIX MATCHES "/usr/?$")
  string(REGEX REPLACE "/usr/?$" "" root "${CMAKE_INSTALL_PREFIX}")
  set(unit_dir "${root}/lib/systemd/system")
else()
  set(unit_dir "${CMAKE_INSTALL_PREFIX}/lib/systemd/system")
endif()
string(REGEX REPLACE "/$" "" prefix "${CMAKE_INSTALL_PREFIX}")
foreach(source IN LISTS KLIENT_UNIT_SOURCES)
  get_filename_component(name "${source}" NAME)
  file(READ "${source}" text)
  string(REPLACE "ExecStart=/usr/bin/" "ExecStart=${prefix}/${KLIENT_BINDIR}/" text "${text}")
  file(WRITE "${KLIENT_UNIT_STAGING}/${name}" "${text}")
  file(INSTALL DESTINATION "${unit_dir}" TYPE FILE FILES "${KLIENT_UNIT_STAGING}/${name}"
       PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endforeach()
