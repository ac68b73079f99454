# tulm_catalogue(TARGET LANG DOMAIN PO): compiles a .po file into
# share/locale/LANG/LC_MESSAGES/DOMAIN.mo of the build tree, where the
# commands built here look for their catalogues.
find_program(TULM_MSGFMT msgfmt REQUIRED)

function(tulm_catalogue target lang domain po)
	set(mo ${TULM_LOCALE_BUILDDIR}/${lang}/LC_MESSAGES/${domain}.mo)
	add_custom_command(OUTPUT ${mo}
	    COMMAND ${CMAKE_COMMAND} -E make_directory
	        ${TULM_LOCALE_BUILDDIR}/${lang}/LC_MESSAGES
	    COMMAND ${TULM_MSGFMT} --check -o ${mo} ${po}
	    DEPENDS ${po}
	    COMMENT "Compiling ${domain} catalogue for ${lang}")
	add_custom_target(${target} ALL DEPENDS ${mo})
endfunction()
