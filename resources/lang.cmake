# Language tables: one UTF-16LE text file per language and program set, compiled into
# "BINRES" resources by their table ids. A table fixed in its text file is rebuilt into
# every program that adds the object library:
#   target_sources(x PRIVATE $<TARGET_OBJECTS:main_lang_res>)

set(MORVANTIS_LANG_CODES eng cht chs jpn deu)
set(MORVANTIS_LANG_IDS 21000 21001 21002 21003 21006)

# OBJECT library `target` with the tables of `folder` (<code>.txt for every code above).
function(morvantis_language_resources target folder)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  set(content "// Generated from ${folder}\n")
  set(tables)
  foreach(code id IN ZIP_LISTS MORVANTIS_LANG_CODES MORVANTIS_LANG_IDS)
    string(APPEND content "${id} BINRES \"${folder}/${code}.txt\"\n")
    list(APPEND tables ${folder}/${code}.txt)
  endforeach()
  file(CONFIGURE OUTPUT ${rc} CONTENT "${content}")
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${tables}")
  add_library(${target} OBJECT ${rc})
endfunction()

morvantis_language_resources(main_lang_res ${CMAKE_CURRENT_SOURCE_DIR}/main/lang)
morvantis_language_resources(setup_lang_res ${CMAKE_CURRENT_SOURCE_DIR}/setup/lang)

# Test executables that load real or fixture tables from their own file.
set(_lang_tests ${CMAKE_SOURCE_DIR}/foundation/tests)
if(TARGET foundation_language_tests)
  target_sources(foundation_language_tests PRIVATE ${_lang_tests}/language/fixture.rc)
endif()
if(TARGET foundation_langmain_tests)
  target_sources(foundation_langmain_tests PRIVATE $<TARGET_OBJECTS:main_lang_res>)
  # The interface language follows the Unix locale of the Wine process; the locales are
  # built into the build tree. Run alone: a locale change rewrites the prefix's settings.
  foreach(pair "ja_JP;JPN" "de_DE;DEU")
    list(GET pair 0 locale)
    list(GET pair 1 code)
    add_test(NAME foundation_langmain_uilang_${code}
      COMMAND bash ${CMAKE_SOURCE_DIR}/tests/langcheck/with-locale.sh ${CMAKE_BINARY_DIR}/locales
              ${locale} ${CMAKE_SOURCE_DIR}/scripts/wine-run $<TARGET_FILE:foundation_langmain_tests>
              --gtest_brief=1 --gtest_filter=InterfaceLanguage.*)
    set_tests_properties(foundation_langmain_uilang_${code} PROPERTIES RUN_SERIAL TRUE TIMEOUT 120
      SKIP_RETURN_CODE 77 ENVIRONMENT "MORVANTIS_EXPECT_UI_CODE=${code}")
  endforeach()
endif()
if(TARGET foundation_langsetup_tests)
  target_sources(foundation_langsetup_tests PRIVATE $<TARGET_OBJECTS:setup_lang_res>)
endif()
