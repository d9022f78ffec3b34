# tavrelctl.txt: the help of tavrelctl.exe and of each of its commands, as the program
# prints them, with Windows line ends.
#   cmake -DEMULATOR=WINE_RUN;PREFIX -DPROGRAM=tavrelctl.exe -DOUT=tavrelctl.txt -P HelpText.cmake
function(help out_var)
  execute_process(COMMAND ${EMULATOR} ${PROGRAM} ${ARGN} --help
                  OUTPUT_VARIABLE text RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(NOT status EQUAL 0 OR text STREQUAL "")
    message(FATAL_ERROR "tavrelctl ${ARGN} --help failed (${status}): ${errors}")
  endif()
  string(REPLACE "\r\n" "\n" text "${text}")
  set(${out_var} "${text}" PARENT_SCOPE)
endfunction()

help(main)
set(all "${main}")
# The commands are the indented words of the main help's "Commands:" list.
string(REGEX MATCH "Commands:\n(  [a-z]+ [^\n]*\n)+" commands "${main}")
string(REGEX MATCHALL "\n  [a-z]+ " names "${commands}")
foreach(name IN LISTS names)
  string(STRIP "${name}" name)
  help(text ${name})
  string(APPEND all "\n\n${text}")
endforeach()
string(REPLACE "\n" "\r\n" all "${all}")
file(WRITE ${OUT} "${all}")
