# tavrel_cp932_texts(TARGET t INPUT texts.txt HEADER name.h NAMESPACE ns)
# Generates a header of code page 932 byte strings from a UTF-8 table and puts it on
# the target's include path, so the program's literals are bytes of that code page
# whatever compiler builds them.
function(tavrel_cp932_texts)
  cmake_parse_arguments(ARG "" "TARGET;INPUT;HEADER;NAMESPACE" "" ${ARGN})
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/gen)
  set(out ${out_dir}/${ARG_HEADER})
  get_filename_component(in ${ARG_INPUT} ABSOLUTE)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
    COMMAND ${TAVREL_CP932GEN} ${in} ${out} ${ARG_NAMESPACE}
    DEPENDS ${TAVREL_CP932GEN_DEPENDS} ${in}
    COMMENT "Generating ${ARG_HEADER}"
    VERBATIM)
  target_sources(${ARG_TARGET} PRIVATE ${out})
  target_include_directories(${ARG_TARGET} PUBLIC ${out_dir})
endfunction()

# The decoding table of code page 932 (cp932gen --decode-table), made from iconv's CP932 on
# the build machine, as the header HEADER for TARGET.
function(tavrel_cp932_decode_table)
  cmake_parse_arguments(ARG "" "TARGET;HEADER;NAMESPACE" "" ${ARGN})
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/gen)
  set(out ${out_dir}/${ARG_HEADER})
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
    COMMAND ${TAVREL_CP932GEN} --decode-table ${out} ${ARG_NAMESPACE}
    DEPENDS ${TAVREL_CP932GEN_DEPENDS}
    COMMENT "Generating ${ARG_HEADER}"
    VERBATIM)
  target_sources(${ARG_TARGET} PRIVATE ${out})
  target_include_directories(${ARG_TARGET} PRIVATE ${out_dir})
endfunction()
