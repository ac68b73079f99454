# A file configured when it is installed, so that it names the prefix the
# install is given (cmake --install --prefix), not only the configured one.
#
# SETUP is CMake code run first at install time; it sets the template's
# variables.  Each destination is configured in a directory of its own and
# installed from there: installs into different trees that run at once (as
# the tests do) never read each other's half-written file.
function(tulm_install_configured template destination setup)
	get_filename_component(name ${template} NAME_WLE)
	install(CODE "
	    ${setup}
	    set(dest \"${destination}\")
	    if(NOT IS_ABSOLUTE \"\${dest}\")
	        set(dest \"\${CMAKE_INSTALL_PREFIX}/\${dest}\")
	    endif()
	    string(MD5 tag \"\$ENV{DESTDIR}\${dest}\")
	    set(dir \"${CMAKE_CURRENT_BINARY_DIR}/configured-\${tag}\")
	    configure_file(\"${template}\" \"\${dir}/${name}\" @ONLY)
	    file(INSTALL DESTINATION \"\${dest}\" TYPE FILE
	        FILES \"\${dir}/${name}\")
	    file(REMOVE_RECURSE \"\${dir}\")
	")
endfunction()
