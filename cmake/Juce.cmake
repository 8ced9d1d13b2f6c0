# The JUCE framework, compiled once as a static library that the app and every
# test binary link. JUCE_MODULES_DIR may point at any JUCE 8 "modules" folder;
# its CMake support files are looked for beside it.
# By default the JUCE that tools/setup.sh unpacked: it names the folder after the version it
# took, 8.0.6+ds-2 when Debian still offers it, else a newer 8.0.x (the newest one there wins).
set(_juce_default "${CMAKE_SOURCE_DIR}/.cache/juce-8.0.6+ds-2/modules")
if(NOT EXISTS "${_juce_default}/juce_core/juce_core.h")
    file(GLOB _juce_unpacked LIST_DIRECTORIES true "${CMAKE_SOURCE_DIR}/.cache/juce-8.0.*")
    list(SORT _juce_unpacked COMPARE NATURAL ORDER DESCENDING)
    foreach(_juce_candidate ${_juce_unpacked})
        if(EXISTS "${_juce_candidate}/modules/juce_core/juce_core.h")
            set(_juce_default "${_juce_candidate}/modules")
            break()
        endif()
    endforeach()
endif()
set(JUCE_MODULES_DIR "${_juce_default}"
    CACHE PATH "Folder holding the JUCE 8 modules (juce_core, juce_gui_basics, ...)")
get_filename_component(_juce_root "${JUCE_MODULES_DIR}" DIRECTORY)
find_file(JUCE_MODULE_SUPPORT JUCEModuleSupport.cmake
    PATHS "${_juce_root}/cmake" "${_juce_root}/extras/Build/CMake"
    NO_DEFAULT_PATH)
if(NOT EXISTS "${JUCE_MODULES_DIR}/juce_core/juce_core.h" OR NOT JUCE_MODULE_SUPPORT)
    message(FATAL_ERROR "JUCE 8 not found at JUCE_MODULES_DIR=${JUCE_MODULES_DIR}; "
        "run tools/setup.sh or pass -DJUCE_MODULES_DIR=<your JUCE>/modules")
endif()
include("${JUCE_MODULE_SUPPORT}")

foreach(module juce_core juce_events juce_data_structures juce_graphics juce_gui_basics juce_gui_extra)
    juce_add_module("${JUCE_MODULES_DIR}/${module}" ALIAS_NAMESPACE juce)
endforeach()

add_library(juce_framework STATIC)
target_link_libraries(juce_framework
    PRIVATE juce::juce_gui_extra
    PUBLIC juce::juce_recommended_config_flags png jpeg z)
target_compile_definitions(juce_framework
    PUBLIC
        JUCE_STANDALONE_APPLICATION=1
        JUCE_USE_CURL=0
        JUCE_WEB_BROWSER=0
        JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    INTERFACE $<TARGET_PROPERTY:juce_framework,COMPILE_DEFINITIONS>)
target_include_directories(juce_framework
    INTERFACE $<TARGET_PROPERTY:juce_framework,INCLUDE_DIRECTORIES>)
set_target_properties(juce_framework PROPERTIES POSITION_INDEPENDENT_CODE ON)
