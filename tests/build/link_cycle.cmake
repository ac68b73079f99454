# Configures the project in SOURCE twice below WORK: without the link back
# it must configure, with it it must stop and name the cycle.
foreach(back OFF ON)
	file(REMOVE_RECURSE ${WORK}/${back})
	execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK}/${back}
	    -DCMAKE_CXX_COMPILER=${CXX} -DTULM_TOP=${TOP} -DLINK_BACK=${back}
	    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
	if(back STREQUAL "OFF" AND NOT rc EQUAL 0)
		message(FATAL_ERROR "a chain was refused:\n${out}${err}")
	endif()
	if(back STREQUAL "ON" AND (rc EQUAL 0 OR
	    NOT err MATCHES "link in a cycle: [a-z_]+ -> "))
		message(FATAL_ERROR "a cycle was not refused:\n${out}${err}")
	endif()
endforeach()
