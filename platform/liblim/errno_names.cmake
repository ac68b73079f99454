# Writes OUT, the rows of the errno name table: one { "ENAME", ENAME } for
# each errno macro that <errno.h> of the compiler CXX defines, aliases
# (EWOULDBLOCK, ENOTSUP ...) included.  The rows name the macros, so the
# compiler gives each its value.
set(probe ${OUT}.c)
file(WRITE ${probe} "#include <errno.h>\n")
execute_process(COMMAND ${CXX} -E -dM -x c++ ${probe}
    OUTPUT_VARIABLE macros RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
	message(FATAL_ERROR "${CXX} cannot read <errno.h>")
endif()
string(REGEX MATCHALL "#define E[A-Z0-9]+ " defines "${macros}")
list(SORT defines)
set(rows "/* Generated from <errno.h> by errno_names.cmake. */\n")
foreach(define ${defines})
	string(REGEX REPLACE "#define (E[A-Z0-9]+) " "\\1" name "${define}")
	string(APPEND rows "{ \"${name}\", ${name} },\n")
endforeach()
if(NOT defines)
	message(FATAL_ERROR "no errno names in <errno.h> of ${CXX}")
endif()
file(WRITE ${OUT} "${rows}")
