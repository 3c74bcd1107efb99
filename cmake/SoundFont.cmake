# The General MIDI sound font of Debian's timgm6mb-soundfont package becomes
# the program's "ct4mgm.sf2": copied beside transonia and transonia-cli in the
# build tree (the programs look in their own folder first) and installed into
# the data folder, where an installed program finds it next.
include(GNUInstallDirs)
set(TRANSONIA_SOUNDFONT_SOURCE /usr/share/sounds/sf2/TimGM6mb.sf2
    CACHE FILEPATH "General MIDI sound font shipped as ct4mgm.sf2")
set(TRANSONIA_DATA_DIR ${CMAKE_INSTALL_FULL_DATADIR}/transonia)
target_compile_definitions(transonia_core PRIVATE TRANSONIA_DATA_DIR="${TRANSONIA_DATA_DIR}")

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
  install(FILES ${TRANSONIA_SOUNDFONT_SOURCE} DESTINATION ${CMAKE_INSTALL_DATADIR}/transonia RENAME ct4mgm.sf2)
else()
  message(WARNING "${TRANSONIA_SOUNDFONT_SOURCE} is missing (package timgm6mb-soundfont): MIDI files will ask for ct4mgm.sf2")
endif()
