# Fails unless the plug-in DLL exports REALPluginMain alone, under that bare name, and
# imports from the system's own DLLs only: the C++ runtime, libgcc and winpthread
# are linked into it, so a host loads it with nothing beside it.
execute_process(COMMAND "${OBJDUMP}" -p "${LIBRARY}"
  OUTPUT_VARIABLE dump RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "objdump -p failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${dump}")

# The export table: "[Ordinal/Name Pointer] Table" lists "[   0] +base[   1] 0000 NAME"
# (the form differs between binutils releases; the name is always the last word).
set(exported "")
set(imported "")
set(in_names OFF)
foreach(line IN LISTS lines)
  if(line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
    set(in_names ON)
  elseif(in_names AND line MATCHES "^[ \t]*\\[ *[0-9]+\\].* ([^ ]+)$")
    list(APPEND exported "${CMAKE_MATCH_1}")
  elseif(in_names)
    set(in_names OFF)
  endif()
  if(line MATCHES "^[ \t]*DLL Name: (.+)$")
    string(STRIP "${CMAKE_MATCH_1}" dll)
    list(APPEND imported "${dll}")
  endif()
endforeach()

if(NOT exported STREQUAL "REALPluginMain")
  message(FATAL_ERROR "${LIBRARY} must export only REALPluginMain, exports: ${exported}")
endif()
if(NOT imported)
  message(FATAL_ERROR "no import table found in ${LIBRARY}")
endif()
foreach(dll IN LISTS imported)
  string(TOLOWER "${dll}" name)
  if(NOT name MATCHES "^(kernel32|msvcrt|ucrtbase|advapi32|bcrypt|ntdll|api-ms-win-[a-z0-9-]+)\\.dll$")
    message(FATAL_ERROR "${LIBRARY} imports ${dll}, not a DLL of the system's own (imports: ${imported})")
  endif()
endforeach()
message(STATUS "exports: ${exported}; imports: ${imported}")
