# The General MIDI sound font of Debian's timgm6mb-soundfont package becomes
# the program's "ct4mgm.sf2": copied beside transonia and transonia-cli in the
# build tree (the programs look in their own folder first), and installed into
# the data folder, where an installed program finds it next, as a link to
# the Debian font rather than a second copy of it. The Debian package depends
# on the font's package instead (TRANSONIA_SOUNDFONT_PACKAGE).
include(GNUInstallDirs)
set(TRANSONIA_SOUNDFONT_SOURCE /usr/share/sounds/sf2/TimGM6mb.sf2
    CACHE FILEPATH "General MIDI sound font shipped as ct4mgm.sf2")
set(TRANSONIA_DATA_DIR ${CMAKE_INSTALL_FULL_DATADIR}/transonia)
target_compile_definitions(transonia_readers PRIVATE TRANSONIA_DATA_DIR="${TRANSONIA_DATA_DIR}")

if(EXISTS ${TRANSONIA_SOUNDFONT_SOURCE})
  set(soundfont_copies)
  foreach(folder cli app)
    set(copy ${CMAKE_BINARY_DIR}/${folder}/ct4mgm.sf2)
    add_custom_command(OUTPUT ${copy}
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${TRANSONIA_SOUNDFONT_SOURCE} ${copy}
      DEPENDS ${TRANSONIA_SOUNDFONT_SOURCE}
      COMMENT "Placing the MIDI sound font in ${folder}/")
    list(APPEND soundfont_copies ${copy})
  endforeach()
  add_custom_target(transonia_soundfont ALL DEPENDS ${soundfont_copies})
  foreach(program transonia-cli transonia)
    if(TARGET ${program})
      add_dependencies(${program} transonia_soundfont)
    endif()
  endforeach()

  # The package that brings the font, for the Debian package's Depends.
  file(REAL_PATH ${TRANSONIA_SOUNDFONT_SOURCE} soundfont_file)
  execute_process(COMMAND dpkg-query --search ${soundfont_file}
    OUTPUT_VARIABLE soundfont_owner ERROR_QUIET RESULT_VARIABLE soundfont_unowned)
  if(soundfont_unowned EQUAL 0)
    string(REGEX MATCH "^[^:,]+" TRANSONIA_SOUNDFONT_PACKAGE "${soundfont_owner}")
  endif()

  # The link is relative when the font lies under the install prefix (the
  # package: /usr/share/transonia -> ../sounds/sf2), else absolute.
  install(CODE "
    set(font \"${soundfont_file}\")
    set(folder \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/transonia\")
    string(FIND \"\${font}\" \"\${CMAKE_INSTALL_PREFIX}/\" under_prefix)
    if(under_prefix EQUAL 0)
      file(RELATIVE_PATH font \"\${folder}\" \"\${font}\")
    endif()
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${folder}\")
    file(REMOVE \"\$ENV{DESTDIR}\${folder}/ct4mgm.sf2\")
    message(STATUS \"Installing: \$ENV{DESTDIR}\${folder}/ct4mgm.sf2 -> \${font}\")
    file(CREATE_LINK \"\${font}\" \"\$ENV{DESTDIR}\${folder}/ct4mgm.sf2\" SYMBOLIC)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${folder}/ct4mgm.sf2\")
  ")
else()
  message(WARNING "${TRANSONIA_SOUNDFONT_SOURCE} is missing (package timgm6mb-soundfont): MIDI files will ask for ct4mgm.sf2")
endif()
