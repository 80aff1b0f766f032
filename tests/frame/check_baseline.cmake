# Fails when an AVX instruction (any VEX- or EVEX-encoded one, which objdump spells
# with a leading "v") lies outside a function whose name marks it as an AVX2 or
# AVX-512 kernel. Such a function is reached only after the CPU level allows it;
# an instruction anywhere else would stop the plug-in on a processor without AVX,
# for instance when a helper inlined into a kernel is not itself a kernel. An
# instruction line starts with its address, indented unless the address fills
# the column (a 32-bit DLL at its high image base).
execute_process(COMMAND "${OBJDUMP}" -d -C --no-show-raw-insn "${LIBRARY}"
  OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${LIBRARY}")
endif()
string(REPLACE ";" "," listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(function "")
set(offenders "")
set(kernels 0)
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-f]+ <(.*)>:$")
    set(function "${CMAKE_MATCH_1}")
  # GNU objdump puts a tab after the address and a blank after the mnemonic (no
  # indentation at a 32-bit DLL's high addresses); llvm-objdump (a clang build's)
  # blanks and a tab, then a tab.
  elseif(line MATCHES "^ *[0-9a-f]+:[ \t]+(v[a-z0-9]+)[ \t]")
    set(mnemonic "${CMAKE_MATCH_1}")
    if(function MATCHES "Avx2|Avx512")
      math(EXPR kernels "${kernels} + 1")
    else()
      list(APPEND offenders "${function}: ${mnemonic}")
    endif()
  endif()
endforeach()
if(offenders)
  list(REMOVE_DUPLICATES offenders)
  list(JOIN offenders "\n  " shown)
  message(FATAL_ERROR "AVX instructions outside the kernels:\n  ${shown}")
endif()
if(kernels EQUAL 0)
  message(FATAL_ERROR "no AVX instruction found at all: is the listing read right?")
endif()
message(STATUS "${kernels} AVX instructions, all inside kernels")
