# Fails when a shared library exports a symbol that is not part of its
# interface. Reads the dynamic symbol table (nm -D, demangled) and accepts
# only the members, vtables and type information of CLASSES and the plain
# functions FUNCTIONS.
# Variables: NM, LIBRARY, CLASSES and FUNCTIONS (;-lists).
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND "${NM}" -D --defined-only -C "${LIBRARY}"
    RESULT_VARIABLE result OUTPUT_VARIABLE table ERROR_VARIABLE error)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${LIBRARY}: ${error}")
endif()

list(JOIN CLASSES "|" classes)
list(JOIN FUNCTIONS "|" functions)
set(member "^((typeinfo|typeinfo name|vtable|VTT|(non-)?virtual thunk to) (for )?)?(${classes})(::|$)")
set(function "^(${functions})$")

string(REPLACE "\n" ";" lines "${table}")
set(foreign)
set(count 0)
foreach(line IN LISTS lines)
    # "ADDRESS TYPE NAME"; absolute symbols (type A) are the linker's version nodes.
    if(NOT line MATCHES "^[0-9a-fA-F]+ ([A-Za-z]) (.*)$")
        continue()
    endif()
    set(type "${CMAKE_MATCH_1}")
    set(name "${CMAKE_MATCH_2}")
    if(type STREQUAL "A")
        continue()
    endif()
    math(EXPR count "${count} + 1")
    if(NOT name MATCHES "${member}" AND NOT name MATCHES "${function}")
        list(APPEND foreign "${type} ${name}")
    endif()
endforeach()

if(count EQUAL 0)
    message(FATAL_ERROR "${LIBRARY} exports nothing: is this the right file?")
endif()
if(foreign)
    list(JOIN foreign "\n  " listing)
    message(FATAL_ERROR "${LIBRARY} exports symbols beyond its interface:\n  ${listing}")
endif()
message(STATUS "${LIBRARY}: ${count} exported symbols, all of the interface")
