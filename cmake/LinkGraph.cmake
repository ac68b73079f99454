# tulm_refuse_link_cycles(): stops the configuration when a target of the
# project, followed through the targets it links, leads back to itself.
# CMake itself allows a cycle among static libraries, and links it by
# repeating the archives; here a cycle is a mistake in the layering.

# The targets of the project that a link list names.  Options, files,
# imported targets, generator expressions and the markers of a link made
# from another directory (::@...) are none; a private link of a static
# library, $<LINK_ONLY:x> in its interface, is x in its own list.
function(_tulm_linked_targets var)
	set(found)
	foreach(item ${ARGN})
		if(NOT TARGET "${item}")
			continue()
		endif()
		get_target_property(imported ${item} IMPORTED)
		if(NOT imported)
			list(APPEND found ${item})
		endif()
	endforeach()
	set(${var} ${found} PARENT_SCOPE)
endfunction()

# Depth first from target; path holds the targets on the way to it, and the
# global property TULM_LINK_ACYCLIC those already known to lead to no cycle.
function(_tulm_walk_links target path)
	get_property(done GLOBAL PROPERTY TULM_LINK_ACYCLIC)
	if(target IN_LIST done)
		return()
	endif()
	if(target IN_LIST path)
		list(APPEND path ${target})
		list(JOIN path " -> " cycle)
		message(FATAL_ERROR "The targets link in a cycle: ${cycle}")
	endif()
	list(APPEND path ${target})
	get_target_property(type ${target} TYPE)
	get_target_property(links ${target} INTERFACE_LINK_LIBRARIES)
	if(NOT type STREQUAL "INTERFACE_LIBRARY")
		get_target_property(own ${target} LINK_LIBRARIES)
		list(APPEND links ${own})
	endif()
	_tulm_linked_targets(next ${links})
	foreach(t ${next})
		_tulm_walk_links(${t} "${path}")
	endforeach()
	set_property(GLOBAL APPEND PROPERTY TULM_LINK_ACYCLIC ${target})
endfunction()

# The targets defined in dir and every directory below it.
function(_tulm_targets_below dir var)
	get_property(all DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
	get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
	foreach(sub ${subdirs})
		_tulm_targets_below(${sub} below)
		list(APPEND all ${below})
	endforeach()
	set(${var} ${all} PARENT_SCOPE)
endfunction()

function(tulm_refuse_link_cycles)
	_tulm_targets_below(${CMAKE_CURRENT_SOURCE_DIR} targets)
	foreach(t ${targets})
		_tulm_walk_links(${t} "")
	endforeach()
endfunction()
