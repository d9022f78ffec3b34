# tavrel_resource_data(TARGET t INPUT resources.txt HEADER res_data.h [RC res_data.rc])
# Turns the string table and version block of INPUT into C++ data for the resource table
# (HEADER, on the target's include path) and, with RC, into the STRINGTABLE and VERSIONINFO
# of a Windows resource script. Both come from the one file at configure time.
function(tavrel_resource_data)
  cmake_parse_arguments(ARG "" "TARGET;INPUT;HEADER;RC" "" ${ARGN})
  get_filename_component(in ${ARG_INPUT} ABSOLUTE)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${in})
  file(STRINGS ${in} lines ENCODING UTF-8)
  set(strings_cpp "")
  set(strings_rc "")
  set(values_cpp "")
  set(values_rc "")
  set(asserts "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^#" OR line STREQUAL "")
      continue()
    endif()
    if(line MATCHES "^STRING ([A-Za-z_0-9]+) ([0-9]+) (.*)$")
      set(cpp_text "${CMAKE_MATCH_3}")
      string(REPLACE "\\" "\\\\" cpp_text "${cpp_text}")
      string(REPLACE "\"" "\\\"" cpp_text "${cpp_text}")
      string(REPLACE "\"" "\"\"" rc_text "${CMAKE_MATCH_3}")
      string(APPEND strings_cpp "    {${CMAKE_MATCH_1}, \"${cpp_text}\"},\n")
      string(APPEND strings_rc "    ${CMAKE_MATCH_2}, \"${rc_text}\"\n")
      string(APPEND asserts "static_assert(${CMAKE_MATCH_1} == ${CMAKE_MATCH_2});\n")
    elseif(line MATCHES "^(FILEVERSION|PRODUCTVERSION) ([0-9]+) ([0-9]+) ([0-9]+) ([0-9]+)$")
      set(${CMAKE_MATCH_1} "${CMAKE_MATCH_2}, ${CMAKE_MATCH_3}, ${CMAKE_MATCH_4}, ${CMAKE_MATCH_5}")
    elseif(line MATCHES "^(FILEFLAGSMASK|FILEFLAGS|FILEOS|FILETYPE|FILESUBTYPE|BLOCK) ([0-9A-Fa-fx]+)$")
      set(${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
    elseif(line MATCHES "^TRANSLATION ([0-9A-Fa-fx]+) ([0-9]+)$")
      set(TRANSLATION_LANG "${CMAKE_MATCH_1}")
      set(TRANSLATION_CP "${CMAKE_MATCH_2}")
    elseif(line MATCHES "^VALUE ([A-Za-z]+) (.*)$")
      set(cpp_text "${CMAKE_MATCH_2}")
      string(REPLACE "\\" "\\\\" cpp_text "${cpp_text}")
      string(REPLACE "\"" "\\\"" cpp_text "${cpp_text}")
      string(REPLACE "\"" "\"\"" rc_text "${CMAKE_MATCH_2}")
      string(APPEND values_cpp "        {\"${CMAKE_MATCH_1}\", \"${cpp_text}\"},\n")
      string(APPEND values_rc "            VALUE \"${CMAKE_MATCH_1}\", \"${rc_text}\"\n")
    else()
      message(FATAL_ERROR "${in}: cannot read line: ${line}")
    endif()
  endforeach()
  foreach(field FILEVERSION PRODUCTVERSION FILEFLAGSMASK FILEFLAGS FILEOS FILETYPE FILESUBTYPE BLOCK
                TRANSLATION_LANG TRANSLATION_CP)
    if(NOT DEFINED ${field})
      message(FATAL_ERROR "${in}: no ${field}")
    endif()
  endforeach()

  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/gen)
  file(CONFIGURE OUTPUT ${out_dir}/${ARG_HEADER} CONTENT
"// Generated from ${in}; edit that file.
#pragma once

#include \"platform/ui/resources.h\"
#include \"res/resource.h\"

namespace res::data {

${asserts}

inline const std::vector<platform::StringResource> kStrings = {
${strings_cpp}};

inline const platform::VersionResource kVersion = {
    {{${FILEVERSION}}, {${PRODUCTVERSION}}, ${FILEFLAGSMASK}, ${FILEFLAGS}, ${FILEOS}, ${FILETYPE}, ${FILESUBTYPE}},
    \"${BLOCK}\",
    ${TRANSLATION_LANG},
    ${TRANSLATION_CP},
    {
${values_cpp}    },
};

}  // namespace res::data
" @ONLY)
  target_include_directories(${ARG_TARGET} PUBLIC ${out_dir})
  if(ARG_RC)
    file(CONFIGURE OUTPUT ${out_dir}/${ARG_RC} CONTENT
"// Generated from ${in}; edit that file.
#pragma code_page(65001)

STRINGTABLE
LANGUAGE 0x11, 0x01
BEGIN
${strings_rc}END

1 VERSIONINFO
 FILEVERSION ${FILEVERSION}
 PRODUCTVERSION ${PRODUCTVERSION}
 FILEFLAGSMASK ${FILEFLAGSMASK}
 FILEFLAGS ${FILEFLAGS}
 FILEOS ${FILEOS}
 FILETYPE ${FILETYPE}
 FILESUBTYPE ${FILESUBTYPE}
BEGIN
    BLOCK \"StringFileInfo\"
    BEGIN
        BLOCK \"${BLOCK}\"
        BEGIN
${values_rc}        END
    END
    BLOCK \"VarFileInfo\"
    BEGIN
        VALUE \"Translation\", ${TRANSLATION_LANG}, ${TRANSLATION_CP}
    END
END
" @ONLY)
  endif()
endfunction()
