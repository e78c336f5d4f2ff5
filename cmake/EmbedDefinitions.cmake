# Compiles window definitions into a target: for each Unit.ui, the generated header
# "Unit.definition.h" declares `extern const std::string_view UnitDefinition`, the file's text.
# The files are read at configure time; editing one reconfigures.
function(klient_embed_definitions target)
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/definitions)
  file(MAKE_DIRECTORY ${out_dir})
  foreach(ui IN LISTS ARGN)
    get_filename_component(path ${ui} ABSOLUTE)
    get_filename_component(unit ${ui} NAME_WE)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${path})
    file(READ ${path} hex HEX)
    string(LENGTH "${hex}" hex_length)
    math(EXPR length "${hex_length} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
    string(REGEX REPLACE "(('[^']*',){16})" "\\1\n    " bytes "${bytes}")
    file(CONFIGURE OUTPUT ${out_dir}/${unit}.definition.h CONTENT
"// Generated from ${unit}.ui by klient_embed_definitions.
#pragma once
#include <string_view>
extern const std::string_view ${unit}Definition;
")
    file(CONFIGURE OUTPUT ${out_dir}/${unit}.definition.cpp CONTENT
"// Generated from ${unit}.ui by klient_embed_definitions.
#include \"${unit}.definition.h\"
namespace {
const char text[] = {
    ${bytes}};
}
const std::string_view ${unit}Definition(text, ${length});
")
    target_sources(${target} PRIVATE ${out_dir}/${unit}.definition.cpp)
  endforeach()
  target_include_directories(${target} PUBLIC ${out_dir})
endfunction()
